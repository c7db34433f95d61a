/*
 * Turns TeX source into a tree of nodes, or into an error message. The lexer cuts the source into
 * tokens with one token of lookahead and can put macro expansions in front of what is left; the
 * recursive-descent parser asks it for tokens or, for macro arguments, text and lengths, for raw
 * characters. Commands found in the command table call back into the parser through CommandParser.
 * The parser's methods share the current letter variant, the nesting depth, the node count and the
 * user's macros. Errors are thrown as ParseError wherever they arise and caught in parse_formula.
 */
#include "libs/texmath/parser.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <unordered_map>

#include "libs/texmath/colors.h"
#include "libs/texmath/commands/command_table.h"

namespace scrivlet::texmath {
namespace {

// Carries a message from any depth of the recursion to parse_formula. The type is local to this
// translation unit, so code elsewhere cannot catch it by name.
struct ParseError {
    std::string message;
};

// Marked noreturn so that functions and switch branches may end in a call to it without returning
// a value.
[[noreturn]] void fail(std::string message)
{
    throw ParseError{std::move(message)};
}

// Spaces and comments have no kind, because the lexer drops them before a token starts. Line
// breaks have none either: they are Command tokens, told apart by is_line_break.
enum class TokenKind { End, Char, Command, Open, Close, Sup, Sub, Align, Prime };

// Only a Char token fills ch. The text is a view into the formula or a stored expansion, so a
// token must not outlive its lexer. input and offset name the token's first byte, which lets
// unpeek() go back to it.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text; // command name without backslash, or the character's bytes
    char32_t ch = 0;
    std::size_t input = 0; // which input (the formula or a macro expansion) it came from
    std::size_t offset = 0;
};

// Decodes one UTF-8 sequence; invalid bytes become U+FFFD.
char32_t decode_utf8(std::string_view s, std::size_t& pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(pos);
    // The lead byte's high bits give the length; 0 means a stray continuation byte or an invalid
    // lead. The caller must make sure that pos is below s.size().
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || pos + length > s.size()) {
        // Skipping one byte, not the claimed length, guarantees progress and lets decoding resume
        // at the next byte, which may start a good character.
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For the
    // bytes E2 82 AC, cp starts as 2, grows to 0x82 and ends as 0x20AC, the euro sign.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(pos + i);
        if ((next >> 6) != 2) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    pos += length;
    return cp;
}

// Splits the code point into six-bit groups: U+2014 becomes E2 80 94. It turns decoded text back
// into bytes for a Parser, which reads UTF-8.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append(NodeList& to, NodeList&& from)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// ASCII only and independent of the locale, unlike std::isalpha. This decides where a command name
// ends: \alpha2 is \alpha followed by 2.
bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr float max_length = 1000.0F; // in the length's own unit

// Marks an unescaped '$' in text: math mode starts or ends there.
constexpr char32_t math_shift = 0xE000;

// Limits on macro expansion, so a self-referencing macro ends in a message.
constexpr int max_expansions = 2000;
// Counts the bytes of one lexer's expansions together. A macro that doubles its own text passes
// this within about 20 steps, long before the number of expansions would stop it.
constexpr std::size_t max_expanded_bytes = 200000;

// Keeps a stack of inputs, with the formula at the bottom and macro expansions above it, and reads
// from the top. Token reads and raw reads may be mixed, because the public raw readers first call
// unpeek() to return the characters of a peeked token.
class Lexer {
public:
    explicit Lexer(std::string_view source) { inputs_.push_back({source, 0}); }

    // Reads at most one token ahead and keeps it, so repeated calls return the same token. At the
    // end of the formula it goes on returning End.
    Token peek()
    {
        if (!peeked_)
            peeked_ = read();
        return *peeked_;
    }

    Token next()
    {
        Token token = peek();
        peeked_.reset();
        return token;
    }

    // Reads the expansion of a macro before the rest of the input.
    void push_expansion(std::string text)
    {
        // The peeked token comes after the expansion in reading order, so it has to go back before
        // the new input is pushed on top.
        unpeek();
        if (++expansions_ > max_expansions || (expanded_bytes_ += text.size()) > max_expanded_bytes)
            fail("Macro expansion too deep or too large");
        storage_.push_back(std::move(text));
        inputs_.push_back({storage_.back(), 0});
    }

    // The raw text of one argument: a braced group without its braces, one
    // control sequence or one character.
    std::string read_raw_argument(std::string_view command)
    {
        unpeek();
        skip_space_and_comments();
        if (at_end())
            fail("Missing argument for " + std::string(command));
        // Taken after at_end(), which may have popped finished inputs. The argument has to end
        // inside this input: a brace opened in a macro body is not closed by text that follows the
        // macro.
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        const std::size_t start = pos;
        if (text[pos] == '{') {
            int depth = 0;
            for (; pos < text.size(); ++pos) {
                // An escaped character is skipped whole, so \{ and \} do not count as braces.
                if (text[pos] == '\\') {
                    ++pos;
                    continue;
                }
                if (text[pos] == '{')
                    ++depth;
                // The substring uses pos before the increment, which then steps over the brace:
                // for {ab} at offset 0, pos is 3, the length is 2 and reading goes on at 4.
                if (text[pos] == '}' && --depth == 0)
                    return std::string(text.substr(start + 1, pos++ - start - 1));
            }
            fail("Unbalanced braces: missing '}'");
        }
        if (text[pos] == '}')
            fail("Missing argument for " + std::string(command));
        if (text[pos] == '\\') {
            const Token t = read_command();
            // The trailing space keeps the name apart from what a macro body puts after it: with
            // \alpha as the argument, #1x becomes \alpha x and not \alphax.
            return "\\" + std::string(t.text) + " ";
        }
        // Called for its effect on pos, so that a multi-byte character is taken as one argument
        // and not cut after its first byte.
        decode_utf8(text, pos);
        return std::string(text.substr(start, pos - start));
    }

    // A macro's parameter text (#1#2…) up to its body's opening brace.
    int read_parameter_count()
    {
        unpeek();
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        int count = 0;
        while (pos < text.size() && text[pos] != '{') {
            // The digit must be one more than the parameters seen so far: #1#2 counts 2, while
            // #1#1 or a lone #2 is refused.
            if (text[pos] == '#' && pos + 1 < text.size() && text[pos + 1] == static_cast<char>('1' + count)) {
                ++count;
                pos += 2;
            } else if (is_space(text[pos])) {
                ++pos;
            } else {
                fail("Unsupported macro parameter text");
            }
        }
        return count;
    }

    // "[…]" when it comes next, else nothing.
    std::optional<std::string> read_raw_optional()
    {
        unpeek();
        skip_space_and_comments();
        // Nothing but spaces and comments is consumed when no '[' follows, so the caller can go on
        // as if it had not asked.
        if (at_end() || input().text[input().pos] != '[')
            return std::nullopt;
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        const std::size_t start = ++pos;
        // The first ']' ends the argument; brackets and braces inside it are not matched.
        while (pos < text.size() && text[pos] != ']')
            ++pos;
        if (pos >= text.size())
            fail("Missing ']' to close an optional argument");
        return std::string(text.substr(start, pos++ - start));
    }

    // \verb: the text up to the next occurrence of the delimiter character.
    std::u32string read_verbatim()
    {
        // No space is skipped here: the next character is the delimiter. What follows is taken as
        // it stands, with backslashes, '%' and runs of spaces.
        unpeek();
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        if (pos >= text.size())
            fail("Missing delimiter after \\verb");
        const char delimiter = text[pos++];
        std::u32string out;
        while (pos < text.size() && text[pos] != delimiter)
            out += decode_utf8(text, pos);
        if (pos >= text.size())
            fail("\\verb ended by the end of the formula");
        ++pos;
        return out;
    }

