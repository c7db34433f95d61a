/*
 * Maps an encoding tag to its display name and to the length of its byte-order mark.
 */
#include "src/io/file/text_encoding.h"

namespace scrivlet {

std::string_view TextEncoding::display_name() const
{
    switch (tag) {
    case EncodingTag::Utf8: return "UTF-8";
    case EncodingTag::Utf8Bom: return "UTF-8 BOM";
    case EncodingTag::Utf16Le: return "UTF-16 LE";
    case EncodingTag::Utf16Be: return "UTF-16 BE";
    // The view points into this object's own string, so it must not outlive the object or a change
    // of the name.
    case EncodingTag::Legacy: return legacy_name;
    }
    return {};
}

std::size_t TextEncoding::bom_length() const
{
    switch (tag) {
    case EncodingTag::Utf8Bom: return 3;
    case EncodingTag::Utf16Le:
    case EncodingTag::Utf16Be: return 2;
    case EncodingTag::Utf8:
    case EncodingTag::Legacy: return 0;
    }
    return 0;
}

} // namespace scrivlet
