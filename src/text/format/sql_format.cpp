/*
 * Lays out SQL in two passes. `Tokenizer` cuts the text into owned tokens, lower-casing keywords
 * and joining keyword phrases into one token, and `Formatter` replays them into one output string.
 * The formatter needs the whole list at once, because an opening bracket looks back one token for
 * its spacing and ahead for its matching close. Line breaks follow from a stack of indents and a
 * counter of open inline blocks; source line breaks play no part outside comments and quoted text.
 */
#include "src/text/format/sql_format.h"

#include "src/text/format/format_limits.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>
#include <vector>

namespace scrivlet::format {
namespace {

// Measured by `fits_inline` in bytes, both brackets included and each run of white space counted
// as one: a block of 50 can stay on its line and one of 51 is broken up.
constexpr std::size_t max_inline_block = 50;
constexpr std::string_view indent_step = "  ";

enum class TokenKind {
    Space,
    LineComment,
    BlockComment,
    String,
    TopLevel,
    TopLevelNoIndent,
    Newline,
    Reserved,
    Open,
    Close,
    Comma,
    Semicolon,
    Dot,
    Operator,
    Word,
};

struct Token {
    TokenKind kind;
    std::string text;
};

using Phrase = std::vector<std::string_view>;

// A phrase that begins another must come after it, since the first match wins: with "insert" ahead
// of "insert into", the "into" would be left behind as a separate word. Entries have to be lower
// case because only the source text is lowered before comparing.
const std::vector<Phrase>& top_level_phrases()
{
    static const std::vector<Phrase> phrases = {
        {"alter", "column"},
        {"alter", "table"},
        {"delete", "from"},
        {"fetch", "first"},
        {"group", "by"},
        {"insert", "into"},
        {"order", "by"},
        {"partition", "by"},
        {"add"},
        {"after"},
        {"from"},
        {"having"},
        {"insert"},
        {"limit"},
        {"modify"},
        {"offset"},
        {"returning"},
        {"select"},
        {"set"},
        {"update"},
        {"values"},
        {"where"},
        {"with"},
    };
    return phrases;
}

const std::vector<Phrase>& top_level_no_indent_phrases()
{
    static const std::vector<Phrase> phrases = {
        {"union", "all"},
        {"intersect", "all"},
        {"except", "all"},
        {"union"},
        {"intersect"},
        {"except"},
        {"minus"},
    };
    return phrases;
}

const std::vector<Phrase>& newline_phrases()
{
    static const std::vector<Phrase> phrases = {
        {"left", "outer", "join"},
        {"right", "outer", "join"},
        {"full", "outer", "join"},
        {"cross", "apply"},
        {"cross", "join"},
        {"inner", "join"},
        {"left", "join"},
        {"right", "join"},
        {"full", "join"},
        {"outer", "apply"},
        {"outer", "join"},
        {"natural", "join"},
        {"join"},
        {"and"},
        {"or"},
        {"xor"},
        {"when"},
        {"else"},
    };
    return phrases;
}

// Consulted only after the phrase tables, so "delete" here covers uses outside "delete from": in
// "on delete cascade" it is lower-cased but starts no new line.
const std::set<std::string, std::less<>>& reserved_words()
{
    static const std::set<std::string, std::less<>> words = {
        "all",
        "alter",
        "and",
        "any",
        "as",
        "asc",
        "begin",
        "between",
        "by",
        "cascade",
        "case",
        "check",
        "column",
        "commit",
        "constraint",
        "create",
        "cross",
        "database",
        "default",
        "delete",
        "desc",
        "distinct",
        "drop",
        "else",
        "end",
        "escape",
        "exists",
        "false",
        "foreign",
        "from",
        "full",
        "function",
        "grant",
        "if",
        "ilike",
        "in",
        "index",
        "inner",
        "insert",
        "interval",
        "into",
        "is",
        "join",
        "key",
        "left",
        "like",
        "not",
        "null",
        "nulls",
        "on",
        "or",
        "outer",
        "over",
        "primary",
        "procedure",
        "references",
        "replace",
        "revoke",
        "right",
        "rollback",
        "rows",
        "schema",
        "table",
        "then",
        "to",
        "transaction",
        "trigger",
        "true",
        "truncate",
        "unique",
        "using",
        "view",
        "when",
        "where",
        "window",
        "within",
        "first",
        "last",
        "recursive",
        "temporary",
        "unsigned",
    };
    return words;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Bytes from 0x80 up belong to words so that names in UTF-8 are not split inside a character.
bool is_word_byte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) || c == '_' || c == '$' || c == '@' || byte >= 0x80;
}

class Tokenizer {
public:
    explicit Tokenizer(std::string_view text) : text_(text) {}

