#pragma once

#include "src/markup/html/html_node.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::html {

// One event of the tokenizer. Comments, declarations, processing
// instructions and DOCTYPEs come as `Ignored`.
struct HtmlToken {
    enum class Kind { StartTag, EndTag, Text, CData, Ignored, End, Error };
    Kind kind = Kind::End;
    std::string name; // tag name as written
    std::vector<Attribute> attributes; // start tags: the attributes it accepted, references decoded
    std::string text; // text runs, references decoded, and CDATA content
};

// A strict-where-it-matters tokenizer over text in memory. It never checks
// that end tags match their start tags, but it stops (Error) at an end tag
// with no start tag left open and at markup that is malformed or cut off.
// Character references in text and attribute values are decoded as a
// browser does; an ampersand that starts none is text. A tag closed by "/>"
// is delivered as a start tag followed by an end tag. The content of
// "script" and "style" is text up to their own end tag, as is that of
// "textarea" and "title", whose references are decoded.
class HtmlTokenizer {
public:
    explicit HtmlTokenizer(std::string_view text);

    HtmlToken next();

private:
    HtmlToken read_markup();
    HtmlToken read_start_tag();
    HtmlToken read_end_tag();
    HtmlToken read_text();
    HtmlToken read_raw_text();
    HtmlToken skip_until(std::string_view terminator, std::size_t from);
    HtmlToken read_cdata();
    bool read_attribute(std::vector<Attribute>& attributes);
    std::string read_name();
    void skip_space();
    bool at_end() const { return pos_ >= text_.size(); }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t open_start_tags_ = 0;
    std::string pending_end_tag_;
    bool has_pending_end_tag_ = false;
    // Set after the start tag of an element whose content is not markup.
    std::string raw_text_element_;
    bool failed_ = false;
};

} // namespace scrivlet::html