    // Raw characters up to the matching close brace (for \text); the opening
    // brace was consumed already.
    std::u32string read_braced_text(std::string_view command)
    {
        unpeek();
        const std::string_view source = input().text;
        std::size_t& pos = input().pos;
        std::u32string text;
        int depth = 0;
        bool math = false;
        while (pos < source.size()) {
            const char c = source[pos];
            if (c == '}' && depth == 0) {
                ++pos;
                if (math)
                    fail("Unbalanced $ in \\" + std::string(command));
                return text;
            }
            // Math pieces keep their braces and commands, because the caller parses them again as
            // a formula. Braces are still counted, and a backslash is copied together with the
            // character after it, so \$ does not end the piece and \} does not change the depth.
            if (math && c != '$') { // kept raw for the math parser
                if (c == '{' || c == '}')
                    depth += c == '{' ? 1 : -1;
                if (c == '\\' && pos + 1 < source.size())
                    text += static_cast<char32_t>(source[pos++]);
                text += decode_utf8(source, pos);
                continue;
            }
            // Inner braces are counted but not printed: a{b}c gives abc. The count tells them from
            // the '}' that ends the argument, which is met at depth 0.
            if (c == '{' || c == '}') {
                depth += c == '{' ? 1 : -1;
                ++pos;
                continue;
            }
            if (c == '\\' && pos + 1 < source.size()) {
                text += text_escape(command);
                continue;
            }
            if (c == '$') { // math inside text, split out by the caller
                ++pos;
                math = !math;
                text += math_shift;
                continue;
            }
            if (c == '~') {
                ++pos;
                text += U'\u00A0';
                continue;
            }
            // Three hyphens are tested before two; the other way round, --- would become an en
            // dash and a hyphen.
            if (c == '-' && source.substr(pos).starts_with("---")) {
                pos += 3;
                text += U'\u2014';
                continue;
            }
            if (c == '-' && source.substr(pos).starts_with("--")) {
                pos += 2;
                text += U'\u2013';
                continue;
            }
            if (is_space(c)) {
                ++pos;
                // A run of spaces and newlines becomes one space, also when the space before it
                // came from an escape such as "\,". A no-break space from '~' does not absorb the
                // spaces after it.
                if (text.empty() || text.back() != U' ')
                    text += U' ';
                continue;
            }
            text += decode_utf8(source, pos);
        }
        fail("Unbalanced braces: missing '}' after \\" + std::string(command));
    }

private:
    struct Input {
        std::string_view text;
        std::size_t pos = 0;
    };

    Input& input() { return inputs_.back(); }

    // Drops expansions that have been read to their end, so that reading goes on in the text after
    // the macro. The formula at the bottom stays, which keeps input() valid. Since the stack may
    // shrink, a reference taken from input() before the call must not be used after it.
    bool at_end()
    {
        while (inputs_.size() > 1 && input().pos >= input().text.size())
            inputs_.pop_back();
        return input().pos >= input().text.size();
    }

    // Rewinds to the first byte of the peeked token, so that a raw reader sees its characters
    // again. An End token has nothing to give back.
    void unpeek()
    {
        if (!peeked_)
            return;
        if (peeked_->kind != TokenKind::End) {
            inputs_.resize(peeked_->input + 1);
            inputs_[peeked_->input].pos = peeked_->offset;
        }
        peeked_.reset();
    }

    // An accent command in text: the letter followed by its combining mark.
    std::u32string text_accent(char32_t mark, std::string_view command)
    {
        const std::string_view source = input().text;
        std::size_t& pos = input().pos;
        while (pos < source.size() && is_space(source[pos]))
            ++pos;
        std::u32string base;
        if (pos < source.size() && source[pos] == '{') {
            ++pos;
            // The recursion lets the accented letter be an escape itself, as in \'{\i}. The
            // opening brace is consumed first, as read_braced_text expects.
            base = read_braced_text(command);
        } else if (pos < source.size()) {
            base += decode_utf8(source, pos);
        }
        if (base.empty())
            fail("Missing argument for an accent in \\" + std::string(command));
        // In Unicode a combining mark follows its base, and here it belongs to the first
        // character: \'{ea} gives e, U+0301, a.
        base.insert(1, 1, mark);
        return base;
    }

    // Called with pos on the backslash and at least one character after it. A letter starts a name
    // that runs to the last letter; a non-letter is the whole escape. Accents then read their own
    // argument from the same input.
    std::u32string text_escape(std::string_view command)
    {
        const std::string_view source = input().text;
        std::size_t& pos = input().pos;
        ++pos;
        const char c = source[pos];
        if (!is_letter(c)) {
            ++pos;
            switch (c) {
            case ' ':
            case ',':
            case ';':
            case ':':
            case '!':
            case '>': return U" ";
            case '\\': return U"";
            case '\'': return text_accent(0x301, command);
            case '`': return text_accent(0x300, command);
            case '^': return text_accent(0x302, command);
            case '"': return text_accent(0x308, command);
            case '~': return text_accent(0x303, command);
            case '=': return text_accent(0x304, command);
            case '.': return text_accent(0x307, command);
            default: return std::u32string(1, static_cast<char32_t>(c));
            }
        }
        const std::size_t start = pos;
        while (pos < source.size() && is_letter(source[pos]))
            ++pos;
        const std::string_view name = source.substr(start, pos - start);
        // Spaces after a name just end it, as in TeX: \textbullet x prints no space between the
        // two.
        while (pos < source.size() && is_space(source[pos]))
            ++pos;
        static const std::unordered_map<std::string_view, char32_t> accents = {
            {"H", 0x30B}, {"v", 0x30C}, {"u", 0x306}, {"r", 0x30A}, {"c", 0x327}, {"k", 0x328}};
        if (auto it = accents.find(name); it != accents.end())
            return text_accent(it->second, command);
        static const std::unordered_map<std::string_view, std::u32string_view> escapes = {
            {"textbackslash", U"\\"},
            {"textasciitilde", U"~"},
            {"textasciicircum", U"^"},
            {"textunderscore", U"_"},
            {"textbraceleft", U"{"},
            {"textbraceright", U"}"},
            {"textdollar", U"$"},
            {"quad", U"\u2003"},
            {"qquad", U"\u2003\u2003"},
            {"textendash", U"\u2013"},
            {"textemdash", U"\u2014"},
            {"ldots", U"\u2026"},
            {"dots", U"\u2026"},
            {"textellipsis", U"\u2026"},
            {"textbullet", U"\u2022"},
            {"S", U"\u00A7"},
            {"sect", U"\u00A7"},
            {"P", U"\u00B6"},
            {"copyright", U"\u00A9"},
            {"textregistered", U"\u00AE"},
            {"textdegree", U"\u00B0"},
            {"pounds", U"\u00A3"},
            {"textsterling", U"\u00A3"},
            {"textdagger", U"\u2020"},
            {"textdaggerdbl", U"\u2021"},
            {"textquoteleft", U"\u2018"},
            {"textquoteright", U"\u2019"},
            {"textquotedblleft", U"\u201C"},
            {"textquotedblright", U"\u201D"},
            {"textless", U"<"},
            {"textgreater", U">"},
            {"textbar", U"|"},
            {"textbardbl", U"\u2016"},
            {"i", U"\u0131"},
            {"j", U"\u0237"},
            {"ss", U"\u00DF"},
            {"ae", U"\u00E6"},
            {"AE", U"\u00C6"},
            {"o", U"\u00F8"},
            {"O", U"\u00D8"},
            {"oe", U"\u0153"},
            {"OE", U"\u0152"},
            {"aa", U"\u00E5"},
            {"AA", U"\u00C5"},
            {"space", U" "},
            {"nobreakspace", U"\u00A0"},
            {"lq", U"\u2018"},
            {"rq", U"\u2019"},
        };
        if (auto it = escapes.find(name); it != escapes.end())
            return std::u32string(it->second);
        fail("Undefined control sequence in \\" + std::string(command) + ": \\" + std::string(name));
    }

    // Loops because spaces, comments and the ends of expansions can follow one another in any
    // order. On return the input stands at a token's first byte or at the end of the formula.
    void skip_space_and_comments()
    {
        while (!at_end()) {
            const std::string_view text = input().text;
            std::size_t& pos = input().pos;
            const char c = text[pos];
            if (is_space(c)) {
                ++pos;
            } else if (c == '%') {
                // Stops before the newline, which the next round skips as a space. The comment
                // also ends with its input, so a '%' in a macro body does not swallow text after
                // the macro.
                while (pos < text.size() && text[pos] != '\n')
                    ++pos;
            } else {
                return;
            }
        }
    }

    Token read()
    {
        skip_space_and_comments();
        Token token;
        // Taken after the skipping above, which may have popped inputs, so that the index and
        // offset name the place where the token itself starts.
        token.input = inputs_.size() - 1;
        token.offset = input().pos;
        if (at_end())
            return token;
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        const char c = text[pos];
        switch (c) {
        case '{':
            token.kind = TokenKind::Open;
            ++pos;
            return token;
        case '}':
            token.kind = TokenKind::Close;
            ++pos;
            return token;
        case '^':
            token.kind = TokenKind::Sup;
            ++pos;
            return token;
        case '_':
            token.kind = TokenKind::Sub;
            ++pos;
            return token;
        case '&':
            token.kind = TokenKind::Align;
            ++pos;
            return token;
        case '\'':
            token.kind = TokenKind::Prime;
            ++pos;
            return token;
        case '#': fail("Macro parameter character '#' outside a definition");
        case '\\': return read_command();
        default: break;
        }
        const std::size_t start = pos;
        token.kind = TokenKind::Char;
        token.ch = decode_utf8(text, pos);
        token.text = text.substr(start, pos - start);
        return token;
    }

