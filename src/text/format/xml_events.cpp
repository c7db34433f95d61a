/*
 * Splits XML-like text into events without building a tree. Each call to next() looks at the byte
 * under position_, hands over to the reader for that kind of markup, and moves position_ past what
 * was read. Names of open start tags wait on the open_ stack, where end tags are matched against
 * them. Event contents are views into the input and entities stay undecoded, so the text must
 * outlive both the reader and its events.
 */
#include "src/text/format/xml_events.h"

#include <cctype>

namespace scrivlet::format {
namespace {

bool is_xml_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The casts matter: std::tolower is undefined for negative values, which a plain char holding a
// non-ASCII byte can be.
bool starts_with_no_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    return true;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && is_xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// The '>' that closes markup starting before `from`, skipping quoted text
// and, with `nested`, inner pairs of angle brackets.
std::size_t markup_end(std::string_view text, std::size_t from, bool nested)
{
    // With `nested`, `<!DOCTYPE a [<!ENTITY b ">">]>` goes to depth 1 at the inner '<', skips the
    // quoted '>', returns to 0 at the next one and ends at the last.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' && nested) {
            ++depth;
        } else if (c == '>') {
            if (depth == 0)
                return i;
            --depth;
        }
    }
    // The size of the text stands for "not found"; callers test for it before they cut out any
    // content.
    return text.size();
}

std::string_view trim_start(std::string_view text)
{
    while (!text.empty() && is_xml_space(text.front()))
        text.remove_prefix(1);
    return text;
}

} // namespace

std::string_view XmlEvent::name() const
{
    // `a href="x"` gives `a`; content that starts with white space or a slash gives an empty name,
    // which read_tag refuses.
    std::size_t end = 0;
    while (end < content.size() && !is_xml_space(content[end]) && content[end] != '/')
        ++end;
    return content.substr(0, end);
}

std::string XmlReader::error_at(const std::string& message) const
{
    // The offset counts from zero. Unclosed constructs report their first byte, while read_tag has
    // already moved on when it checks names: the mismatch in `<a></b>` is reported at byte 7.
    return message + " at byte " + std::to_string(position_);
}

tl::expected<std::optional<XmlEvent>, std::string> XmlReader::next()
{
    // Start tags still open at the end of input do not make this fail.
    if (position_ >= text_.size())
        return std::optional<XmlEvent>();
    const char c = text_[position_];
    tl::expected<XmlEvent, std::string> event = XmlEvent{};
    if (c == '<') {
        event = read_markup();
    } else if (c == '&') {
        event = read_reference();
    } else {
        // Without a further '<' or '&' the search gives npos, which the minimum turns into the end
        // of the text. The run holds at least the current byte, so the reader always advances.
        const std::size_t end = std::min(text_.find_first_of("<&", position_), text_.size());
        event = XmlEvent{XmlEvent::Kind::Text, text_.substr(position_, end - position_)};
        position_ = end;
    }
    if (!event)
        return tl::unexpected(event.error());
    return std::optional<XmlEvent>(*event);
}

tl::expected<XmlEvent, std::string> XmlReader::read_until(
    std::string_view opener, std::string_view closer, XmlEvent::Kind kind)
{
    // The search starts behind the opener so that the two cannot share bytes: `<!-->` is not a
    // closed comment.
    const std::size_t start = position_ + opener.size();
    const std::size_t end = text_.find(closer, start);
    if (end == std::string_view::npos)
        return tl::unexpected(error_at("syntax error: `" + std::string(opener) + "` not closed by `"
            + std::string(closer) + "` before the end of input"));
    position_ = end + closer.size();
    return XmlEvent{kind, text_.substr(start, end - start)};
}

