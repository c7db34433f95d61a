#include "src/document/tools/format_document.h"

#include "src/document/error_texts/error_texts.h"
#include "src/document/text_document.h"
#include "src/kit/executor.h"
#include "src/text/format/format_text.h"
#include "src/util/language.h"

#include <optional>
#include <string>

namespace scrivlet {
namespace {

// The formatted text, none when it equals the text it came from, or the
// failure message.
using Formatted = tl::expected<std::optional<TextDocument::NewText>, std::string>;

} // namespace

void format_document(DocumentView& view, std::function<void(FormatOutcome)> done)
{
    // Large files, pictures and documents still loading hold no editable text.
    TextDocument* text = view.text_document();
    if (!text || !view.offers().text_editing || view.not_loaded() || view.opening_message()) {
        done({FormatOutcome::Kind::Failed, QStringLiteral("该格式暂不支持格式化")});
        return;
    }
    TextDocument& document = *text;
    const std::uint64_t started_at = document.revision();
    document.hold_format_task(kit::run_in_background(
        &document,
        [language = std::string(language_for_path(document.file().path)), snapshot = document.text_snapshot()](
            const std::stop_token& stop) -> Formatted {
            const std::string text = snapshot.flatten();
            auto formatted = format::format_text(language, text, stop);
            if (!formatted)
                return tl::unexpected(error_texts::text(formatted.error()));
            // Compared here, so that the UI thread never compares whole texts.
            if (*formatted == text)
                return std::nullopt;
            // Its copy and counts too, so that the UI thread only puts it in.
            return TextDocument::prepare_new_text(std::move(*formatted));
        },
        [&document, started_at, done = std::move(done)](Formatted formatted) {
            if (!formatted) {
                done({FormatOutcome::Kind::Failed, QString::fromStdString(formatted.error())});
                return;
            }
            if (document.revision() != started_at) {
                done({FormatOutcome::Kind::Outdated, {}});
                return;
            }
            if (!*formatted) {
                done({FormatOutcome::Kind::Unchanged, {}});
                return;
            }
            document.set_editor_text(std::move(**formatted));
            done({FormatOutcome::Kind::Changed, {}});
        }));
}

} // namespace scrivlet