    // Reads the backslash and then either a run of letters or one other character. Spaces after
    // the name are left for the next read, so that a raw reader such as read_verbatim still sees
    // them.
    Token read_command()
    {
        const std::string_view text = input().text;
        std::size_t& pos = input().pos;
        Token token;
        token.kind = TokenKind::Command;
        token.input = inputs_.size() - 1;
        token.offset = pos;
        ++pos;
        if (pos >= text.size())
            fail("Incomplete control sequence at the end of the formula");
        const std::size_t start = pos;
        if (is_letter(text[pos])) {
            while (pos < text.size() && is_letter(text[pos]))
                ++pos;
        } else {
            decode_utf8(text, pos);
        }
        token.text = text.substr(start, pos - start);
        return token;
    }

    // The last entry is read first. A push or pop can invalidate references into the vector, so
    // pos references have to be taken anew after one.
    std::vector<Input> inputs_;
    // A deque keeps its elements in place as it grows; in a vector, short strings would move
    // together with their characters and leave the views dangling. Finished expansions stay
    // stored, because a token read from one may still be in use.
    std::deque<std::string> storage_; // macro expansions; token texts point into them
    std::optional<Token> peeked_;
    int expansions_ = 0;
    std::size_t expanded_bytes_ = 0;
};

std::string command_text(std::string_view name)
{
    return "\\" + std::string(name);
}

bool is_line_break(const Token& token)
{
    return token.kind == TokenKind::Command && (token.text == "\\" || token.text == "cr" || token.text == "newline");
}

} // namespace

// Splits a length into number and unit and returns it in em, or unchanged and with mu set when the
// unit is mu: 2cm gives 2 * 2.845 = 5.69. Failures are thrown as ParseError, so callers have to
// run inside parse_formula to get a message.
float parse_dimension_text(std::string_view raw, std::string_view command, bool& mu)
{
    float value = 0;
    const char* first = raw.data();
    const char* last = raw.data() + raw.size();
    // Stops at the first character that cannot belong to the number, and ptr then marks the unit.
    // The e in 1em is not taken for an exponent, as no digit follows it.
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec != std::errc())
        fail("Invalid length in " + command_text(command) + ": " + std::string(raw));
    const std::string_view unit(ptr, static_cast<std::size_t>(last - ptr));
    static const std::unordered_map<std::string_view, float> em_per_unit = {
        {"em", 1.0F},
        {"ex", 0.431F},
        {"pt", 0.1F},
        {"px", 0.1F},
        {"bp", 0.1004F},
        {"pc", 1.2F},
        {"mm", 0.2845F},
        {"cm", 2.845F},
        {"in", 7.227F},
        {"dd", 0.107F},
        {"cc", 1.284F},
        {"sp", 0.1F / 65536.0F},
    };
    // Lengths beyond any page would only make unusable images.
    if (!std::isfinite(value) || std::abs(value) > max_length)
        fail("Length out of range in " + command_text(command) + ": " + std::string(raw));
    mu = unit == "mu";
    if (mu)
        return value;
    if (auto it = em_per_unit.find(unit); it != em_per_unit.end())
        return value * it->second;
    fail("Invalid unit in " + command_text(command) + ": " + std::string(raw));
}

namespace {

// The limits are the user's to read, in the program's words.
std::string too_deep()
{
    return "公式过大，无法排版：嵌套超过 " + std::to_string(max_nesting) + " 层";
}

// Where a list stops: at a closing brace, \right, \end or the formula's end,
// and in table cells also at '&' and line breaks.
enum class Stop { Group, Cell };

// The overrides are what command handlers call; those that handle a command are entered after its
// token has been consumed. Lists stop in front of the token that ends them, so it is the caller
// who checks and consumes it.
class Parser final : public CommandParser {
public:
    // Depth and node count start above zero for math nested inside text, so that an inner parser
    // works within the outer one's limits.
    explicit Parser(std::string_view source, int depth = 0, std::size_t nodes = 0)
        : lexer_(source),
          depth_(depth),
          nodes_(nodes)
    {
        if (depth_ > max_nesting)
            fail(too_deep());
    }

    NodeList parse()
    {
        // Stop::Cell makes the top level stop at '&' and at line breaks: the first is an error
        // here, the second starts a new line.
        NodeList list = parse_list(Stop::Cell);
        Token token = lexer_.peek();
        if (is_line_break(token)) {
            // Line breaks outside an environment stack centred lines.
            ArrayNode lines;
            lines.kind = ArrayKind::Gathered;
            lines.rows.push_back({std::move(list)});
            lines.hline_before.push_back(false);
            while (is_line_break(lexer_.peek())) {
                lexer_.next();
                parse_optional_row_gap();
                lines.rows.push_back({parse_list(Stop::Cell)});
                lines.hline_before.push_back(false);
            }
            lines.hline_before.push_back(false);
            if (lines.rows.back().front().empty())
                lines.rows.pop_back();
            // The list was moved from, and the content of a moved-from vector is unspecified, so
            // it is cleared before reuse.
            list.clear();
            list.push_back(Node{std::move(lines)});
            token = lexer_.peek();
        }
        if (token.kind == TokenKind::Close)
            fail("Unbalanced braces: unexpected '}'");
        if (token.kind == TokenKind::Align)
            fail("Misplaced alignment tab '&' outside an environment");
        if (token.kind == TokenKind::Command)
            fail(command_text(token.text) + " without matching "
                + (token.text == "end" ? std::string("\\begin") : std::string("\\left")));
        return list;
    }

private:
    // Raises depth_ for the length of a scope. A recursive path needs one of these, or deeply
    // nested input could exhaust the call stack before a message is given.
    struct DepthGuard {
        explicit DepthGuard(Parser& p) : parser(p)
        {
            if (++parser.depth_ > max_nesting)
                fail(too_deep());
        }
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // Bounds the size of the tree. It runs for nuclei, primes and script nodes; what a command
    // builds inside itself, such as the letters of a logo, is not counted apart.
    void count_node()
    {
        if (++nodes_ > max_nodes)
            fail("公式过大，无法排版：元素超过 " + std::to_string(max_nodes) + " 个");
    }

    // \right, \middle and \end stop either kind of list, and the caller decides whether they fit
    // there. '&' and line breaks stop just a cell; with Stop::Group they are passed on to the atom
    // parser.
    static bool ends_list(const Token& token, Stop stop)
    {
        switch (token.kind) {
        case TokenKind::End:
        case TokenKind::Close: return true;
        case TokenKind::Align: return stop == Stop::Cell;
        case TokenKind::Command:
            if (token.text == "right" || token.text == "middle" || token.text == "end")
                return true;
            return stop == Stop::Cell && is_line_break(token);
        default: return false;
        }
    }

    // A list up to its end; handles the infix \over, \atop and \choose.
    NodeList parse_list(Stop stop)
    {
        DepthGuard guard(*this);
        NodeList list;
        // Set once an infix command has been seen; from then on, list collects the denominator. In
        // {a+b \over c} the numerator is a+b and the denominator is c.
        std::optional<NodeList> numerator;
        FractionNode infix;
        // A switch made through set_variant lasts to the end of the enclosing list, so the variant
        // is saved here and put back after the loop.
        const MathVariant saved_variant = variant_;
        while (!ends_list(lexer_.peek(), stop)) {
            const Token token = lexer_.peek();
            if (token.kind == TokenKind::Command
                && (token.text == "over" || token.text == "atop" || token.text == "choose" || token.text == "brack"
                    || token.text == "brace" || token.text == "above")) {
                lexer_.next();
                // A second infix in the same list leaves the grouping open, so braces have to
                // settle it, as in {a \over b} \over c.
                if (numerator)
                    fail("Ambiguous use of " + command_text(token.text));
                numerator = std::move(list);
                list.clear();
                infix = FractionNode{};
                infix.has_rule = token.text == "over";
                if (token.text == "choose") {
                    infix.left = '(';
                    infix.right = ')';
                } else if (token.text == "brack") {
                    infix.left = '[';
                    infix.right = ']';
                } else if (token.text == "brace") {
                    infix.left = '{';
                    infix.right = '}';
                } else if (token.text == "above") {
                    bool mu = false;
                    infix.rule_thickness = parse_bare_dimension("above", mu);
                    infix.has_rule = true;
                }
                continue;
            }
            parse_atom_into(list);
        }
        variant_ = saved_variant;
        if (!numerator)
            return list;
        infix.numerator = std::move(*numerator);
        infix.denominator = std::move(list);
        // The fraction replaces the whole list, because an infix takes in what stands before and
        // after it up to the list's ends.
        NodeList result;
        result.push_back(Node{std::move(infix)});
        return result;
    }

    NodeList parse_group_body()
    {
        NodeList body = parse_list(Stop::Group);
        expect_close();
        return body;
    }

