#include "src/document/tools/format_document.h"

#include "src/document/document_view.h"
#include "src/text/format/format_text.h"
#include "src/util/language.h"

namespace scrivlet {

tl::expected<bool, QString> format_document(DocumentView& document)
{
    // Large files, pictures and documents still loading hold no editable text.
    if (!document.offers().text_editing || document.not_loaded() || document.opening_message())
        return tl::unexpected(QStringLiteral("该格式暂不支持格式化"));
    const std::string_view language = language_for_path(document.file().path);
    const std::string text = document.editor_text();
    const auto formatted = format::format_text(language, text);
    if (!formatted)
        return tl::unexpected(QString::fromStdString(formatted.error()));
    if (*formatted == text)
        return false;
    document.set_editor_text(*formatted);
    return true;
}

} // namespace scrivlet
