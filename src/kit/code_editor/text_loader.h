#pragma once

#include "src/kit/code_editor/prepared_text.h"

#include <QPointer>

#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace scrivlet::kit {

// The text an editor opens with, held until it goes into the library (after
// the window's first paint, or at the first read or input). A long one is
// put into a document of the library on another thread meanwhile, so that
// it goes in at once; work that needs it in waits here until then.
class TextLoader {
public:
    // Texts from this size on are worth a document filled on another thread.
    static constexpr std::size_t prepared_text_bytes = 256 * 1024;

    // Holds `text` in place of any text held before; from the size above on
    // it goes into the document `prepare` makes, on another thread, whose
    // word that it is done is `done`, run on the UI thread while `receiver`
    // lives.
    void hold(std::string text, const std::function<PreparedText()>& prepare, QPointer<QObject> receiver,
        std::function<void()> done);
    bool holding() const { return held_ != nullptr; }
    // The text held; none once it went in.
    const std::string* text() const { return held_.get(); }
    // Runs `work` now when no text is held, else hands it out with the text.
    void after_opening(std::function<void()> work);
    // Whether the held text can go in without waiting: its document, if any,
    // is filled. `document_done` is the thread's word: the text goes in then
    // only if it waited for it.
    bool ready(bool document_done);

    struct Taken {
        std::shared_ptr<const std::string> text;
        // Empty when the text was not put into a document, or could not be.
        PreparedText document;
        std::vector<std::function<void()>> after_opening;
    };
    // The held text, its document (waited for if still being filled) and the
    // work waiting for it; nothing is held afterwards.
    Taken take();

private:
    std::shared_ptr<const std::string> held_;
    std::future<PreparedText> document_;
    std::future<void> filling_;
    // The held text waits only for its document.
    bool awaiting_document_ = false;
    std::vector<std::function<void()>> after_opening_;
};

} // namespace scrivlet::kit