    void expect_close()
    {
        const Token token = lexer_.next();
        if (token.kind == TokenKind::Close)
            return;
        if (token.kind == TokenKind::End)
            fail("Unbalanced braces: missing '}'");
        if (token.kind == TokenKind::Align)
            fail("Misplaced alignment tab '&' inside a group");
        if (is_line_break(token))
            fail("Line break " + command_text(token.text) + " inside a group");
        fail(command_text(token.text) + " without matching "
            + (token.text == "end" ? std::string("\\begin") : std::string("\\left")) + " in this group");
    }

    // One atom plus any scripts and primes that follow it.
    void parse_atom_into(NodeList& list)
    {
        // Without a node there is nothing to attach scripts to; a '^' that comes next is then read
        // as a nucleus of its own with an empty base.
        std::optional<Node> atom = parse_nucleus(list);
        if (!atom)
            return;
        parse_scripts(std::move(*atom), list);
    }

    // Collects scripts in either order until some other token comes, so x_1^2 and x^2_1 give the
    // same node. The base is held back until then, because \limits may still change it, even after
    // a script.
    void parse_scripts(Node base, NodeList& list)
    {
        std::optional<NodeList> sup;
        std::optional<NodeList> sub;
        bool any = false;
        for (;;) {
            const Token token = lexer_.peek();
            if (token.kind == TokenKind::Prime) {
                if (sup)
                    fail("Double superscript");
                NodeList primes;
                while (lexer_.peek().kind == TokenKind::Prime) {
                    lexer_.next();
                    count_node();
                    primes.push_back(Node{CharNode{0x2032, AtomClass::Ord}});
                }
                // With a superscript after them, primes join it: f'^2 gets one superscript that
                // holds the prime and the 2. The reverse order, x^2', is refused above as a double
                // superscript.
                if (lexer_.peek().kind == TokenKind::Sup) {
                    lexer_.next();
                    NodeList more = parse_argument("^");
                    append(primes, std::move(more));
                    sup = std::move(primes);
                    any = true;
                    continue;
                }
                // The font's prime is drawn raised already: set it beside the base.
                GroupNode primed;
                primed.body.push_back(std::move(base));
                append(primed.body, std::move(primes));
                // From here on the base is a group, so the subscript in f'_1 attaches to f and its
                // prime together, and a later \limits no longer finds an operator.
                base = Node{std::move(primed)};
            } else if (token.kind == TokenKind::Sup) {
                lexer_.next();
                if (sup)
                    fail("Double superscript");
                sup = parse_argument("^");
                any = true;
            } else if (token.kind == TokenKind::Sub) {
                lexer_.next();
                if (sub)
                    fail("Double subscript");
                sub = parse_argument("_");
                any = true;
            } else if (token.kind == TokenKind::Command && (token.text == "limits" || token.text == "nolimits")) {
                lexer_.next();
                auto* op = std::get_if<OperatorNode>(&base.value);
                if (!op)
                    fail("Limit controls must follow a math operator");
                op->limits = token.text == "limits" ? Limits::Above : Limits::Beside;
            } else {
                break;
            }
        }
        // Primes set beside the base do not count as scripts, so a plain f' is pushed as its
        // group, without a ScriptsNode around it.
        if (!any) {
            list.push_back(std::move(base));
            return;
        }
        ScriptsNode scripts;
        scripts.base.push_back(std::move(base));
        scripts.sup = std::move(sup);
        scripts.sub = std::move(sub);
        count_node();
        list.push_back(Node{std::move(scripts)});
    }

    // An argument: a braced group or a single token.
    NodeList parse_argument(std::string_view command) override
    {
        const Token token = lexer_.peek();
        switch (token.kind) {
        case TokenKind::Open: lexer_.next(); return parse_group_body();
        case TokenKind::End:
        case TokenKind::Close:
        case TokenKind::Align:
        case TokenKind::Sup:
        case TokenKind::Sub:
            fail("Missing argument for " + std::string(command.size() == 1 ? command : command_text(command)));
        default: break;
        }
        if (token.kind == TokenKind::Command && ends_list(token, Stop::Group))
            fail("Missing argument for " + command_text(command));
        // Chains such as \frac\frac\frac recurse through here without braces and so do not pass
        // the guard in parse_list.
        DepthGuard guard(*this);
        NodeList list;
        // A command used as the argument reads its own arguments, so x^\frac12 works. Of a macro
        // that expands to ab, just the a is taken, and b stays in the input.
        if (auto node = parse_nucleus(list))
            list.push_back(std::move(*node));
        return list;
    }

    std::optional<NodeList> parse_optional_argument() override
    {
        const Token token = lexer_.peek();
        if (token.kind != TokenKind::Char || token.ch != '[')
            return std::nullopt;
        lexer_.next();
        DepthGuard guard(*this);
        NodeList list;
        for (;;) {
            const Token t = lexer_.peek();
            // A ']' inside braces is consumed with its group, so [{]}] holds one bracket and ends
            // at the last character.
            if (t.kind == TokenKind::Char && t.ch == ']') {
                lexer_.next();
                return list;
            }
            if (ends_list(t, Stop::Group))
                fail("Missing ']' to close an optional argument");
            parse_atom_into(list);
        }
    }

    // Raw text of a braced argument: environment names, colours, lengths.
    std::string parse_raw_argument(std::string_view command) override
    {
        // After next() no token is peeked, so the raw reader starts right behind the brace. Spaces
        // and non-ASCII characters are then dropped, so { 2 em } gives 2em.
        if (lexer_.next().kind != TokenKind::Open)
            fail("Missing argument for " + command_text(command));
        std::string out;
        for (char32_t c : lexer_.read_braced_text(command)) {
            if (c < 0x80 && c != ' ')
                out += static_cast<char>(c);
        }
        return out;
    }

    // A single character may stand without braces. Braced text may contain math_shift marks, which
    // text() uses to split it.
    std::u32string parse_text_argument(std::string_view command) override
    {
        const Token token = lexer_.next();
        if (token.kind == TokenKind::Open)
            return lexer_.read_braced_text(command);
        if (token.kind == TokenKind::Char)
            return std::u32string(1, token.ch);
        fail("Missing argument for " + command_text(command));
    }

    std::string read_raw_argument(std::string_view command) override
    {
        return lexer_.read_raw_argument(command_text(command));
    }

    std::optional<std::string> read_raw_optional() override { return lexer_.read_raw_optional(); }

    std::u32string read_verbatim() override { return lexer_.read_verbatim(); }

    bool take_star() override
    {
        const Token token = lexer_.peek();
        if (token.kind != TokenKind::Char || token.ch != '*')
            return false;
        lexer_.next();
        return true;
    }

    // Not undone here: parse_list restores the old variant when the enclosing list ends.
    void set_variant(MathVariant variant) override { variant_ = variant; }

    std::optional<Node> parse_nucleus(NodeList& list)
    {
        Token token = lexer_.next();
        // Macros expand in place; loop rather than recurse, so a macro that
        // expands to itself ends in the expansion limit, not the stack's.
        while (token.kind == TokenKind::Command && expand_macro(token.text)) {
            // A macro that leaves nothing before the end of a list gives no node. The token that
            // ends the list is just peeked, so the caller's loop still sees it.
            if (ends_list(lexer_.peek(), Stop::Group) || lexer_.peek().kind == TokenKind::Align)
                return std::nullopt;
            token = lexer_.next();
        }
        // Counted after expansion, so a macro that yields nothing costs no node; the lexer's
        // expansion limits bound those.
        count_node();
        switch (token.kind) {
        case TokenKind::Open: return Node{GroupNode{parse_group_body(), AtomClass::Ord}};
        case TokenKind::Char: return char_node(token.ch);
        case TokenKind::Command: return parse_command(token.text, list);
        case TokenKind::Sup:
        case TokenKind::Sub:
        case TokenKind::Prime: {
            // A script with no base attaches to an empty one.
            ScriptsNode scripts;
            if (token.kind == TokenKind::Sup)
                scripts.sup = parse_argument("^");
            else if (token.kind == TokenKind::Sub)
                scripts.sub = parse_argument("_");
            else
                scripts.sup = NodeList{Node{CharNode{0x2032, AtomClass::Ord}}};
            return Node{std::move(scripts)};
        }
        default: fail("Unexpected end of formula");
        }
    }

    Node char_node(char32_t c)
    {
        if (c == '~')
            return Node{SpaceNode{0.333F, false}};
        // TeX math sets '-' as a minus sign and '*' as a centred asterisk. They are replaced
        // first, so that class and variant are looked up for the final symbol.
        if (c == '-')
            c = 0x2212;
        if (c == '*')
            c = 0x2217;
        // The class is looked up from the plain character, before apply_variant can replace it
        // with a styled code point.
        const AtomClass atom = class_of_char(c);
        return Node{CharNode{apply_variant(c, variant_), atom}};
    }