    // Each call of `next` consumes at least one byte, which is what ends this loop. White space
    // becomes tokens too, as the formatter looks at it.
    std::vector<Token> run()
    {
        std::vector<Token> tokens;
        while (i_ < text_.size()) {
            check_stop();
            tokens.push_back(next());
        }
        return tokens;
    }

private:
    Token take(TokenKind kind, std::size_t end)
    {
        Token token{kind, std::string(text_.substr(i_, end - i_))};
        i_ = end;
        return token;
    }

    // A backslash hides the next byte except inside backticks, and a doubled quote is part of the
    // text. For 'it''s' the quote at 3 is followed by another, so the scan jumps to 5 and ends at
    // the quote at 6, returning 7. Unterminated text runs to the end of the input, which also
    // covers a backslash as the last byte.
    std::size_t quoted_end(char quote) const
    {
        std::size_t j = i_ + 1;
        while (j < text_.size()) {
            if (text_[j] == '\\' && quote != '`') {
                j += 2;
                continue;
            }
            if (text_[j] == quote) {
                if (j + 1 < text_.size() && text_[j + 1] == quote) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return text_.size();
    }

    // The words of a keyword phrase starting here, or nothing.
    std::optional<std::size_t> match_phrase(const Phrase& phrase) const
    {
        // Takes whole words, so "settings" does not match "set", and demands white space between
        // them. For "GROUP  BY x" the first word ends at 5, two spaces lead to 7, and the result
        // is 9, just past "BY".
        std::size_t j = i_;
        for (std::size_t w = 0; w < phrase.size(); ++w) {
            if (w > 0) {
                const std::size_t before = j;
                while (j < text_.size() && std::isspace(static_cast<unsigned char>(text_[j])))
                    ++j;
                if (j == before)
                    return std::nullopt;
            }
            std::size_t end = j;
            while (end < text_.size() && is_word_byte(text_[end]))
                ++end;
            if (lower(text_.substr(j, end - j)) != phrase[w])
                return std::nullopt;
            j = end;
        }
        return j;
    }

    std::optional<Token> keyword()
    {
        const std::pair<const std::vector<Phrase>*, TokenKind> groups[] = {
            {&top_level_no_indent_phrases(), TokenKind::TopLevelNoIndent},
            {&newline_phrases(), TokenKind::Newline},
            {&top_level_phrases(), TokenKind::TopLevel},
        };
        for (const auto& [phrases, kind] : groups) {
            for (const Phrase& phrase : *phrases) {
                if (const auto end = match_phrase(phrase)) {
                    // Inner white space of a phrase becomes one space.
                    std::string text;
                    for (const std::string_view word : phrase)
                        text += (text.empty() ? "" : " ") + std::string(word);
                    i_ = *end;
                    return Token{kind, text};
                }
            }
        }
        return std::nullopt;
    }

    Token next()
    {
        const char c = text_[i_];
        if (std::isspace(static_cast<unsigned char>(c))) {
            std::size_t end = i_;
            while (end < text_.size() && std::isspace(static_cast<unsigned char>(text_[end])))
                ++end;
            return take(TokenKind::Space, end);
        }
        const std::string_view rest = text_.substr(i_);
        if (rest.starts_with("--") || c == '#')
            return take(TokenKind::LineComment, std::min(text_.find('\n', i_), text_.size()));
        if (rest.starts_with("/*")) {
            const std::size_t close = text_.find("*/", i_ + 2);
            return take(TokenKind::BlockComment, close == std::string_view::npos ? text_.size() : close + 2);
        }
        if (c == '\'' || c == '"' || c == '`')
            return take(TokenKind::String, quoted_end(c));
        if (c == '[') {
            const std::size_t close = text_.find(']', i_);
            return take(TokenKind::String, close == std::string_view::npos ? text_.size() : close + 1);
        }
        if (c == '(')
            return take(TokenKind::Open, i_ + 1);
        if (c == ')')
            return take(TokenKind::Close, i_ + 1);
        if (c == ',')
            return take(TokenKind::Comma, i_ + 1);
        if (c == ';')
            return take(TokenKind::Semicolon, i_ + 1);
        if (c == '.' && !(i_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[i_ + 1]))))
            return take(TokenKind::Dot, i_ + 1);
        if (is_word_byte(c) || c == '.') {
            if (auto token = keyword())
                return *token;
            std::size_t end = i_;
            while (end < text_.size() && (is_word_byte(text_[end]) || text_[end] == '.'))
                ++end;
            // A dot inside a word joins names ("t.a") unless it starts a number.
            std::string_view word = text_.substr(i_, end - i_);
            // For "t.a" the run of three bytes is cut to "t", leaving the dot and "a" for later
            // tokens, while "1.5" starts with a digit and stays whole.
            if (!std::isdigit(static_cast<unsigned char>(word.front())) && word.front() != '.')
                end = i_ + std::min(word.size(), word.find('.'));
            const std::string lowered = lower(text_.substr(i_, end - i_));
            // Treating "case" and "end" as brackets lets them indent and nest like parentheses.
            // The comma expression moves `i_` on and yields the lowered text.
            if (lowered == "case")
                return Token{TokenKind::Open, (i_ = end, lowered)};
            if (lowered == "end")
                return Token{TokenKind::Close, (i_ = end, lowered)};
            if (reserved_words().contains(lowered))
                return Token{TokenKind::Reserved, (i_ = end, lowered)};
            return take(TokenKind::Word, end);
        }
        // The three-byte "->>" has to precede "->", or its last byte would become an operator of
        // its own with a space before it.
        static constexpr std::array<std::string_view, 12> operators = {
            "<>", "<=", ">=", "!=", "==", "||", "::", "->>", "->", "=>", "<<", ">>"};
        for (const std::string_view op : operators) {
            if (rest.starts_with(op))
                return take(TokenKind::Operator, i_ + op.size());
        }
        return take(TokenKind::Operator, i_ + 1);
    }