tl::expected<XmlEvent, std::string> XmlReader::read_markup()
{
    // The specific openers are tried before the bare `<!`, which would otherwise refuse comments,
    // CDATA and DOCTYPE as unknown.
    const std::string_view rest = text_.substr(position_);
    if (rest.starts_with("<!--"))
        return read_until("<!--", "-->", XmlEvent::Kind::Comment);
    if (rest.starts_with("<![CDATA["))
        return read_until("<![CDATA[", "]]>", XmlEvent::Kind::CData);
    if (starts_with_no_case(rest, "<!DOCTYPE"))
        return read_doctype();
    if (rest.starts_with("<!"))
        return tl::unexpected(error_at("syntax error: unknown markup after `<!`"));
    if (rest.starts_with("<?")) {
        auto event = read_until("<?", "?>", XmlEvent::Kind::ProcessingInstruction);
        // Only the exact target `xml` makes a declaration; `<?xml-stylesheet ...?>` has '-' as its
        // fourth character and stays a processing instruction.
        if (event && event->content.starts_with("xml")
            && (event->content.size() == 3 || is_xml_space(event->content[3])))
            event->kind = XmlEvent::Kind::Declaration;
        return event;
    }
    return read_tag();
}

tl::expected<XmlEvent, std::string> XmlReader::read_doctype()
{
    // The internal subset may hold brackets and quoted '>'.
    const std::size_t i = markup_end(text_, position_ + 9, true);
    // The 9 used here is the length of `<!DOCTYPE`.
    if (i >= text_.size())
        return tl::unexpected(error_at("syntax error: DOCTYPE not closed by `>` before the end of input"));
    const std::string_view content = trim_start(text_.substr(position_ + 9, i - position_ - 9));
    position_ = i + 1;
    return XmlEvent{XmlEvent::Kind::DocType, content};
}

tl::expected<XmlEvent, std::string> XmlReader::read_tag()
{
    // Quotes are honoured, so the '>' in `<a b=">">` does not end the tag.
    const std::size_t i = markup_end(text_, position_ + 1, false);
    if (i >= text_.size())
        return tl::unexpected(error_at("syntax error: tag not closed: `>` not found before the end of input"));
    std::string_view content = text_.substr(position_ + 1, i - position_ - 1);
    position_ = i + 1;

    if (content.starts_with('/')) {
        const std::string_view name = trim_end(content.substr(1));
        if (open_.empty())
            return tl::unexpected(
                error_at("ill-formed document: start tag not found for `</" + std::string(name) + ">`"));
        // With the name check off, an end tag closes the innermost open tag whatever its name.
        if (check_end_names_ && open_.back() != name)
            return tl::unexpected(error_at("ill-formed document: expected `</" + std::string(open_.back())
                + ">`, but `</" + std::string(name) + ">` was found"));
        open_.pop_back();
        return XmlEvent{XmlEvent::Kind::End, name};
    }
    XmlEvent event{XmlEvent::Kind::Start, content};
    // The slash is dropped from the content, and the tag never enters open_ because no end tag
    // will follow.
    if (content.ends_with('/')) {
        event.kind = XmlEvent::Kind::Empty;
        event.content = content.substr(0, content.size() - 1);
    }
    if (event.name().empty())
        return tl::unexpected(error_at("syntax error: a tag must begin with its name"));
    if (event.kind == XmlEvent::Kind::Start)
        open_.push_back(event.name());
    return event;
}

tl::expected<XmlEvent, std::string> XmlReader::read_reference()
{
    std::size_t i = position_ + 1;
    // Stopping at white space, '&' and '<' keeps a lone '&' from running on to some distant ';'.
    // `&#65;` gives the name `#65`.
    while (i < text_.size() && text_[i] != ';' && text_[i] != '&' && text_[i] != '<' && !is_xml_space(text_[i]))
        ++i;
    if (i >= text_.size() || text_[i] != ';')
        return tl::unexpected(error_at("ill-formed document: reference is not terminated by `;`"));
    const std::string_view name = text_.substr(position_ + 1, i - position_ - 1);
    position_ = i + 1;
    return XmlEvent{XmlEvent::Kind::Reference, name};
}

} // namespace scrivlet::format