    std::optional<Node> parse_command(std::string_view name, NodeList& list)
    {
        // The order decides what a name means. User macros come first, in parse_nucleus, then the
        // command table, operators, accents, composites and plain symbols, so a name in the table
        // hides the same name further down.
        if (auto it = command_table().find(name); it != command_table().end())
            return it->second(*this, name, list);
        if (auto op = find_big_operator(name))
            return Node{OperatorNode{op->codepoint, {}, op->limits, Limits::Default}};
        if (auto named = find_named_operator(name))
            return operator_from_text(std::u32string(named->text.begin(), named->text.end()), named->limits);
        if (auto accent = find_accent(name)) {
            NodeList body = parse_argument(name);
            return Node{AccentNode{accent->codepoint, accent->stretchy, accent->under, std::move(body)}};
        }
        if (auto composite = find_composite_relation(name)) {
            GroupNode g;
            g.atom = AtomClass::Rel;
            // The parts are Ord inside a Rel group, so a relation's spacing applies to the whole
            // and not between its parts.
            for (char32_t c : *composite)
                g.body.push_back(Node{CharNode{c, AtomClass::Ord}});
            return Node{std::move(g)};
        }
        // Handled before the symbol table, because the glyph depends on the next token. That token
        // is just peeked and stays in the input.
        if (name == "dots")
            return Node{CharNode{dots_before(lexer_.peek()), AtomClass::Inner}};
        if (auto symbol = find_symbol(name)) {
            // Letter variants reach the range from U+0391 to U+03F6; other symbols keep their code
            // point whatever variant is in force.
            const bool greek = (symbol->codepoint >= 0x391 && symbol->codepoint <= 0x3F6);
            const char32_t c = greek ? apply_variant(symbol->codepoint, variant_) : symbol->codepoint;
            return Node{CharNode{c, symbol->atom}};
        }
        fail("Undefined control sequence: " + command_text(name));
    }

    // amsmath's \dots looks at what follows: centred (\cdots) before a
    // binary operator, a relation or a big operator, as in x_1 + \dots + x_n;
    // on the baseline (\ldots) otherwise, as in x_1, \dots, x_n.
    static char32_t dots_before(const Token& next)
    {
        constexpr char32_t low = 0x2026;
        constexpr char32_t centred = 0x22EF;
        const auto joins = [](AtomClass atom) { return atom == AtomClass::Bin || atom == AtomClass::Rel; };
        if (next.kind == TokenKind::Char)
            return joins(class_of_char(next.ch)) ? centred : low;
        if (next.kind != TokenKind::Command)
            return low;
        const auto symbol = find_symbol(next.text);
        // \not has no class of its own to look up, so names that start with it, \notin included,
        // are taken as relations.
        const bool joining = (symbol && joins(symbol->atom)) || find_big_operator(next.text)
            || find_composite_relation(next.text) || next.text.starts_with("not");
        return joining ? centred : low;
    }

    // A thin space U+2009 in the name becomes a space of 3 mu instead of a character. The limits
    // flag sets just the default; a \limits or \nolimits after the operator is stored apart, by
    // parse_scripts.
    Node operator_from_text(const std::u32string& text, bool limits)
    {
        OperatorNode op;
        op.default_limits = limits;
        for (char32_t c : text) {
            if (c == 0x2009)
                op.name.push_back(Node{SpaceNode{3, true}});
            else
                op.name.push_back(Node{CharNode{c, AtomClass::Ord}});
        }
        return Node{std::move(op)};
    }

    float parse_dimension(std::string_view command, bool& mu) override
    {
        const std::string raw = parse_raw_argument(command);
        return parse_dimension_text(raw, command, mu);
    }

    // Commands in the form \kern1em without braces are read as one word.
    float parse_bare_dimension(std::string_view command, bool& mu)
    {
        if (lexer_.peek().kind == TokenKind::Open)
            return parse_dimension(command, mu);
        std::string raw;
        // Collects single tokens, so spaces inside the length vanish and 1 em reads as 1em.
        // Stopping after two letters leaves the x of \kern1emx in the input.
        while (raw.size() < 32) {
            const Token t = lexer_.peek();
            if (t.kind != TokenKind::Char
                || !(std::isalnum(static_cast<unsigned char>(t.ch)) || t.ch == '.' || t.ch == '-' || t.ch == '+'))
                break;
            raw += static_cast<char>(t.ch);
            lexer_.next();
            if (raw.size() >= 2 && std::isalpha(static_cast<unsigned char>(raw.back()))
                && std::isalpha(static_cast<unsigned char>(raw[raw.size() - 2])))
                break; // a two-letter unit ends the length
        }
        return parse_dimension_text(raw, command, mu);
    }

    char32_t parse_delimiter(std::string_view command)
    {
        // A command is looked up by its name and a character by its bytes, and both \| and | have
        // the text "|". The flag passed to find_delimiter keeps them apart.
        const Token token = lexer_.next();
        std::optional<char32_t> delimiter;
        if (token.kind == TokenKind::Char)
            delimiter = find_delimiter(token.text, false);
        else if (token.kind == TokenKind::Command)
            delimiter = find_delimiter(token.text, true);
        if (!delimiter) {
            if (token.kind == TokenKind::End)
                fail("Missing delimiter after " + command_text(command));
            const std::string shown = token.kind == TokenKind::Command ? command_text(token.text)
                : token.kind == TokenKind::Char                        ? std::string(token.text)
                : token.kind == TokenKind::Open                        ? std::string("{")
                                                                       : std::string("}");
            fail("Invalid delimiter after " + command_text(command) + ": " + shown);
        }
        return *delimiter;
    }

    // Entered after \left. There is one delimiter more than there are parts: \left( a \middle| b
    // \right) gives three delimiters and two parts. Each part is a list of its own, so an \over or
    // a change of variant in it ends at the next \middle or \right.
    Node parse_left_right() override
    {
        DelimitedNode node;
        node.delimiters.push_back(parse_delimiter("left"));
        for (;;) {
            node.parts.push_back(parse_list(Stop::Group));
            const Token token = lexer_.next();
            if (token.kind == TokenKind::Command && token.text == "middle") {
                node.delimiters.push_back(parse_delimiter("middle"));
                continue;
            }
            if (token.kind == TokenKind::Command && token.text == "right") {
                node.delimiters.push_back(parse_delimiter("right"));
                return Node{std::move(node)};
            }
            if (token.kind == TokenKind::Close)
                fail("Unbalanced braces: unexpected '}' before \\right");
            fail("Missing \\right to close \\left");
        }
    }

    // Entered after \begin. The name settles delimiters, kind and column rules; parse_rows then
    // reads the cells up to the matching \end and consumes it.
    Node parse_environment() override
    {
        const std::string name = parse_raw_argument("begin");
        ArrayNode array;
        std::string spec;
        if (name == "matrix" || name == "matrix*" || name == "smallmatrix") {
            array.small = name == "smallmatrix";
        } else if (name == "pmatrix" || name == "pmatrix*") {
            array.left = '(';
            array.right = ')';
        } else if (name == "bmatrix" || name == "bmatrix*") {
            array.left = '[';
            array.right = ']';
        } else if (name == "Bmatrix" || name == "Bmatrix*") {
            array.left = '{';
            array.right = '}';
        } else if (name == "vmatrix" || name == "vmatrix*") {
            array.left = 0x2223;
            array.right = 0x2223;
        } else if (name == "Vmatrix" || name == "Vmatrix*") {
            array.left = 0x2225;
            array.right = 0x2225;
        } else if (name == "cases" || name == "dcases") {
            array.kind = ArrayKind::Cases;
            array.left = '{';
            spec = "ll";
        } else if (name == "rcases" || name == "drcases") {
            array.kind = ArrayKind::Cases;
            array.right = '}';
            spec = "ll";
        } else if (name == "aligned" || name == "align" || name == "align*" || name == "alignedat" || name == "alignat"
            || name == "alignat*" || name == "split" || name == "eqnarray" || name == "eqnarray*") {
            array.kind = ArrayKind::Aligned;
            // The letters "at" occur in alignat, alignat* and alignedat but not in align or
            // aligned. The argument of those three has to be consumed, or it would land in the
            // first cell.
            if (name.starts_with("align") && name.find("at") != std::string::npos)
                parse_raw_argument("begin"); // the column-pair count
        } else if (name == "gathered" || name == "gather" || name == "gather*" || name == "equation"
            || name == "equation*") {
            array.kind = ArrayKind::Gathered;
        } else if (name == "array" || name == "darray" || name == "subarray") {
            array.kind = name == "subarray" ? ArrayKind::Substack : ArrayKind::Array;
            spec = parse_raw_argument("begin");
        } else {
            fail("Unknown environment: " + name);
        }
        // Matrices and the aligned and gathered kinds have no spec, so their align stays empty and
        // parse_rows sets no limit on columns. The spec "ll" holds the cases kinds to two.
        if (!spec.empty())
            read_column_spec(spec, array);
        if (array.kind == ArrayKind::Cases)
            array.default_align = 'l';
        array.display_cells = name == "darray" || name == "dcases" || name == "drcases";
        // Just the starred matrices take [l], [c] or [r]; in a plain matrix a '[' belongs to the
        // first cell.
        if (name.ends_with("matrix*")) {
            if (auto align = lexer_.read_raw_optional()) {
                if (*align != "l" && *align != "c" && *align != "r")
                    fail("Invalid column alignment in \\begin{" + name + "}: " + *align);
                array.default_align = (*align)[0];
            }
        }
        parse_rows(array, name, false);
        return Node{std::move(array)};
    }

