/*
 * Cuts HTML text into tokens, one per call of next(), which looks at the character at the current
 * position and hands over to a reader for text or for one kind of markup. Each reader moves the
 * position past what it took. Some state carries over between calls: an end tag still owed after
 * "/>", the name of an element whose content is plain text, and a count of start tags that end
 * tags draw on. The first error is final, and later calls return nothing else.
 */
#include "src/markup/html/html_tokenizer.h"

#include "src/markup/html/character_references.h"

#include <algorithm>
#include <utility>

namespace scrivlet::html {
namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_ascii_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_name_start(char c)
{
    // The cast is needed where char is signed, since bytes from 0x80 up would then be negative.
    // Accepting them keeps UTF-8 names whole.
    return is_ascii_letter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c)
{
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b)
{
    // Sizes are compared first because std::equal would read past the end of a shorter `b`.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Elements whose content a browser reads as text up to their own end tag;
// the escapable ones decode references in it.
bool is_raw_text_element(std::string_view name)
{
    return equals_ignoring_case(name, "script") || equals_ignoring_case(name, "style");
}

bool is_escapable_raw_text_element(std::string_view name)
{
    return equals_ignoring_case(name, "textarea") || equals_ignoring_case(name, "title");
}

HtmlToken error_token()
{
    return HtmlToken{HtmlToken::Kind::Error, {}, {}, {}};
}

} // namespace

HtmlTokenizer::HtmlTokenizer(std::string_view text) : text_(text)
{
    // Skips a UTF-8 byte order mark, which would otherwise come out as text.
    if (text_.starts_with("\xEF\xBB\xBF"))
        pos_ = 3;
}

HtmlToken HtmlTokenizer::next()
{
    if (failed_)
        return error_token();
    // Asked before the end of input, so that "<br/>" as the last thing in a document still gets
    // its end tag.
    if (has_pending_end_tag_) {
        has_pending_end_tag_ = false;
        return HtmlToken{HtmlToken::Kind::EndTag, std::move(pending_end_tag_), {}, {}};
    }
    if (at_end())
        return HtmlToken{};
    if (!raw_text_element_.empty())
        return read_raw_text();
    HtmlToken token = text_[pos_] == '<' ? read_markup() : read_text();
    if (token.kind == HtmlToken::Kind::Error)
        failed_ = true;
    return token;
}

HtmlToken HtmlTokenizer::read_text()
{
    // With no further "<", find gives npos and the minimum takes the rest of the input.
    const std::size_t end = std::min(text_.find('<', pos_), text_.size());
    HtmlToken token{HtmlToken::Kind::Text, {}, {}, decode_character_references(text_.substr(pos_, end - pos_))};
    pos_ = end;
    return token;
}

// Up to "</name" followed by white space, "/" or ">", in any letter case,
// or to the end of the input; the end tag is then read as any other.
HtmlToken HtmlTokenizer::read_raw_text()
{
    // Taking the name also clears it, so the call after this one reads the end tag as ordinary
    // markup.
    const std::string name = std::exchange(raw_text_element_, {});
    std::size_t end = pos_;
    for (;; end += 2) {
        end = text_.find("</", end);
        if (end == std::string_view::npos) {
            end = text_.size();
            break;
        }
        // Needs one more character after the name, so "</styles>" does not end a style element,
        // and neither does a "</style" cut off by the end of input.
        const std::size_t after = end + 2 + name.size();
        if (after < text_.size() && equals_ignoring_case(text_.substr(end + 2, name.size()), name)
            && (is_space(text_[after]) || text_[after] == '/' || text_[after] == '>'))
            break;
    }
    const std::string_view content = text_.substr(pos_, end - pos_);
    pos_ = end;
    return HtmlToken{HtmlToken::Kind::Text, {}, {},
        is_escapable_raw_text_element(name) ? decode_character_references(content) : std::string(content)};
}

HtmlToken HtmlTokenizer::read_markup()
{
    // The longer openings are tested before "<!", which would match them too. Whatever is left
    // must be a start tag, and is an error if no name follows the "<".
    const std::string_view rest = text_.substr(pos_);
    if (rest.starts_with("<!--"))
        return skip_until("-->", pos_ + 4);
    if (rest.starts_with("<![CDATA["))
        return read_cdata();
    if (rest.starts_with("<!"))
        return skip_until(">", pos_ + 2);
    if (rest.starts_with("<?"))
        return skip_until("?>", pos_ + 2);
    if (rest.starts_with("</"))
        return read_end_tag();
    return read_start_tag();
}

// The search begins at `from`, after the opening, so the dashes of "<!--" cannot count as part of
// the closing "-->". Without a terminator the token is an error.
HtmlToken HtmlTokenizer::skip_until(std::string_view terminator, std::size_t from)
{
    const std::size_t end = text_.find(terminator, from);
    if (end == std::string_view::npos)
        return error_token();
    pos_ = end + terminator.size();
    return HtmlToken{HtmlToken::Kind::Ignored, {}, {}, {}};
}

HtmlToken HtmlTokenizer::read_cdata()
{
    // 9 is the length of "<![CDATA[". The content is passed on as written, so "&amp;" stays five
    // characters.
    const std::size_t start = pos_ + 9;
    const std::size_t end = text_.find("]]>", start);
    if (end == std::string_view::npos)
        return error_token();
    pos_ = end + 3;
    return HtmlToken{HtmlToken::Kind::CData, {}, {}, std::string(text_.substr(start, end - start))};
}

// Returns an empty string and stays in place when no name starts here. Letter case is kept; the
// tree builder lowers it.
std::string HtmlTokenizer::read_name()
{
    if (at_end() || !is_name_start(text_[pos_]))
        return {};
    const std::size_t start = pos_;
    while (!at_end() && is_name_char(text_[pos_]))
        ++pos_;
    return std::string(text_.substr(start, pos_ - start));
}

void HtmlTokenizer::skip_space()
{
    while (!at_end() && is_space(text_[pos_]))
        ++pos_;
}

// White space may stand before the ">", but attributes make the tag an error.
HtmlToken HtmlTokenizer::read_end_tag()
{
    pos_ += 2;
    std::string name = read_name();
    skip_space();
    if (name.empty() || at_end() || text_[pos_] != '>')
        return error_token();
    ++pos_;
    // Only the number of tags is tracked, not their names: "</p>" passes after "<div>" but is an
    // error when no start tag is left to pair with.
    if (open_start_tags_ == 0)
        return error_token();
    --open_start_tags_;
    return HtmlToken{HtmlToken::Kind::EndTag, std::move(name), {}, {}};
}

HtmlToken HtmlTokenizer::read_start_tag()
{
    ++pos_;
    HtmlToken token{HtmlToken::Kind::StartTag, read_name(), {}, {}};
    if (token.name.empty())
        return error_token();
    for (;;) {
        skip_space();
        if (at_end())
            return error_token();
        if (text_[pos_] == '>') {
            ++pos_;
            ++open_start_tags_;
            // The name is copied because the token still needs it. The "/>" form below skips this,
            // so "<script/>" does not turn what follows into raw text.
            if (is_raw_text_element(token.name) || is_escapable_raw_text_element(token.name))
                raw_text_element_ = token.name;
            return token;
        }
        if (text_.substr(pos_).starts_with("/>")) {
            pos_ += 2;
            // The owed end tag is delivered by next() without touching the count, which is why the
            // count is not raised here either.
            pending_end_tag_ = token.name;
            has_pending_end_tag_ = true;
            return token;
        }
        // Attributes are separated from the name and from each other.
        const bool separated = is_space(text_[pos_ - 1]);
        // Looking at the previous character also works after an attribute without a value, whose
        // reader has already skipped the space behind it. In a="1"b="2" that character is a quote,
        // so the tag is an error.
        if (!separated || !read_attribute(token.attributes))
            return error_token();
    }
}

// Returns false only when the tag is malformed or cut off. Attributes that are merely dropped
// return true, and reading goes on.
bool HtmlTokenizer::read_attribute(std::vector<Attribute>& attributes)
{
    std::string name = read_name();
    if (name.empty())
        return false;
    skip_space();
    if (at_end())
        return false;
    if (text_[pos_] != '=')
        return true; // a name without a value: dropped
    ++pos_;
    skip_space();
    if (at_end())
        return false;
    const char quote = text_[pos_];
    if (quote != '"' && quote != '\'') {
        // An unquoted value is skipped and the attribute dropped.
        while (!at_end() && !is_space(text_[pos_]) && text_[pos_] != '>' && !text_.substr(pos_).starts_with("/>"))
            ++pos_;
        return true;
    }
    // Only the same quote ends the value, so it may hold ">", line feeds and the other kind of
    // quote.
    const std::size_t end = text_.find(quote, pos_ + 1);
    if (end == std::string_view::npos)
        return false;
    std::string value = decode_character_references(text_.substr(pos_ + 1, end - pos_ - 1), true);
    pos_ = end + 1;
    // The first of two equal names wins: id="a" id="b" keeps "a". Names are compared as written,
    // so "ID" and "id" are both kept.
    const bool repeated = std::any_of(
        attributes.begin(), attributes.end(), [&](const Attribute& attribute) { return attribute.first == name; });
    if (!repeated)
        attributes.emplace_back(std::move(name), std::move(value));
    return true;
}

} // namespace scrivlet::html
