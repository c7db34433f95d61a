#pragma once

#include "src/kit/executor.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace scrivlet {
class TextDocument;
}

namespace scrivlet::html {
struct HtmlDocument;
struct HtmlTheme;
} // namespace scrivlet::html

namespace scrivlet::kit::canvas {
class CanvasView;
}

namespace scrivlet::preview {

class DocImageCache;

// The native preview of an HTML document: the document's parsed tree built
// into canvas elements, scrolled, with working links and images from the
// document's folder; a placeholder while there is no tree. It rebuilds
// when the tree, the preview font size or the theme changes, and keeps
// its scroll position across rebuilds. The elements are built off the UI
// thread; the canvas lays out only what is near the view.
class HtmlPreviewPane : public QWidget {
    Q_OBJECT

public:
    explicit HtmlPreviewPane(TextDocument& document, QWidget* parent = nullptr);
    ~HtmlPreviewPane() override;

    void render();

    kit::canvas::CanvasView* canvas() const { return canvas_; }
    // The pane shows the document's current tree at the current settings.
    bool is_current() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QImage image_for(const QString& source);
    void rebuild(const std::shared_ptr<const html::HtmlDocument>& tree);
    void start_build();
    void apply_colours();

    QPointer<TextDocument> document_;
    QStackedLayout* stack_;
    QLabel* placeholder_;
    kit::canvas::CanvasView* canvas_;
    DocImageCache* images_;
    std::shared_ptr<const html::HtmlDocument> built_from_;
    kit::TaskSlot build_slot_;
    kit::TaskSlot give_back_slot_;
    bool building_ = false;
    // The tree, font size or theme changed while a build was under way.
    bool stale_ = false;
    float built_font_size_ = 0.0F;
    bool theme_changed_ = false;
    bool built_ = false;
};

// The preview's colours from the program's current theme.
html::HtmlTheme current_html_theme();

} // namespace scrivlet::preview