    // A rule is stored as the number of columns to its left: |c|cc| gives align "ccc" and vlines
    // 0, 1 and 3, and a doubled bar stores the same number twice. ':' and spaces are skipped.
    static void read_column_spec(const std::string& spec, ArrayNode& array)
    {
        for (char c : spec) {
            if (c == 'l' || c == 'c' || c == 'r')
                array.align += c;
            else if (c == '|')
                array.vlines.push_back(static_cast<int>(array.align.size()));
            else if (c != ':' && c != ' ')
                fail(std::string("Invalid column alignment: ") + c);
        }
        if (array.align.empty())
            fail("Empty column alignment");
    }

    // Rows up to \\end{name}, or up to the closing brace when `braced`.
    void parse_rows(ArrayNode& array, const std::string& name, bool braced)
    {
        DepthGuard guard(*this);
        std::vector<NodeList> row;
        array.hline_before.push_back(take_hlines());
        for (;;) {
            // An empty cell is pushed like any other, so a & & b keeps its three columns.
            NodeList cell = parse_list(Stop::Cell);
            row.push_back(std::move(cell));
            const Token token = lexer_.next();
            if (token.kind == TokenKind::Align)
                continue;
            if (is_line_break(token)) {
                parse_optional_row_gap();
                array.rows.push_back(std::move(row));
                row.clear();
                array.hline_before.push_back(take_hlines());
                continue;
            }
            if (braced && token.kind == TokenKind::Close)
                break;
            if (!braced && token.kind == TokenKind::Command && token.text == "end") {
                const std::string end_name = parse_raw_argument("end");
                if (end_name != name)
                    fail(std::string("\\begin{").append(name).append("} ended by \\end{").append(end_name).append("}"));
                break;
            }
            if (token.kind == TokenKind::End)
                fail(braced ? std::string("Unbalanced braces: missing '}'") : "Missing \\end{" + name + "}");
            if (token.kind == TokenKind::Close)
                fail("Unbalanced braces: unexpected '}' inside \\begin{" + name + "}");
            fail(command_text(token.text)
                + (token.text == "end" ? " without matching \\begin" : " without matching \\left") + " inside "
                + (braced ? std::string("\\substack") : "\\begin{" + name + "}"));
        }
        // A trailing \\ leaves an empty last row, which TeX drops.
        const bool empty_row = row.size() == 1 && row.front().empty();
        if (!empty_row || array.rows.empty()) {
            array.rows.push_back(std::move(row));
            array.hline_before.push_back(false);
        }
        // align has one letter per column, so a longer row has cells without an alignment. An '&'
        // inside \substack is also caught here, since its align is a single c.
        if (array.kind == ArrayKind::Array || array.kind == ArrayKind::Cases || array.kind == ArrayKind::Substack) {
            for (const auto& r : array.rows)
                if (!array.align.empty() && r.size() > array.align.size())
                    fail("Too many columns in \\begin{" + name + "}");
        }
    }

    // The gap is read over without being stored. A '[' meant as the first character of the next
    // row therefore needs braces, as in {[}.
    void parse_optional_row_gap()
    {
        const Token token = lexer_.peek();
        if (token.kind == TokenKind::Char && token.ch == '[') {
            while (lexer_.peek().kind != TokenKind::End) {
                const Token t = lexer_.next();
                if (t.kind == TokenKind::Char && t.ch == ']')
                    return;
            }
            fail("Missing ']' after \\\\[");
        }
    }

    // Any number of rule commands in a row counts as one, and \hdashline is treated like \hline.
    bool take_hlines()
    {
        bool any = false;
        for (;;) {
            const Token token = lexer_.peek();
            if (token.kind != TokenKind::Command || (token.text != "hline" && token.text != "hdashline"))
                return any;
            lexer_.next();
            any = true;
        }
    }

    // Unlike set_variant, this holds for one argument and is undone here. Saving the old value
    // lets nested calls return to the outer variant and not to the normal one.
    NodeList parse_with_variant(std::string_view command, MathVariant variant) override
    {
        const MathVariant saved = variant_;
        variant_ = variant;
        NodeList body = parse_argument(command);
        variant_ = saved;
        return body;
    }

    // Serves a family of commands told apart by their names: the ending binom drops the rule and
    // adds parentheses, and a leading d or t fixes the style, so \dbinom gets both.
    Node fraction(std::string_view name) override
    {
        FractionNode f;
        f.numerator = parse_argument(name);
        f.denominator = parse_argument(name);
        if (name.ends_with("binom")) {
            f.has_rule = false;
            f.left = '(';
            f.right = ')';
        }
        if (name.starts_with("d"))
            f.level = Level::Display;
        else if (name.starts_with("t"))
            f.level = Level::Text;
        f.continued = name == "cfrac";
        return Node{std::move(f)};
    }

    // The last letter gives the class: \bigl is Open, \bigr is Close, \bigm is Rel and plain \big
    // is Ord. What is left has to be a key of sizes; at() would otherwise throw std::out_of_range,
    // which parse_formula does not catch, so names bound to this method must fit the pattern.
    Node sized_delimiter(std::string_view name) override
    {
        static const std::unordered_map<std::string_view, float> sizes = {
            {"big", 1.2F}, {"Big", 1.8F}, {"bigg", 2.4F}, {"Bigg", 3.0F}};
        std::string_view base = name;
        AtomClass atom = AtomClass::Ord;
        if (base.ends_with("l")) {
            atom = AtomClass::Open;
            base.remove_suffix(1);
        } else if (base.ends_with("r")) {
            atom = AtomClass::Close;
            base.remove_suffix(1);
        } else if (base.ends_with("m")) {
            atom = AtomClass::Rel;
            base.remove_suffix(1);
        }
        return Node{SizedDelimiterNode{parse_delimiter(name), sizes.at(base), atom}};
    }

    // Text, with any $…$ pieces in it set as math.
    Node text(std::string_view name, MathVariant variant) override
    {
        const std::u32string raw = parse_text_argument(name);
        if (raw.find(math_shift) == std::u32string::npos)
            return Node{TextNode{raw, variant}};
        GroupNode g;
        bool math = false;
        std::size_t start = 0;
        // Runs one step past the end so that the last piece is flushed like the others. In "if $x$
        // then" the pieces are "if ", "x" and " then".
        for (std::size_t i = 0; i <= raw.size(); ++i) {
            if (i < raw.size() && raw[i] != math_shift)
                continue;
            const std::u32string piece = raw.substr(start, i - start);
            if (math)
                g.body.push_back(Node{GroupNode{parse_math_in_text(piece)}});
            else if (!piece.empty())
                g.body.push_back(Node{TextNode{piece, variant}});
            math = !math;
            start = i + 1;
        }
        // The flag flips at each mark and once more at the end, so balanced text finishes with
        // true: two marks make three flips.
        if (!math)
            fail("Unbalanced $ in " + command_text(name));
        return Node{std::move(g)};
    }

    NodeList parse_math_in_text(const std::u32string& piece)
    {
        std::string utf8;
        for (char32_t c : piece)
            append_utf8(utf8, c);
        // utf8 has to outlive the inner parser, whose tokens are views into it. Passing the count
        // in and taking it back below makes the node limit hold for the whole formula, however
        // many math pieces its text has.
        Parser inner(utf8, depth_ + 1, nodes_);
        NodeList list = inner.parse();
        nodes_ = inner.nodes_;
        return list;
    }

    Node stack(std::string_view name) override
    {
        StackNode s;
        // The script comes first in the source and the base second: \overset{a}{b} puts a over b.
        NodeList first = parse_argument(name);
        s.base = parse_argument(name);
        if (name == "underset")
            s.under = std::move(first);
        else
            s.over = std::move(first);
        s.atom = name == "stackrel" ? AtomClass::Rel : AtomClass::Ord;
        // A single character passes its class on, so \overset{?}{=} is still a relation. Longer
        // bases count as Ord, and \stackrel is Rel whatever its base.
        if (s.base.size() == 1) {
            if (const auto* c = std::get_if<CharNode>(&s.base.front().value))
                s.atom = name == "stackrel" ? AtomClass::Rel : c->atom;
        }
        return Node{std::move(s)};
    }

