#include "src/kit/code_editor/text_loader.h"

#include "src/kit/executor.h"

#include <chrono>
#include <utility>

namespace scrivlet::kit {

void TextLoader::hold(std::string text, const std::function<PreparedText()>& prepare, QPointer<QObject> receiver,
    std::function<void()> done)
{
    held_ = std::make_shared<const std::string>(std::move(text));
    awaiting_document_ = false;
    if (held_->size() < prepared_text_bytes) {
        document_ = {};
        return;
    }
    std::promise<PreparedText> filled;
    document_ = filled.get_future();
    filling_ = std::async(std::launch::async,
        [filled = std::move(filled), prepared = prepare(), text = held_, receiver = std::move(receiver),
            done = std::move(done)]() mutable {
            const bool added = prepared.add(*text);
            // The call's state outlives the call until the next text is
            // held: the text goes now, not a whole copy with it.
            text.reset();
            filled.set_value(added ? std::move(prepared) : PreparedText());
            post_to_ui(receiver, std::move(done));
        });
}

void TextLoader::after_opening(std::function<void()> work)
{
    if (held_)
        after_opening_.push_back(std::move(work));
    else
        work();
}

// On a busy machine the thread filling the document may still be at it, and
// waiting for it would hold the window: the thread's word brings the text in
// once it is done.
bool TextLoader::ready(bool document_done)
{
    if (!held_ || (document_done && !awaiting_document_))
        return false;
    if (document_.valid() && document_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        awaiting_document_ = true;
        return false;
    }
    awaiting_document_ = false;
    return true;
}

TextLoader::Taken TextLoader::take()
{
    Taken taken;
    taken.text = std::exchange(held_, nullptr);
    if (document_.valid())
        taken.document = document_.get();
    taken.after_opening = std::exchange(after_opening_, {});
    return taken;
}

} // namespace scrivlet::kit
