#include "src/text/large_edit/marked_text.h"

#include <algorithm>

namespace scrivlet::large_editor {

std::uint64_t MarkedText::shown_length(std::uint64_t document_length) const
{
    return document_length - (replaced_end - replaced_start) + text.size();
}

std::uint64_t MarkedText::to_document(std::uint64_t shown) const
{
    if (shown < replaced_start)
        return shown;
    if (shown <= marked_end())
        return replaced_start;
    return shown - marked_end() + replaced_end;
}

tl::expected<void, EditError> MarkedText::read_shown(
    std::uint64_t offset, std::span<char> buffer, const PageReader& read_document) const
{
    const std::uint64_t r = replaced_start;
    const std::uint64_t m = text.size();
    const std::uint64_t end = offset + buffer.size();
    std::uint64_t at = offset;
    while (at < end) {
        std::span<char> rest = buffer.subspan(at - offset);
        if (at < r) {
            const std::uint64_t n = std::min(end, r) - at;
            if (auto read = read_document(at, rest.first(n)); !read)
                return read;
            at += n;
        } else if (at < r + m) {
            const std::uint64_t n = std::min(end, r + m) - at;
            std::copy_n(text.data() + (at - r), n, rest.data());
            at += n;
        } else {
            return read_document(at - (r + m) + replaced_end, rest);
        }
    }
    return {};
}

} // namespace scrivlet::large_editor
