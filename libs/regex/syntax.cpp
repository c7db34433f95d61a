/*
 * Turns pattern text into a tree of nodes and a list of group names by recursive descent.
 * Alternation calls concatenation, which reads atoms and wraps the latest one when a repetition
 * operator follows; a group atom calls alternation again. The methods share one cursor, the flags
 * in force, the names found so far and a nesting depth, so text must be consumed strictly from
 * left to right. Flags are applied while parsing: character sets are folded and assertions chosen
 * on the spot, and the tree holds the results. An error is thrown from wherever it is found and
 * becomes an error string at the single entry point.
 */
#include "libs/regex/syntax.h"

#include <algorithm>
#include <utility>

namespace scrivlet::regex {
namespace {

// Groups and bracketed classes recurse and share one depth counter, so this bounds the call stack.
// Stacked repetition operators do not recurse here and are counted separately in apply_repetition.
constexpr int nest_limit = 250;

// Carries a message from any depth of the descent up to parse_pattern, which catches it.
struct SyntaxError {
    std::string message;
};

// A plain value, so a group can save the flags by copying them on entry and put the copy back at
// its closing parenthesis.
struct Flags {
    bool case_insensitive = false;
    bool multi_line = false;
    bool dot_matches_new_line = false;
    bool crlf = false;
    bool swap_greed = false;
    bool unicode = true;
    bool ignore_whitespace = false;
};

bool is_ascii_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}

bool is_ascii_alnum(char32_t c)
{
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for a character that is no hexadecimal digit; callers must test for it before using
// the value.
int hex_value(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

Node make_class(const CodeSet& set)
{
    Node node;
    node.kind = NodeKind::Class;
    node.ranges = set.ranges();
    return node;
}

Node make_look(LookKind look)
{
    Node node;
    node.kind = NodeKind::Look;
    node.look = look;
    return node;
}

// For an unknown name, sets known to false and returns an empty set. Names are compared exactly,
// so "Alpha" is unknown.
CodeSet ascii_class(std::string_view name, bool& known)
{
    known = true;
    CodeSet set;
    auto add = [&set](char32_t lo, char32_t hi) { set.add_range(lo, hi); };
    if (name == "alnum") {
        add('0', '9');
        add('A', 'Z');
        add('a', 'z');
    } else if (name == "alpha") {
        add('A', 'Z');
        add('a', 'z');
    } else if (name == "ascii") {
        add(0, 0x7F);
    } else if (name == "blank") {
        add('\t', '\t');
        add(' ', ' ');
    } else if (name == "cntrl") {
        add(0, 0x1F);
        add(0x7F, 0x7F);
    } else if (name == "digit") {
        add('0', '9');
    } else if (name == "graph") {
        add('!', '~');
    } else if (name == "lower") {
        add('a', 'z');
    } else if (name == "print") {
        add(' ', '~');
    } else if (name == "punct") {
        // The four ranges are the gaps that digits, capitals and small letters leave between '!'
        // and '~'.
        add('!', '/');
        add(':', '@');
        add('[', '`');
        add('{', '~');
    } else if (name == "space") {
        // This range takes in tab, line feed, vertical tab, form feed and carriage return, which
        // are adjacent codes.
        add('\t', '\r');
        add(' ', ' ');
    } else if (name == "upper") {
        add('A', 'Z');
    } else if (name == "word") {
        add('0', '9');
        add('A', 'Z');
        add('a', 'z');
        add('_', '_');
    } else if (name == "xdigit") {
        add('0', '9');
        add('A', 'F');
        add('a', 'f');
    } else
        known = false;
    return set;
}

class Parser {
public:
    explicit Parser(std::string_view pattern) : pattern_(pattern) {}

    // Good for one call: the names are moved out at the end and the cursor is not reset. The
    // top-level alternation stops only at the end or at a ')' that no group claimed, so leftover
    // text means an unopened group.
    Syntax parse()
    {
        Syntax syntax;
        syntax.root = parse_alternation();
        if (!at_end())
            fail("unopened group");
        syntax.group_names = std::move(names_);
        return syntax;
    }

private:
    [[noreturn]] void fail(std::string_view what) const
    {
        // The offset counts bytes, not characters, and is the cursor at the time of the throw,
        // which may already be past the offending character.
        throw SyntaxError{"regex parse error at offset " + std::to_string(pos_) + ": " + std::string(what)};
    }

    bool at_end() const { return pos_ >= pattern_.size(); }

    // Gives '\0' past the end, the same as a NUL byte in the pattern, so only at_end() can tell
    // the two apart.
    char peek_byte(std::size_t ahead = 0) const
    {
        return pos_ + ahead < pattern_.size() ? pattern_[pos_ + ahead] : '\0';
    }

    // Moves the cursor only on a full match, so callers can try several spellings in a row from
    // the same place.
    bool consume(std::string_view text)
    {
        if (pattern_.substr(pos_, text.size()) != text)
            return false;
        pos_ += text.size();
        return true;
    }

    // Decodes one UTF-8 scalar of the pattern.
    char32_t next_char()
    {
        if (at_end())
            fail("unexpected end of pattern");
        auto byte = std::uint8_t(pattern_[pos_]);
        int length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 0;
        if (length == 0 || pos_ + std::size_t(length) > pattern_.size())
            fail("pattern is not valid UTF-8");
        // The mask keeps the payload bits of the lead byte. For C3 A9 the length is 2 and the mask
        // 0x1F, leaving 3; the loop then makes (3 << 6) | 0x29 = 0xE9.
        char32_t c = length == 1 ? byte : byte & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            auto cont = std::uint8_t(pattern_[pos_ + std::size_t(k)]);
            if ((cont & 0xC0) != 0x80)
                fail("pattern is not valid UTF-8");
            c = (c << 6) | (cont & 0x3F);
        }
        // Indexed by sequence length: a smaller value was encoded in more bytes than it needs. C0
        // 80 decodes to 0, below 0x80, and is refused.
        static constexpr char32_t least_code_point[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least_code_point[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            fail("pattern is not valid UTF-8");
        pos_ += std::size_t(length);
        return c;
    }

    // Does nothing unless the x flag is on. A '#' comment stops at its line feed, which the next
    // round of the loop skips as white space.
    void skip_insignificant()
    {
        if (!flags_.ignore_whitespace)
            return;
        while (!at_end()) {
            char c = peek_byte();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                ++pos_;
            } else if (c == '#') {
                while (!at_end() && peek_byte() != '\n')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    // An empty branch is allowed: "a|" gives two children, the second an Empty node. A lone branch
    // is returned as it is, without an Alternation around it.
    Node parse_alternation()
    {
        std::vector<Node> branches;
        branches.push_back(parse_concat());
        while (peek_byte() == '|' && !at_end()) {
            ++pos_;
            branches.push_back(parse_concat());
        }
        if (branches.size() == 1)
            return std::move(branches.front());
        Node node;
        node.kind = NodeKind::Alternation;
        node.children = std::move(branches);
        return node;
    }

    // Stops in front of '|' or ')' without consuming it, because parse_alternation and parse_group
    // decide what that character means.
    Node parse_concat()
    {
        std::vector<Node> items;
        for (;;) {
            // Done before each item rather than once, since an item such as "(?x)" can switch the
            // flag in the middle of the sequence.
            skip_insignificant();
            if (at_end() || peek_byte() == '|' || peek_byte() == ')')
                break;
            char c = peek_byte();
            if (c == '*' || c == '+' || c == '?' || c == '{') {
                if (items.empty())
                    fail("repetition operator missing expression");
                // The operator binds only to the latest item and replaces it in place: in "ab*"
                // the repetition wraps b and leaves a alone.
                apply_repetition(items.back());
                continue;
            }
            // No atom comes back for a bare flag group like "(?i)"; it has changed flags_ and adds
            // nothing to the sequence.
            if (auto atom = parse_atom())
                items.push_back(std::move(*atom));
        }
        if (items.size() == 1)
            return std::move(items.front());
        Node node;
        node.kind = items.empty() ? NodeKind::Empty : NodeKind::Concat;
        node.children = std::move(items);
        return node;
    }

    std::uint32_t parse_decimal()
    {
        skip_insignificant();
        std::size_t begin = pos_;
        std::uint64_t value = 0;
        while (is_ascii_digit(char32_t(peek_byte())) && !at_end()) {
            // Checking after each digit keeps value below unbounded_count, so the 64-bit product
            // cannot overflow, the narrowing on return loses nothing, and no written count can be
            // mistaken for "no maximum".
            value = value * 10 + std::uint64_t(peek_byte() - '0');
            if (value >= unbounded_count)
                fail("repetition count is too large");
            ++pos_;
        }
        if (pos_ == begin)
            fail("invalid repetition count");
        skip_insignificant();
        return std::uint32_t(value);
    }

    void apply_repetition(Node& target)
    {
        int stacked = 0;
        // "a**" nests one Repeat in another without touching depth_, so the chain under the target
        // is walked and its length limited here.
        for (const Node* node = &target; node->kind == NodeKind::Repeat; node = &node->children.front()) {
            if (++stacked >= nest_limit)
                fail("pattern exceeds the nesting limit of 250");
        }
        // These starting values are already right for '*'; the other operators change what
        // differs.
        std::uint32_t min = 0;
        std::uint32_t max = unbounded_count;
        char op = peek_byte();
        ++pos_;
        if (op == '+') {
            min = 1;
        } else if (op == '?') {
            max = 1;
        } else if (op == '{') {
            skip_insignificant();
            // The forms give: "{,5}" 0 to 5, "{3}" 3 to 3, "{3,}" 3 to unbounded, and "{3,5}" 3 to
            // 5. White space between the parts is skipped under the x flag.
            if (peek_byte() == ',') {
                ++pos_;
                max = parse_decimal();
            } else {
                min = parse_decimal();
                max = min;
                if (peek_byte() == ',') {
                    ++pos_;
                    skip_insignificant();
                    max = peek_byte() == '}' ? unbounded_count : parse_decimal();
                }
            }
            if (at_end())
                fail("unclosed counted repetition");
            if (peek_byte() != '}')
                fail("invalid counted repetition");
            ++pos_;
            if (min > max)
                fail("invalid repetition range: the minimum exceeds the maximum");
        }
        bool greedy = true;
        // The '?' must follow directly, even under the x flag. In "a+ ?" the space ends this
        // operator, and parse_concat then applies '?' as a second repetition around the first.
        if (peek_byte() == '?' && !at_end()) {
            ++pos_;
            greedy = false;
        }
        Node repeat;
        repeat.kind = NodeKind::Repeat;
        repeat.min = min;
        repeat.max = max;
        // The U flag reverses both spellings: with it "a+" is lazy and "a+?" greedy.
        repeat.greedy = greedy != flags_.swap_greed;
        // The old node must be moved into the child list before target is overwritten, or the
        // repeated expression would be lost.
        repeat.children.push_back(std::move(target));
        target = std::move(repeat);
    }

    // Expects the caller to have ruled out the end, '|', ')' and the repetition operators;
    // otherwise they would be read as literals or fail. Only parse_group can return nothing.
    std::optional<Node> parse_atom()
    {
        char32_t c = next_char();
        switch (c) {
        case '(': return parse_group();
        case '[': return make_class(parse_class());
        case '.': return make_class(dot());
        case '^':
            // Without the m flag the R flag has no effect on '^' or '$'; they hold at the ends of
            // the text alone.
            return make_look(!flags_.multi_line ? LookKind::Start
                    : flags_.crlf               ? LookKind::StartCRLF
                                                : LookKind::StartLF);
        case '$':
            return make_look(!flags_.multi_line ? LookKind::End : flags_.crlf ? LookKind::EndCRLF : LookKind::EndLF);
        case '\\': return parse_escape();
        default: return make_class(literal(c));
        }
    }

    CodeSet literal(char32_t c) const
    {
        CodeSet set = CodeSet::single(c);
        if (flags_.case_insensitive)
            set.case_fold(!flags_.unicode);
        return set;
    }

    // Without the s flag a line feed is left out, and under the R flag a carriage return too.
    CodeSet dot() const
    {
        CodeSet set = CodeSet::all_scalars();
        if (flags_.dot_matches_new_line)
            return set;
        CodeSet excluded = CodeSet::single('\n');
        if (flags_.crlf)
            excluded.add_range('\r', '\r');
        set.subtract(excluded);
        return set;
    }

    std::string parse_group_name(char close)
    {
        std::size_t begin = pos_;
        while (!at_end() && peek_byte() != close)
            ++pos_;
        if (at_end())
            fail("unclosed capture group name");
        std::string name(pattern_.substr(begin, pos_ - begin));
        ++pos_;
        // This has to come before the duplicate check: unnamed groups are stored as empty strings,
        // so an empty name would be reported as a duplicate.
        if (name.empty())
            fail("empty capture group name");
        auto valid_char = [](char ch) {
            return is_ascii_alnum(char32_t(ch)) || ch == '_' || ch == '.' || ch == '[' || ch == ']';
        };
        // A name begins with an ASCII letter or '_'; digits, '.', '[' and ']' may appear only
        // after that.
        bool starts_well = name[0] == '_' || (is_ascii_alnum(char32_t(name[0])) && !is_ascii_digit(char32_t(name[0])));
        if (!starts_well || !std::all_of(name.begin(), name.end(), valid_char))
            fail("invalid capture group name");
        if (std::find(names_.begin(), names_.end(), name) != names_.end())
            fail("duplicate capture group name");
        return name;
    }

    // Parses the flag letters of "(?flags)" or "(?flags:"; true when a
    // group body follows.
    bool parse_flags(Flags& flags)
    {
        // Letters before '-' switch flags on and letters after it switch them off: "i-s" sets
        // case_insensitive and clears dot_matches_new_line. If a letter is repeated, the last one
        // wins.
        bool negate = false;
        bool any = false;
        for (;;) {
            if (at_end())
                fail("unclosed group flags");
            char c = peek_byte();
            ++pos_;
            if (c == ')' || c == ':') {
                if (negate && !any)
                    fail("flag negation without any flag");
                return c == ':';
            }
            if (c == '-') {
                if (negate)
                    fail("repeated flag negation");
                negate = true;
                // Counting starts afresh after the '-', so "(?i-)" is refused although a flag came
                // before the sign.
                any = false;
                continue;
            }
            bool value = !negate;
            switch (c) {
            case 'i': flags.case_insensitive = value; break;
            case 'm': flags.multi_line = value; break;
            case 's': flags.dot_matches_new_line = value; break;
            case 'R': flags.crlf = value; break;
            case 'U': flags.swap_greed = value; break;
            case 'u': flags.unicode = value; break;
            case 'x': flags.ignore_whitespace = value; break;
            default: fail("unrecognized flag");
            }
            any = true;
        }
    }

    // Called with '(' already consumed. Returns nothing for "(?flags)", which has no body and no
    // closing parenthesis of its own left to read.
    std::optional<Node> parse_group()
    {
        Node node;
        node.kind = NodeKind::Group;
        // Put back after the closing parenthesis, so neither "(?i:...)" nor a "(?i)" inside the
        // body reaches the text after the group.
        Flags saved = flags_;
        if (peek_byte() == '?' && !at_end()) {
            ++pos_;
            if (consume("=") || consume("!"))
                fail("look-ahead is not supported");
            // Must be tried before "<", or the '=' or '!' of a look-behind would be taken as the
            // start of a group name.
            if (consume("<=") || consume("<!")) {
                node.kind = NodeKind::LookBehind;
                node.negative = pattern_[pos_ - 1] == '!';
            } else if (consume("P<") || consume("<")) {
                // The number is taken and the name stored before the body is parsed, so groups are
                // numbered by their opening parentheses: in "((a)b)" the outer group is 1 and the
                // inner 2.
                node.group = std::uint32_t(names_.size());
                names_.push_back(parse_group_name('>'));
            } else if (!consume(":")) {
                Flags scoped = flags_;
                if (!parse_flags(scoped)) {
                    // flags_ is shared by the branches still to come, so in "a(?i)b|c" both b and
                    // c ignore case while a does not.
                    flags_ = scoped; // "(?flags)" holds to the end of the enclosing group
                    return std::nullopt;
                }
                flags_ = scoped;
            }
        } else {
            node.group = std::uint32_t(names_.size());
            names_.emplace_back();
        }
        if (++depth_ > nest_limit)
            fail("pattern exceeds the nesting limit of 250");
        // The body starts a new alternation and leaves its ')' unread, so the consume below can
        // fail only at the end of the pattern.
        node.children.push_back(parse_alternation());
        --depth_;
        if (!consume(")"))
            fail("unclosed group");
        flags_ = saved;
        return node;
    }

    // Without braces the digit count is fixed: 2 for x, 4 for u and 8 for U. In braces, one to
    // eight digits are accepted whichever letter was used. "\x41" gives 4 * 16 + 1 = 65.
    char32_t parse_hex_escape(char32_t kind)
    {
        int digits = kind == 'x' ? 2 : kind == 'u' ? 4 : 8;
        bool braced = consume("{");
        char32_t value = 0;
        int count = 0;
        while (!at_end() && (braced ? peek_byte() != '}' : count < digits)) {
            int digit = hex_value(char32_t(peek_byte()));
            // The limit of eight digits keeps a braced value within 32 bits, so the range check
            // below sees the true number.
            if (digit < 0 || count >= 8)
                fail("invalid hexadecimal escape");
            value = value * 16 + char32_t(digit);
            ++count;
            ++pos_;
        }
        if (braced && !consume("}"))
            fail("unclosed hexadecimal escape");
        if (count == 0 || (!braced && count != digits))
            fail("invalid hexadecimal escape");
        if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            fail("hexadecimal escape is not a Unicode scalar value");
        return value;
    }

    CodeSet perl_class(char32_t c) const
    {
        // Setting bit 0x20 turns a capital into its small letter: 'D' is 0x44 and becomes 0x64,
        // 'd'. The callers pass only d, s or w in either case, which is why the last branch can
        // assume w.
        char32_t lower = c | 0x20;
        bool known = true;
        CodeSet set;
        if (flags_.unicode) {
            set = lower == 'd' ? CodeSet::unicode_digit()
                : lower == 's' ? CodeSet::unicode_space()
                               : CodeSet::unicode_word();
        } else {
            set = ascii_class(lower == 'd' ? "digit" : lower == 's' ? "space" : "word", known);
        }
        if (c != lower)
            set.negate();
        return set;
    }

    CodeSet property_class(bool negated)
    {
        std::string name;
        if (consume("{")) {
            std::size_t begin = pos_;
            while (!at_end() && peek_byte() != '}')
                ++pos_;
            if (at_end())
                fail("unclosed Unicode class");
            name = pattern_.substr(begin, pos_ - begin);
            ++pos_;
            if (!name.empty() && name[0] == '^') {
                // The two negations cancel out: "\P{^L}" is the same set as "\p{L}".
                negated = !negated;
                name.erase(0, 1);
            }
        } else {
            char32_t letter = next_char();
            if (!is_ascii_alnum(letter))
                fail("invalid Unicode class");
            name = std::string(1, char(letter));
        }
        auto set = CodeSet::property(name);
        if (!set)
            fail("unknown Unicode class: " + name);
        // Folding has to precede negation. Under the i flag "\P{Lu}" then leaves out small letters
        // that pair with capitals; folding afterwards would bring the capitals back in.
        if (flags_.case_insensitive)
            set->case_fold(!flags_.unicode);
        if (negated)
            set->negate();
        return *set;
    }

    // An escape that stands for one character, or nothing for the others.
    std::optional<char32_t> simple_escape(char32_t c)
    {
        switch (c) {
        case 'a': return 0x07;
        case 'f': return 0x0C;
        case 't': return '\t';
        case 'n': return '\n';
        case 'r': return '\r';
        case 'v': return 0x0B;
        case 'x':
        case 'u':
        case 'U': return parse_hex_escape(c);
        default: break;
        }
        // Outside a class, parse_escape has already taken "\<" and "\>" as word edges, so leaving
        // them out here matters inside a class, where both are errors. ASCII letters and digits
        // without a meaning fail as well.
        if (c < 0x80 && !is_ascii_alnum(c) && c != '<' && c != '>')
            return c; // escaped punctuation or white space stands for itself
        return std::nullopt;
    }

    // Exactly one member is filled on return, so callers test set and otherwise read literal
    // without a check.
    struct EscapedClass {
        std::optional<CodeSet> set;
        std::optional<char32_t> literal;
    };

    // Serves escapes both inside and outside brackets; the backslash and c are already consumed.
    // Failing does not return, so the function needs no result at its end.
    EscapedClass parse_class_escape(char32_t c)
    {
        if (c == 'd' || c == 'D' || c == 's' || c == 'S' || c == 'w' || c == 'W')
            return {perl_class(c), std::nullopt};
        if (c == 'p' || c == 'P')
            return {property_class(c == 'P'), std::nullopt};
        if (c >= '1' && c <= '9')
            fail("backreferences are not supported");
        if (c == '0')
            fail("octal escapes are not supported");
        if (auto literal = simple_escape(c))
            return {std::nullopt, literal};
        fail("unrecognized escape sequence");
    }

    LookKind word_look(LookKind ascii, LookKind unicode) const { return flags_.unicode ? unicode : ascii; }

    // Assertions are recognised only here. Class members go straight to parse_class_escape, so
    // "[\b]" is an error and not a word boundary.
    Node parse_escape()
    {
        char32_t c = next_char();
        switch (c) {
        case 'A': return make_look(LookKind::Start);
        case 'z': return make_look(LookKind::End);
        case 'B': return make_look(word_look(LookKind::WordAsciiNegate, LookKind::WordUnicodeNegate));
        case '<': return make_look(word_look(LookKind::WordStartAscii, LookKind::WordStartUnicode));
        case '>': return make_look(word_look(LookKind::WordEndAscii, LookKind::WordEndUnicode));
        case 'b':
            if (consume("{start}"))
                return make_look(word_look(LookKind::WordStartAscii, LookKind::WordStartUnicode));
            if (consume("{end}"))
                return make_look(word_look(LookKind::WordEndAscii, LookKind::WordEndUnicode));
            if (consume("{start-half}"))
                return make_look(word_look(LookKind::WordStartHalfAscii, LookKind::WordStartHalfUnicode));
            if (consume("{end-half}"))
                return make_look(word_look(LookKind::WordEndHalfAscii, LookKind::WordEndHalfUnicode));
            // A brace after "\b" is never read as a counted repetition: "\b{2}" fails here.
            if (peek_byte() == '{' && !at_end())
                fail("unrecognized word boundary");
            return make_look(word_look(LookKind::WordAscii, LookKind::WordUnicode));
        default: break;
        }
        auto escaped = parse_class_escape(c);
        // A character escape goes through literal() so that the i flag applies to it: "\x41" then
        // matches a as well as A.
        return make_class(escaped.set ? *escaped.set : literal(*escaped.literal));
    }

    // Class items: [...] after the opening bracket, including the closing one.
    CodeSet parse_class()
    {
        // Every caller has consumed the '[' or stepped back to just after it. Nested classes come
        // through here again, and so count towards the same limit as groups.
        if (++depth_ > nest_limit)
            fail("pattern exceeds the nesting limit of 250");
        bool negated = consume("^");
        CodeSet set = parse_class_set(true);
        if (!consume("]"))
            fail("unclosed character class");
        // Applied to the finished set, so in "[^a-z&&b-y]" the '^' covers the whole intersection
        // and not just its first operand.
        if (negated)
            set.negate();
        --depth_;
        return set;
    }

    // The operators have equal rank and work from left to right: "[a-z&&b-y--c]" is a-z cut down
    // to b-y, then without c. An operand may be empty, so "[a&&]" is an intersection with the
    // empty set.
    CodeSet parse_class_set(bool at_class_start)
    {
        CodeSet set = parse_class_union(at_class_start);
        for (;;) {
            if (consume("&&"))
                set.intersect(parse_class_union(false));
            else if (consume("--"))
                set.subtract(parse_class_union(false));
            else if (consume("~~"))
                set.symmetric_difference(parse_class_union(false));
            else
                return set;
        }
    }

    // Unlike skip_insignificant, this knows no comments: '#' is an ordinary member of a class even
    // under the x flag.
    void skip_class_whitespace()
    {
        if (!flags_.ignore_whitespace)
            return;
        while (!at_end() && (peek_byte() == ' ' || peek_byte() == '\t' || peek_byte() == '\n' || peek_byte() == '\r'))
            ++pos_;
    }

    bool at_class_operator() const
    {
        auto rest = pattern_.substr(pos_);
        return rest.starts_with("&&") || rest.starts_with("--") || rest.starts_with("~~");
    }

    // One literal inside a class: a character or a character escape.
    std::optional<char32_t> class_literal(bool& is_set, CodeSet& set)
    {
        // Returns nothing when the escape was a whole set, which is then in set. is_set is raised
        // but never cleared, so the caller must start it at false.
        char32_t c = next_char();
        if (c != '\\')
            return c;
        char32_t escaped = next_char();
        auto item = parse_class_escape(escaped);
        if (item.set) {
            is_set = true;
            set = *item.set;
            return std::nullopt;
        }
        return item.literal;
    }

    CodeSet parse_class_union(bool at_class_start)
    {
        CodeSet set;
        bool first = at_class_start;
        for (;;) {
            skip_class_whitespace();
            if (at_end())
                fail("unclosed character class");
            // The first item of a class is exempt, so "[]a]" holds ']' and a. The operand after an
            // operator gets no such exemption.
            if (!first && (peek_byte() == ']' || at_class_operator()))
                break;
            first = false;
            // Must be tried before the plain '[', which would match the same text and hide the
            // named classes.
            if (consume("[:")) {
                add_posix_class(set);
                continue;
            }
            if (consume("[")) {
                set.add(parse_class());
                continue;
            }
            bool is_set = false;
            CodeSet item;
            auto lo = class_literal(is_set, item);
            if (is_set) {
                set.add(item);
                continue;
            }
            skip_class_whitespace();
            // A '-' makes a range only if neither ']' nor another '-' follows. "[a-]" therefore
            // holds a and '-', and in "[a--b]" both dashes are left for the difference operator.
            if (peek_byte() == '-' && peek_byte(1) != ']' && peek_byte(1) != '-' && pos_ + 1 < pattern_.size()) {
                ++pos_;
                skip_class_whitespace();
                // The upper end is read as a single character or escape, so a '[' here is a
                // literal and opens no nested class. A set such as "\d" cannot end a range.
                auto hi = class_literal(is_set, item);
                if (is_set)
                    fail("invalid character class range");
                if (*hi < *lo)
                    fail("invalid character class range");
                set.add_range(*lo, *hi);
            } else {
                set.add_range(*lo, *lo);
            }
        }
        // Each operand is folded before the operators and the negation see it, so under the i flag
        // "[a-z--k]" loses both k and K, and "[^a]" excludes both cases.
        if (flags_.case_insensitive)
            set.case_fold(!flags_.unicode);
        return set;
    }

    void add_posix_class(CodeSet& set)
    {
        std::size_t begin = pos_;
        bool negated = consume("^");
        // The search runs over the rest of the pattern and may find a ":]" that belongs to
        // something later; the text in between is then no known name and the fallback below
        // applies.
        std::size_t end = pattern_.find(":]", pos_);
        bool known = false;
        CodeSet posix;
        if (end != std::string_view::npos)
            posix = ascii_class(pattern_.substr(pos_, end - pos_), known);
        if (!known) {
            // Not a named class after all: "[:" opens a nested class.
            pos_ = begin - 1;
            // The cursor is back on the colon, which becomes a member: the inner class of
            // "[[:ab]]" holds ':', a and b. A '^' after the colon is likewise read again as a
            // plain character.
            set.add(parse_class());
            return;
        }
        pos_ = end + 2;
        if (negated)
            posix.negate();
        set.add(posix);
    }

    // A view, not a copy: the caller's text must stay alive while the parser runs.
    std::string_view pattern_;
    std::size_t pos_ = 0;
    Flags flags_;
    // Entry 0 is filled from the start, so the size of the list is the next group's number and the
    // first capturing group gets 1.
    std::vector<std::string> names_{std::string()};
    // Not lowered when parsing fails, which does no harm because the throw ends the use of this
    // parser.
    int depth_ = 0;
};

} // namespace

// Only syntax errors become an error value; other exceptions, such as a failed allocation, pass
// through to the caller.
tl::expected<Syntax, std::string> parse_pattern(std::string_view pattern)
{
    try {
        return Parser(pattern).parse();
    } catch (const SyntaxError& error) {
        return tl::make_unexpected(error.message);
    }
}

} // namespace scrivlet::regex
