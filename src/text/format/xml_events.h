#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::format {

// One event of the markup pull reader with the raw text it carries: the tag
// content between the brackets for tags, the name for end tags and
// references, the inner text for the others.
struct XmlEvent {
    enum class Kind { Start, End, Empty, Text, CData, Comment, Declaration, ProcessingInstruction, DocType, Reference };
    Kind kind = Kind::Text;
    std::string_view content;

    // The element name of a start, end or empty-element tag.
    std::string_view name() const;
};

// A lenient pull reader over XML-like markup. End tags are checked against
// the innermost open start tag unless `check_end_names` is off; an end tag
// with nothing open, a malformed construct and an '&' without ';' fail.
class XmlReader {
public:
    XmlReader(std::string_view text, bool check_end_names) : text_(text), check_end_names_(check_end_names) {}

    // The next event, nothing at the end of input, or the error message.
    tl::expected<std::optional<XmlEvent>, std::string> next();

private:
    tl::expected<XmlEvent, std::string> read_markup();
    tl::expected<XmlEvent, std::string> read_reference();
    tl::expected<XmlEvent, std::string> read_until(
        std::string_view opener, std::string_view closer, XmlEvent::Kind kind);
    tl::expected<XmlEvent, std::string> read_tag();
    tl::expected<XmlEvent, std::string> read_doctype();
    std::string error_at(const std::string& message) const;

    std::string_view text_;
    std::size_t position_ = 0;
    bool check_end_names_;
    std::vector<std::string_view> open_;
};

} // namespace scrivlet::format
