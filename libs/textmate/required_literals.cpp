/*
 * Walks a pattern once, left to right, by recursive descent: alternation() calls sequence() per
 * branch, sequence() reads atoms with their quantifiers, and a parenthesised atom leads back to
 * alternation(). Each level hands up a set of texts, where an empty set means no guarantee. The
 * steps share the cursor pos_ and the lookbehind depth. Syntax that is not followed ends the walk
 * with Unsupported, which required_literals() turns into no result. Any change must err towards
 * the empty set, because a text wrongly called required makes found_in() rule out real matches.
 */
#include "libs/textmate/required_literals.h"

#include <algorithm>

namespace scrivlet::textmate {
namespace {

// What a piece of pattern guarantees: nothing (no texts) or one of the
// listed texts, at or after the search start unless it came from a
// lookbehind.
struct Literals {
    std::vector<std::string> texts;
    bool forward = true;

    bool empty() const { return texts.empty(); }
};

// Thrown to give up on the whole pattern from any nesting depth; the caller then merely loses the
// shortcut.
struct Unsupported {};

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_alnum(char c)
{
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the weakest alternative, which limits how selective a set is: {"if", "while"} gives 2.
// An empty set gives 0 rather than the npos the loop starts from.
std::size_t shortest(const Literals& literals)
{
    std::size_t length = std::string::npos;
    for (const auto& literal : literals.texts)
        length = std::min(length, literal.size());
    return literals.empty() ? 0 : length;
}

// The more selective of two guarantees: longer shortest text, then fewer
// alternatives.
const Literals& better(const Literals& a, const Literals& b)
{
    // The result refers to one of the arguments, so a caller that passes a temporary must copy it
    // within the same expression, as close_run does.
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    // A forward set wins whatever the lengths, since found_in() can then begin at the search start
    // instead of the start of the text.
    if (a.forward != b.forward)
        return a.forward ? a : b;
    if (shortest(a) != shortest(b))
        return shortest(a) > shortest(b) ? a : b;
    return a.texts.size() <= b.texts.size() ? a : b;
}

class Analyzer {
public:
    explicit Analyzer(std::string_view pattern) : p_(pattern) {}

    Literals run()
    {
        Literals result = alternation();
        // A sequence stops at ')', so an unmatched one, as in "a)b", leaves text unread. A
        // multi-byte character cut off by the end of the pattern moves pos_ past the size and is
        // refused here too.
        if (pos_ != p_.size())
            throw Unsupported{};
        return result;
    }

private:
    bool at_end() const { return pos_ >= p_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : '\0'; }

    // A match takes just one branch, so the texts of all branches are pooled, and one branch
    // without a text voids the whole: "cat|dog" gives both words, "cat|\d" nothing. The remaining
    // branches are still read, as the caller needs pos_ behind them.
    Literals alternation()
    {
        Literals combined;
        bool unconstrained = false;
        for (;;) {
            Literals branch = sequence();
            if (branch.empty())
                unconstrained = true;
            combined.texts.insert(combined.texts.end(), branch.texts.begin(), branch.texts.end());
            combined.forward = combined.forward && branch.forward;
            if (peek() != '|')
                break;
            ++pos_;
        }
        return unconstrained ? Literals{} : combined;
    }

    // Every piece of a sequence has to match, so the guarantee of any one piece holds for the
    // whole and the best is kept. In "foo\s+bar?" the run "foo" closes at \s, the optional r
    // closes "ba", and "foo" wins by length.
    Literals sequence()
    {
        Literals best;
        std::string run;
        const auto close_run = [&] {
            if (!run.empty())
                best = better(best, Literals{{run}, lookbehind_depth_ == 0});
            run.clear();
        };
        while (!at_end() && peek() != '|' && peek() != ')') {
            std::string literal;
            Literals group;
            atom(literal, group);
            const Quantifier repeat = quantifier();
            if (!literal.empty()) {
                // A repeated character ends the run that holds it.
                if (repeat.minimum == 0) {
                    // The optional character may be missing or present, so the texts around it
                    // must not be joined: "ab?c" yields "a" and "c", not "ac".
                    close_run();
                    continue;
                }
                // The first copy still belongs to the run, as "ab+c" needs "ab", but the next
                // character starts a new one, since "abbc" holds no "abc".
                run += literal;
                if (repeat.present)
                    close_run();
                continue;
            }
            // Groups end the run even where the texts would adjoin: "a(bc)d" gives "bc", which is
            // weaker than "abcd" but still true.
            close_run();
            if (repeat.minimum > 0)
                best = better(best, group);
        }
        close_run();
        return best;
    }

    // The minimum starts at 1 and is only ever lowered, so it ends as 0 or 1: "{3}" leaves 1,
    // "{0,4}" gives 0.
    struct Quantifier {
        bool present = false;
        int minimum = 1;
    };

    // The quantifiers after an atom; a trailing '?' or '+' makes the one
    // before lazy or possessive without changing its minimum.
    Quantifier quantifier()
    {
        Quantifier result;
        for (;;) {
            const char c = peek();
            if ((c == '?' || c == '+') && result.present) {
                ++pos_;
                continue;
            }
            if (c == '*' || c == '?') {
                result.minimum = 0;
            } else if (c == '+') {
                result.minimum = std::min(result.minimum, 1);
            } else if (c == '{') {
                const auto interval = parse_interval();
                // pos_ has not moved in this case, so atom() reads the '{' next as a literal
                // character.
                if (!interval)
                    return result;
                result.minimum = std::min(result.minimum, *interval);
                result.present = true;
                continue;
            } else {
                return result;
            }
            ++pos_;
            result.present = true;
        }
    }

    // "{n}", "{n,}", "{n,m}" or "{,m}"; none when the brace is a literal.
    std::optional<int> parse_interval()
    {
        std::size_t i = pos_ + 1;
        int low = 0;
        bool digits = false;
        while (i < p_.size() && is_digit(p_[i])) {
            // The cap keeps a long row of digits from overflowing int.
            low = std::min(low * 10 + (p_[i] - '0'), 100000);
            digits = true;
            ++i;
        }
        if (i < p_.size() && p_[i] == ',') {
            ++i;
            while (i < p_.size() && is_digit(p_[i])) {
                digits = true;
                ++i;
            }
        }
        // "{,}" has no digits and so counts as literal text, while "{,5}" passes with a low of 0.
        if (!digits || i >= p_.size() || p_[i] != '}')
            return std::nullopt;
        pos_ = i + 1;
        return low;
    }

    // Reads one atom; pos_ must not be at the end. Fills `literal` for a plain or escaped
    // character, `group` for parentheses, and leaves both empty for whatever fixes no text.
    void atom(std::string& literal, Literals& group)
    {
        const char c = p_[pos_];
        switch (c) {
        case '(': group = parenthesised(); return;
        case '[': skip_class(); return;
        case '\\': escape(literal); return;
        case '.':
        case '^':
        case '$': ++pos_; return;
        default: break;
        }
        // One literal character, all bytes of it.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(c);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        // A following quantifier applies to the whole character. Split into bytes, an optional
        // character would leave its lead byte behind in the run as required text.
        literal.assign(p_.substr(pos_, length));
        pos_ += length;
    }

    Literals parenthesised()
    {
        ++pos_;
        bool zero_width_negative = false;
        bool lookbehind = false;
        if (peek() == '?') {
            const char kind = peek(1);
            if (kind == ':' || kind == '>' || kind == '=') {
                pos_ += 2;
            } else if (kind == '!') {
                pos_ += 2;
                zero_width_negative = true;
            } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
                zero_width_negative = peek(2) == '!';
                lookbehind = true;
                pos_ += 3;
            } else if (kind == '<' || kind == '\'') {
                const char close = kind == '<' ? '>' : '\'';
                const auto end = p_.find(close, pos_ + 2);
                if (end == std::string_view::npos)
                    throw Unsupported{};
                pos_ = end + 1;
            } else if (kind == '#') {
                const auto end = p_.find(')', pos_);
                if (end == std::string_view::npos)
                    throw Unsupported{};
                pos_ = end + 1;
                return {};
            } else {
                // Options, conditionals, absence: not followed.
                throw Unsupported{};
            }
        }
        // Counted rather than flagged, so that leaving an inner lookbehind does not clear the
        // outer one. In "(?<=(ab))" the run "ab" sees depth 1 and is marked as not forward.
        lookbehind_depth_ += lookbehind ? 1 : 0;
        Literals inner = alternation();
        lookbehind_depth_ -= lookbehind ? 1 : 0;
        if (peek() != ')')
            throw Unsupported{};
        ++pos_;
        // A negative lookaround is parsed only to move pos_ past it: its texts must be absent, so
        // they guarantee nothing.
        return zero_width_negative ? Literals{} : inner;
    }

    // Skips a bracket expression, nested ones included ("[a[^]b]]").
    void skip_class()
    {
        int depth = 0;
        while (!at_end()) {
            const char c = p_[pos_];
            if (c == '\\') {
                // Skipping both characters keeps "\]" from closing the class. The step may pass
                // the end, which at_end() allows for, and the class then counts as unterminated.
                pos_ += 2;
                continue;
            }
            ++pos_;
            if (c == '[') {
                ++depth;
                // A ']' first in a class is a literal.
                if (peek() == '^')
                    ++pos_;
                if (peek() == ']')
                    ++pos_;
            } else if (c == ']' && --depth == 0) {
                return;
            }
        }
        throw Unsupported{};
    }

    void escape(std::string& literal)
    {
        if (pos_ + 1 >= p_.size())
            throw Unsupported{};
        const char c = p_[pos_ + 1];
        pos_ += 2;
        if (!is_alnum(c)) {
            if (static_cast<unsigned char>(c) >= 0x80)
                throw Unsupported{};
            literal.assign(1, c);
            return;
        }
        switch (c) {
        case 't': literal = "\t"; return;
        case 'n': literal = "\n"; return;
        case 'r': literal = "\r"; return;
        case 'f': literal = "\f"; return;
        case 'v': literal = "\v"; return;
        case 'a': literal = "\a"; return;
        case 'e': literal = "\x1b"; return;
        case 'k':
        case 'g':
        case 'p':
        case 'P': skip_name(); return;
        // These spell a character in a form that is not decoded here; reading on would take the
        // digits of "\x41" for required text.
        case 'x':
        case 'u':
        case 'o':
        case 'c':
        case 'C':
        case 'M': throw Unsupported{};
        // A back-reference takes its further digits along, otherwise the 2 of "\12" would be read
        // as a literal.
        default:
            // Classes (\w \s \h …), anchors, back-references: no literal.
            while (is_digit(c) && is_digit(peek()))
                ++pos_;
            return;
        }
    }

    // The "<name>", "'name'" or "{name}" after \k, \g, \p.
    void skip_name()
    {
        // Without this skip, "\k<tag>" would contribute "<tag>" as required text.
        const char open = peek();
        const char close = open == '<' ? '>' : open == '\'' ? '\'' : open == '{' ? '}' : '\0';
        if (!close)
            return;
        const auto end = p_.find(close, pos_ + 1);
        if (end == std::string_view::npos)
            throw Unsupported{};
        pos_ = end + 1;
    }

    std::string_view p_;
    std::size_t pos_ = 0;
    int lookbehind_depth_ = 0;
};

} // namespace

bool RequiredLiterals::found_in(std::string_view text, std::size_t from) const
{
    // A lookbehind may see text before `from`: "(?<=ab)\d" matches in "ab1" from 2, though "ab"
    // starts at 0.
    const std::size_t start = forward ? from : 0;
    return std::any_of(any_of.begin(), any_of.end(),
        [text, start](const std::string& literal) { return text.find(literal, start) != std::string_view::npos; });
}

std::optional<RequiredLiterals> required_literals(std::string_view pattern)
{
    try {
        Literals literals = Analyzer(pattern).run();
        if (literals.empty())
            return std::nullopt;
        auto& texts = literals.texts;
        // unique() drops only adjacent duplicates, hence the sort; the order of the texts has no
        // meaning to found_in().
        std::sort(texts.begin(), texts.end());
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
        return RequiredLiterals{std::move(texts), literals.forward};
    } catch (const Unsupported&) {
        return std::nullopt;
    }
}

} // namespace scrivlet::textmate
