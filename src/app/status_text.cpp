/*
 * Puts the size of the document's file before the left text that the document supplies, reading
 * the size from disk on each call.
 */
#include "src/app/status_text.h"

#include "src/document/document_view.h"

#include <filesystem>
#include <system_error>

namespace scrivlet {
namespace {

std::string size_text(const DocumentView& document)
{
    const auto& path = document.file().path;
    if (!path)
        return {};
    // With an error code, a file that is gone gives no size instead of an exception.
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);
    return error ? std::string() : format_file_size(size);
}

} // namespace

StatusTexts status_texts(const DocumentView* document)
{
    if (!document)
        return {{}, "UTF-8 · LF"};
    StatusTexts texts = document->status_texts();
    const std::string size = size_text(*document);
    // The separator is added only between two texts that are not empty.
    if (!texts.left.empty())
        texts.left = size.empty() ? texts.left : size + " · " + texts.left;
    else
        texts.left = size;
    return texts;
}

} // namespace scrivlet
