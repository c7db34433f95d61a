#pragma once

#include "src/kit/executor.h"
#include "src/util/text_snapshot.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QStackedLayout;

namespace scrivlet {
class TextDocument;
}

namespace scrivlet::preview {

class DocImageCache;
class MarkdownView;

// The preview of a Markdown document: the Markdown view in a centred
// reading column, configured from the theme and the document's settings,
// with the custom nodes for front matter, math and diagrams, and the link
// and task-checkbox hooks. Shows a hint instead while the document is empty.
class MarkdownPreviewPane : public QWidget {
    Q_OBJECT

public:
    explicit MarkdownPreviewPane(TextDocument& view, QWidget* parent = nullptr);
    ~MarkdownPreviewPane() override;

    MarkdownView* markdown_view() const { return markdown_; }
    DocImageCache* image_cache() const { return image_cache_; }
    bool shows_placeholder() const;

    // Highlights a heading's source range in the view, when it can be mapped.
    void reveal_source_range(std::uint64_t start, std::uint64_t end);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void show_text(TextSnapshot text);
    // The document's newest preview text goes to the view, to be parsed
    // there (once the pane is in sight), and a new outline jump is shown.
    void take_document_state();
    void render();
    void configure();
    void prerender();
    void on_link(const QString& target);
    void on_task(std::uint64_t start, std::uint64_t end, bool checked);

    QPointer<TextDocument> view_;
    QStackedLayout* stack_;
    QLabel* placeholder_;
    MarkdownView* markdown_;
    DocImageCache* image_cache_;
    std::optional<std::uint64_t> text_revision_; // the editor revision the view shows
    QString configured_for_;
    bool pending_text_ = false; // the document changed while the pane was hidden
    TextSnapshot taken_text_; // the document's preview text last taken
    std::uint64_t jumps_taken_ = 0; // the document's outline jumps already shown
};

} // namespace scrivlet::preview