    Node extensible_arrow(std::string_view name) override
    {
        // The lookup with at() throws for a name that is not a key, so a command bound to this
        // method needs an entry here.
        static const std::unordered_map<std::string_view, char32_t> arrows = {{"xrightarrow", 0x2192},
            {"xleftarrow", 0x2190}, {"xRightarrow", 0x21D2}, {"xLeftarrow", 0x21D0}, {"xleftrightarrow", 0x2194},
            {"xLeftrightarrow", 0x21D4}, {"xmapsto", 0x21A6}, {"xhookrightarrow", 0x21AA}, {"xhookleftarrow", 0x21A9},
            {"xrightharpoonup", 0x21C0}, {"xrightharpoondown", 0x21C1}, {"xleftharpoonup", 0x21BC},
            {"xleftharpoondown", 0x21BD}, {"xrightleftharpoons", 0x21CC}, {"xleftrightharpoons", 0x21CB},
            {"xtwoheadrightarrow", 0x21A0}, {"xtwoheadleftarrow", 0x219E}, {"xlongequal", '='}, {"xtofrom", 0x21C4},
            {"xrightleftarrows", 0x21C4}};
        StackNode s;
        s.arrow = arrows.at(name);
        s.atom = AtomClass::Rel;
        // The optional part comes first in the source but goes below: \xrightarrow[b]{a} has a
        // over the arrow and b under it.
        s.under = parse_optional_argument();
        s.over = parse_argument(name);
        return Node{std::move(s)};
    }

    Node named_operator(std::string_view name) override
    {
        bool limits = false;
        // The star asks for limits above and below, as in \operatorname*{argmax}. It has to be
        // taken first, or it would be read as the argument itself.
        if (lexer_.peek().kind == TokenKind::Char && lexer_.peek().ch == '*') {
            lexer_.next();
            limits = true;
        }
        OperatorNode op;
        op.name = parse_with_variant(name, MathVariant::Roman);
        op.default_limits = limits || name == "operatornamewithlimits";
        return Node{std::move(op)};
    }

    Node spaced_arrow(char32_t arrow) override
    {
        GroupNode g;
        g.atom = AtomClass::Rel;
        g.body.push_back(Node{SpaceNode{5, true}});
        g.body.push_back(Node{CharNode{arrow, AtomClass::Rel}});
        g.body.push_back(Node{SpaceNode{5, true}});
        return Node{std::move(g)};
    }

    // The letters do not pass through apply_variant, so they keep their plain code points whatever
    // variant is in force.
    NodeList roman(std::u32string_view text)
    {
        NodeList list;
        for (char32_t c : text)
            list.push_back(Node{CharNode{c, AtomClass::Ord}});
        return list;
    }

    // \pmod n becomes 8 mu of space, "(", the word mod, 6 mu, n and ")". \mod starts with 18 mu
    // and has no parentheses, and \pod leaves out the word. \bmod is a binary operator and reads
    // no argument.
    Node modulo(std::string_view name) override
    {
        GroupNode g;
        if (name == "bmod") {
            g.atom = AtomClass::Bin;
            g.body = roman(U"mod");
            return Node{std::move(g)};
        }
        g.body.push_back(Node{SpaceNode{name == "mod" ? 18.0F : 8.0F, true}});
        if (name != "mod")
            g.body.push_back(Node{CharNode{'(', AtomClass::Open}});
        if (name != "pod") {
            NodeList word = roman(U"mod");
            g.body.insert(g.body.end(), word.begin(), word.end());
            g.body.push_back(Node{SpaceNode{6, true}});
        }
        NodeList body = parse_argument(name);
        append(g.body, std::move(body));
        if (name != "mod")
            g.body.push_back(Node{CharNode{')', AtomClass::Close}});
        return Node{std::move(g)};
    }

    Node negation() override
    {
        // A zero-width slash over the relation that follows.
        LapNode slash;
        slash.side = 1;
        slash.body.push_back(Node{SpaceNode{0.22F, false}});
        slash.body.push_back(Node{CharNode{'/', AtomClass::Ord}});
        GroupNode g;
        g.atom = AtomClass::Rel;
        // The relation itself is not read here: it stays in the input and is parsed next as an
        // atom of its own, to be drawn over the slash.
        g.body.push_back(Node{std::move(slash)});
        return Node{std::move(g)};
    }

    Node substack() override
    {
        ArrayNode array;
        array.kind = ArrayKind::Substack;
        array.align = "c";
        if (lexer_.next().kind != TokenKind::Open)
            fail("Missing argument for \\substack");
        // The braced form has no \end, so the closing brace ends the rows and the name is empty.
        parse_rows(array, "", true);
        return Node{std::move(array)};
    }

    // A closing brace, '&' or line break that ends the coloured part is left in the input for the
    // enclosing list to see.
    Node color_switch(std::string_view name) override
    {
        const Rgba color = color_argument(name);
        // Colours the rest of the enclosing list.
        return Node{ColorNode{color, parse_list(Stop::Cell)}};
    }

    Rgba color_argument(std::string_view name) override
    {
        const std::string spec = parse_raw_argument(name);
        auto color = parse_color(spec);
        if (!color)
            fail("Unknown colour in " + command_text(name) + ": " + spec);
        return *color;
    }

    // \char"41 gives U+0041, an A. The node is built directly, so no variant applies and the class
    // is Ord even for a sign such as '+'.
    Node character_code() override
    {
        int base = 10;
        std::string digits;
        Token t = lexer_.peek();
        if (t.kind == TokenKind::Char && (t.ch == '"' || t.ch == '\'')) {
            base = t.ch == '"' ? 16 : 8;
            lexer_.next();
        }
        // Eight hexadecimal digits are as many as fit into 32 bits.
        while (digits.size() < 8) {
            t = lexer_.peek();
            if (t.kind != TokenKind::Char || t.ch > 0x7F || !std::isxdigit(static_cast<unsigned char>(t.ch)))
                break;
            digits += static_cast<char>(t.ch);
            lexer_.next();
        }
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
        if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || value > 0x10FFFF)
            fail("Invalid character code after \\char: " + digits);
        return Node{CharNode{static_cast<char32_t>(value), AtomClass::Ord}};
    }

    // The arguments are, in order, left delimiter, right delimiter, rule thickness, style,
    // numerator and denominator. The first four are read raw because they may be empty.
    // \genfrac{(}{)}{0pt}{}{n}{k} is a binomial: parentheses, no rule, and the level left at its
    // default.
    Node general_fraction(std::string_view name) override
    {
        FractionNode f;
        const auto delimiter = [&](const std::string& raw) -> char32_t {
            std::string trimmed;
            // A raw command such as \langle comes back with a space after its name, so spaces are
            // dropped before the lookup.
            for (char c : raw)
                if (!is_space(c))
                    trimmed += c;
            if (trimmed.empty() || trimmed == ".")
                return 0;
            const bool command = trimmed[0] == '\\';
            auto d = find_delimiter(command ? std::string_view(trimmed).substr(1) : std::string_view(trimmed), command);
            if (!d)
                fail("Invalid delimiter in \\genfrac: " + trimmed);
            return *d;
        };
        f.left = delimiter(lexer_.read_raw_argument(command_text(name)));
        f.right = delimiter(lexer_.read_raw_argument(command_text(name)));
        const std::string thickness = lexer_.read_raw_argument(command_text(name));
        if (!thickness.empty()) {
            bool mu = false;
            f.rule_thickness = parse_dimension_text(thickness, name, mu);
        }
        const std::string style = lexer_.read_raw_argument(command_text(name));
        if (!style.empty()) {
            if (style.size() != 1 || style[0] < '0' || style[0] > '3')
                fail("Invalid style in \\genfrac: " + style);
            // The cast relies on Level listing its values in TeX's order, from 0 for display style
            // to 3 for the smallest.
            f.level = static_cast<Level>(style[0] - '0');
        }
        f.numerator = parse_argument(name);
        f.denominator = parse_argument(name);
        // No thickness means a rule of the default width; zero or less means no rule.
        f.has_rule = !f.rule_thickness || *f.rule_thickness > 0;
        return Node{std::move(f)};
    }