    std::string_view text_;
    std::size_t i_ = 0;
};

class Formatter {
public:
    explicit Formatter(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    std::string run()
    {
        for (index_ = 0; index_ < tokens_.size(); ++index_) {
            check_stop();
            format(tokens_[index_]);
        }
        const auto first = out_.find_first_not_of(" \t\n\r");
        if (first == std::string::npos)
            return {};
        const auto last = out_.find_last_not_of(" \t\n\r");
        return out_.substr(first, last - first + 1);
    }

private:
    // What a level on the stack belongs to: a TopLevel one ends at the next clause, a Block one
    // only at a closing bracket or a semicolon.
    enum class Indent { TopLevel, Block };

    void format(const Token& token)
    {
        switch (token.kind) {
        case TokenKind::Space: return;
        // The line break is required here: whatever followed on the same line would become part of
        // the comment.
        case TokenKind::LineComment:
            out_ += token.text;
            newline();
            return;
        case TokenKind::BlockComment:
            newline();
            out_ += token.text;
            newline();
            return;
        // The previous clause's level goes before the new keyword is written, so clauses of one
        // query align. "select a from b" gives "select", an indented "a", then "from" back at the
        // margin with "b" indented below it.
        case TokenKind::TopLevel:
            pop_top_level();
            newline();
            out_ += token.text;
            indents_.push_back(Indent::TopLevel);
            newline();
            return;
        case TokenKind::TopLevelNoIndent:
            pop_top_level();
            newline();
            out_ += token.text;
            newline();
            return;
        case TokenKind::Newline:
            if (inline_depth_ > 0) {
                out_ += token.text + " ";
                return;
            }
            newline();
            out_ += token.text + " ";
            return;
        case TokenKind::Open: open_block(token); return;
        case TokenKind::Close: close_block(token); return;
        case TokenKind::Comma:
            trim_spaces();
            out_ += ", ";
            if (inline_depth_ == 0)
                newline();
            return;
        // A semicolon resets all nesting, so a bracket left open in one statement does not indent
        // the next.
        case TokenKind::Semicolon:
            trim_spaces();
            out_ += ";";
            indents_.clear();
            inline_depth_ = 0;
            out_ += "\n";
            return;
        case TokenKind::Dot:
            trim_spaces();
            out_ += ".";
            return;
        default: out_ += token.text + " "; return;
        }
    }

    // Words are written with a trailing space, so for "count(" the output ends in "count " and
    // that space is trimmed; "in (" keeps it because a Space token lies between. Inside an inline
    // block, nested brackets stay inline without another check, as the outer check already covered
    // them.
    void open_block(const Token& token)
    {
        // A function call keeps its parenthesis on the name.
        const bool glued = token.text == "(" && index_ > 0 && tokens_[index_ - 1].kind != TokenKind::Space
            && tokens_[index_ - 1].kind != TokenKind::Open;
        if (glued)
            trim_spaces();
        out_ += token.text;
        if (inline_depth_ > 0 || fits_inline()) {
            ++inline_depth_;
            if (token.text != "(")
                out_ += " ";
            return;
        }
        indents_.push_back(Indent::Block);
        check_nesting(indents_.size());
        newline();
    }

    // Clause levels above the matching Block are dropped with it, so the bracket returns to the
    // indent in force where the block was opened. A close without an open empties the stack and
    // goes on at the margin.
    void close_block(const Token& token)
    {
        if (inline_depth_ > 0) {
            --inline_depth_;
            if (token.text == ")")
                trim_spaces();
            out_ += token.text + " ";
            return;
        }
        while (!indents_.empty()) {
            const Indent last = indents_.back();
            indents_.pop_back();
            if (last == Indent::Block)
                break;
        }
        newline();
        out_ += token.text + " ";
    }

    // Starts at the opening token itself and succeeds at the close that brings the depth back to
    // zero. "(a, b)" adds up to 6 and fits; a clause, join, "and" or "when" before the close
    // forces a block, as does a missing close. The length limit also keeps the look-ahead short.
    bool fits_inline() const
    {
        std::size_t length = 0;
        int depth = 0;
        for (std::size_t i = index_; i < tokens_.size(); ++i) {
            const Token& token = tokens_[i];
            length += token.kind == TokenKind::Space ? 1 : token.text.size();
            if (length > max_inline_block)
                return false;
            switch (token.kind) {
            case TokenKind::Open: ++depth; break;
            case TokenKind::Close:
                if (--depth == 0)
                    return true;
                break;
            case TokenKind::Semicolon:
            case TokenKind::TopLevel:
            case TokenKind::TopLevelNoIndent:
            case TokenKind::Newline:
            case TokenKind::LineComment:
            case TokenKind::BlockComment: return false;
            default: break;
            }
        }
        return false;
    }

    void pop_top_level()
    {
        if (!indents_.empty() && indents_.back() == Indent::TopLevel)
            indents_.pop_back();
    }

    void trim_spaces()
    {
        while (!out_.empty() && (out_.back() == ' ' || out_.back() == '\t'))
            out_.pop_back();
    }

    // Trimming first removes the indent of a line that is still empty, so calls in a row leave no
    // blank line and only refresh the indent. After "a", a newline and two spaces, the spaces go,
    // no second newline is added and the current indent is written.
    void newline()
    {
        trim_spaces();
        if (!out_.empty() && out_.back() != '\n')
            out_ += '\n';
        check_result_size(out_.size() + indents_.size() * indent_step.size());
        for (std::size_t i = 0; i < indents_.size(); ++i)
            out_ += indent_step;
    }

    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    // Two TopLevel entries never sit next to each other, because `pop_top_level` runs before each
    // push of one. Checking the nesting in `open_block` alone therefore bounds the whole stack.
    std::vector<Indent> indents_;
    int inline_depth_ = 0;
    std::string out_;
};

} // namespace

std::string format_sql(std::string_view text)
{
    return Formatter(Tokenizer(text).run()).run();
}

} // namespace scrivlet::format