    // \bra{x} opens with an angle and closes with a bar, \ket{x} does the reverse, and names
    // outside these two pairs get angles on both sides. The capitalised forms build a
    // DelimitedNode, as \left and \right do; the small ones place plain characters around the
    // body.
    Node bra_ket(std::string_view name) override
    {
        NodeList body = parse_argument(name);
        const char32_t left = name == "ket" || name == "Ket" ? char32_t{'|'} : char32_t{0x27E8};
        const char32_t right = name == "bra" || name == "Bra" ? char32_t{'|'} : char32_t{0x27E9};
        if (name == "Bra" || name == "Ket") {
            DelimitedNode d;
            d.delimiters = {left, right};
            d.parts.push_back(std::move(body));
            return Node{std::move(d)};
        }
        GroupNode g;
        g.body.push_back(Node{CharNode{left, AtomClass::Open}});
        append(g.body, std::move(body));
        g.body.push_back(Node{CharNode{right, AtomClass::Close}});
        return Node{std::move(g)};
    }

    // The TeX logos, letters kerned and shifted the way TeX sets them.
    Node logo(std::string_view name) override
    {
        const auto letter = [](char32_t c) { return Node{CharNode{c, AtomClass::Ord}}; };
        const auto kern = [](float em) { return Node{SpaceNode{em, false}}; };
        const auto raised_small_a = [&] {
            NodeList a;
            a.push_back(Node{SizeNode{0.75F}});
            a.push_back(letter('A'));
            return Node{RaiseNode{std::move(a), 0.2F, false}};
        };
        GroupNode g;
        if (name == "LaTeX") {
            g.body.push_back(letter('L'));
            g.body.push_back(kern(-0.36F));
            g.body.push_back(raised_small_a());
            g.body.push_back(kern(-0.15F));
        } else if (name == "KaTeX") {
            g.body.push_back(letter('K'));
            g.body.push_back(kern(-0.17F));
            g.body.push_back(raised_small_a());
            g.body.push_back(kern(-0.15F));
        }
        // The ending shared by the logos: the branches above add the first letters of \LaTeX and
        // \KaTeX, and any other name gets the plain TeX. Negative kerns pull the letters together,
        // and a negative raise lowers the E.
        g.body.push_back(letter('T'));
        g.body.push_back(kern(-0.1667F));
        NodeList e;
        e.push_back(letter('E'));
        g.body.push_back(Node{RaiseNode{std::move(e), -0.2155F, false}});
        g.body.push_back(kern(-0.125F));
        g.body.push_back(letter('X'));
        return Node{std::move(g)};
    }

    // Sets a bar on lim for \varlimsup and \varliminf, or an arrow under it for the other names:
    // to the right for \varinjlim, to the left otherwise. Scripts take the limits position by
    // default.
    Node decorated_limit(std::string_view name) override
    {
        OperatorNode op;
        op.default_limits = true;
        NodeList lim = roman(U"lim");
        if (name == "varliminf" || name == "varlimsup")
            op.name.push_back(Node{BarNode{name == "varlimsup", std::move(lim)}});
        else
            op.name.push_back(Node{
                AccentNode{name == "varinjlim" ? char32_t{0x2192} : char32_t{0x2190}, true, true, std::move(lim)}});
        return Node{std::move(op)};
    }

    Node space(std::string_view name) override
    {
        // Names with a fixed width read no argument; others, such as \hspace, go on to read a
        // length. A true flag means math units, 18 to the em, so {3, true} is a sixth of an em.
        static const std::unordered_map<std::string_view, SpaceNode> fixed = {{",", {3, true}},
            {"thinspace", {3, true}}, {":", {4, true}}, {">", {4, true}}, {"medspace", {4, true}}, {";", {5, true}},
            {"thickspace", {5, true}}, {"!", {-3, true}}, {"negthinspace", {-3, true}}, {"negmedspace", {-4, true}},
            {"negthickspace", {-5, true}}, {" ", {0.333F, false}}, {"space", {0.333F, false}},
            {"nobreakspace", {0.333F, false}}, {"quad", {1, false}}, {"qquad", {2, false}}, {"enspace", {0.5F, false}},
            {"enskip", {0.5F, false}}};
        if (auto it = fixed.find(name); it != fixed.end())
            return Node{it->second};
        if (name == "hspace" && lexer_.peek().kind == TokenKind::Char && lexer_.peek().ch == '*')
            lexer_.next();
        SpaceNode s;
        s.amount = parse_bare_dimension(name, s.mu);
        if (s.mu && name != "mkern" && name != "mskip" && name != "mspace")
            fail("Math units need \\mkern or \\mskip: " + command_text(name));
        return Node{s};
    }

    // The body is raw text with #1 to #9 as placeholders. It is parsed anew at each use, so a
    // mistake in it shows up when the macro is used and not when it is defined.
    struct Macro {
        int parameters = 0;
        std::string body;
    };

    // Replaces a user macro by its body with the arguments filled in.
    bool expand_macro(std::string_view name)
    {
        auto it = macros_.find(std::string(name));
        if (it == macros_.end())
            return false;
        const Macro macro = it->second;
        std::vector<std::string> arguments;
        // Arguments are pasted in as text, not parsed first: with \sq defined as #1^2, \sq{ab}
        // becomes ab^2, and the exponent sits on b alone.
        for (int i = 0; i < macro.parameters; ++i)
            arguments.push_back(lexer_.read_raw_argument(command_text(name)));
        std::string expansion;
        // One pass over the body, so a '#' that comes in with an argument is not replaced again.
        // ## yields a single '#', which a definition inside a macro needs for its own parameters.
        for (std::size_t i = 0; i < macro.body.size(); ++i) {
            const char c = macro.body[i];
            if (c == '#' && i + 1 < macro.body.size()) {
                const char next = macro.body[++i];
                if (next == '#')
                    expansion += '#';
                else if (next >= '1' && next <= '9' && next - '1' < macro.parameters)
                    expansion += arguments[static_cast<std::size_t>(next - '1')];
                else
                    fail("Invalid macro parameter #" + std::string(1, next) + " in " + command_text(name));
                continue;
            }
            expansion += c;
        }
        lexer_.push_expansion(std::move(expansion));
        return true;
    }

    std::string read_macro_name(std::string_view command)
    {
        std::string raw = lexer_.read_raw_argument(command_text(command));
        // Both {\foo} and a bare \foo are accepted. The bare form comes back with a trailing
        // space, which has to go, or the stored name would not match the token's text in
        // expand_macro.
        while (!raw.empty() && is_space(raw.back()))
            raw.pop_back();
        while (!raw.empty() && is_space(raw.front()))
            raw.erase(raw.begin());
        if (raw.size() < 2 || raw[0] != '\\')
            fail("Expected a control sequence after " + command_text(command));
        return raw.substr(1);
    }

    void define_macro(std::string_view command) override
    {
        std::string name;
        Macro macro;
        if (command == "newcommand" || command == "renewcommand" || command == "providecommand") {
            name = read_macro_name(command);
            if (auto count = lexer_.read_raw_optional()) {
                const std::string digits(*count);
                if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9')
                    fail("Invalid number of arguments for " + command_text(command) + ": " + digits);
                macro.parameters = digits[0] - '0';
            }
            // A name counts as known as a user macro, a symbol or a table command. Just
            // \newcommand refuses such a name; \renewcommand does not ask that it exist.
            const bool known = macros_.count(name) || find_symbol(name) || command_table().count(name);
            if (command == "newcommand" && known)
                fail(command_text(command) + ": \\" + name + " is already defined");
            macro.body = lexer_.read_raw_argument(command_text(command));
            // The body has been read before this return, so a \providecommand that changes nothing
            // still consumes its whole definition.
            if (command == "providecommand" && known)
                return;
        } else if (command == "let") {
            name = read_macro_name(command);
            if (lexer_.peek().kind == TokenKind::Char && lexer_.peek().ch == '=')
                lexer_.next();
            // \let\a=\b makes \a a macro without parameters whose body is \b.
            macro.body = lexer_.read_raw_argument(command_text(command));
        } else { // \def and its variants
            name = read_macro_name(command);
            // Leaves the input at the body's opening brace, where read_raw_argument takes over.
            macro.parameters = lexer_.read_parameter_count();
            macro.body = lexer_.read_raw_argument(command_text(command));
        }
        // Replaces an earlier definition. It holds from here to the end of this parser's input,
        // since closing a group does not undo it.
        macros_[name] = std::move(macro);
    }

    Lexer lexer_;
    MathVariant variant_ = MathVariant::Normal;
    int depth_ = 0;
    std::size_t nodes_ = 0;
    std::unordered_map<std::string, Macro> macros_;
};

} // namespace

tl::expected<NodeList, std::string> parse_formula(std::string_view source)
{
    try {
        // A new Parser for each call means that macros, depth and counts start afresh. Only
        // ParseError becomes an error value; another exception, such as std::bad_alloc, goes on to
        // the caller.
        return Parser(source).parse();
    } catch (const ParseError& error) {
        return tl::make_unexpected(error.message);
    }
}

} // namespace scrivlet::texmath
