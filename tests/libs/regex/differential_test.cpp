// Runs the same patterns through this library and through PCRE2 and
// compares every match of the find-all loop, groups included.

#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"

// pcre2.h needs this before it is included. With 8, plain names such as pcre2_compile stand for
// the 8-bit functions, whose offsets count bytes and so compare directly with the matcher's slots.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace scrivlet::regex {
namespace {

using Slots = std::vector<std::uint64_t>;

// One pattern in up to two spellings. The crlf flag changes only how PCRE2 is set up; this library
// learns of CRLF mode from the R flag inside the pattern, so a CRLF case has to set both.
struct Case {
    std::string ours;
    std::string pcre; // empty: the same pattern
    bool crlf = false;
};

// Every case runs against all of these, so a new text is checked with each pattern in the file.
// The list is static, which keeps the returned reference valid and builds the strings once.
const std::vector<std::string>& subjects()
{
    static const std::vector<std::string> all = {
        "",
        "abc",
        "aaa bbb abab cab",
        "The quick brown fox_jumps over 12 lazy dogs.",
        "foo=bar, baz=qux; x=1 y=22 z=333",
        "line one\nline two\n\nlast line",
        "crlf one\r\ncrlf two\r\nlone\rcr\r\n",
        "Καλημέρα κόσμε, ΑΒΓ αβγ ς σ Σ",
        "Привет, мир! ёЁ",
        "中文文本：你好，世界。日本語のテキスト",
        "café naïve résumé Ünïcödé ÅåÆæ Straße STRASSE ẞ",
        "emoji 😀 and 🎉 mixed with text 😀x",
        "K k \u212A \u017F s S \u00B5 \u03BC \u039C",
        "digits 0123 \u0663\u0664 \uFF13\uFF14 and tabs\tand\u3000ideographic\u00A0nbsp",
        "aaaaaaaaaaaaaaaaaaaaab",
        "under_score __init__ a_b_c 9lives",
        "\n\n",
        "x\ny\r\nz\r",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one text over two lines
        "12:00 INFO call took 12 ms\n12:01 ERROR call took 7 ms\n\tat com.x.Yz.run(Yz.java:4)\n"
        "12:02 ERROR call to é took long ms, took x ms\r\n12:03 ERROR took\ntook ms ERRORtook ab ms",
    };
    return all;
}

// Pairs each of the 14 atoms with each of the 11 quantifiers, 154 cases in all. An atom must be a
// single unit, a character, class or group, since the quantifier is simply appended: "ab" followed
// by "{2}" would repeat only the "b".
std::vector<Case> generated_cases()
{
    const std::vector<std::string> atoms = {"a", "[a-c]", "\\w", "\\d", ".", "(ab|a)", "[^\\s]", "\\p{Greek}", "é",
        "中", "\\S", "(?:\\w|\\s)", "[α-ω]", "😀"};
    // The empty entry tests each atom unrepeated.
    const std::vector<std::string> quantifiers = {
        "", "*", "+", "?", "{2}", "{1,3}", "{2,}", "*?", "+?", "??", "{1,3}?"};
    std::vector<Case> cases;
    for (const auto& atom : atoms)
        for (const auto& quantifier : quantifiers)
            cases.push_back({atom + quantifier, "", false});
    return cases;
}

// Cases picked by hand, grouped by feature. The second string is needed where PCRE2 lacks the
// syntax or reads it differently under the options Pcre sets; it must then describe the same
// matches with the same groups in the same order, because groups are compared too.
std::vector<Case> written_cases()
{
    // Some respellings: "[a-z&&[^aeiou]]" becomes the consonant ranges written out, "\\<" becomes
    // "\\b(?=\\w)", and "(?U)a+" becomes "a+?" because U swaps greedy and lazy. POSIX classes are
    // written as ASCII ranges, since PCRE2_UCP would widen "[[:alpha:]]" to Unicode letters.
    // Look-ahead may appear only on the PCRE2 side, as compile() refuses it.
    return {
        // literals and escapes
        {"abc", "", false},
        {"ab|cd|b", "", false},
        {"\\.", "", false},
        {"\\x41|\\x{3b1}|\\u4E2D", "\\x41|\\x{3b1}|\\x{4E2D}", false},
        {"\\t|\\n", "", false},
        {"\\$\\^\\*\\+\\?\\(\\)\\[\\]\\{\\}\\|\\\\", "", false},
        {"\\#\\&\\-\\~", "\\#\\&\\-\\~", false},
        // classes
        {"[abc]+", "", false},
        {"[^abc]+", "", false},
        {"[a-z]+", "", false},
        {"[A-Za-z0-9_]+", "", false},
        {"[\\d,]+", "", false},
        {"[^\\w\\s]+", "", false},
        {"[]a]+", "", false},
        {"[a-]+", "", false},
        {"[-a]+", "", false},
        {"[\\[\\]]", "", false},
        {"[[:alpha:]]+", "[A-Za-z]+", false},
        {"[[:digit:][:space:]]+", "[0-9\\t\\n\\x0B\\f\\r ]+", false},
        {"[[:^alpha:]]+", "[^A-Za-z]+", false},
        {"[[:punct:]]", "[!-/:-@\\[-`{-~]", false},
        {"[a-z&&[^aeiou]]+", "[b-df-hj-np-tv-z]+", false},
        {"[a-z--[aeiou]]+", "[b-df-hj-np-tv-z]+", false},
        {"\\p{L}+", "", false},
        {"\\p{Lu}+", "", false},
        {"\\p{Ll}", "", false},
        {"\\P{L}+", "", false},
        {"\\pL\\pN", "", false},
        {"\\p{Han}+", "", false},
        {"\\p{Cyrillic}+", "", false},
        {"\\p{Greek}+", "", false},
        {"\\p{sc=Greek}+", "\\p{Greek}+", false},
        {"[\\p{Han}\\p{Hiragana}]+", "", false},
        {"[^\\p{L}\\s]+", "", false},
        {"\\p{Nd}+", "", false},
        {"\\d+", "", false},
        {"\\D+", "", false},
        {"\\s+", "", false},
        {"\\S+", "", false},
        {"\\w+", "", false},
        {"\\W+", "", false},
        {"[^\\x00-\\x7F]+", "", false},
        {"[\\u00e0-\\u00ff]+", "[\\x{e0}-\\x{ff}]+", false},
        // dot and s
        {".+", "", false},
        {"(?s).+", "", false},
        {"(?s:a.b)|.", "", false},
        {"e.l", "", false},
        {"o.\\w", "", false},
        // anchors
        {"^\\w+", "", false},
        {"\\w+$", "", false},
        {"^", "", false},
        {"$", "", false},
        {"^$", "", false},
        {"(?m)^\\w+", "", false},
        {"(?m)\\w+$", "", false},
        {"(?m)^", "", false},
        {"(?m)$", "", false},
        {"(?m)^$", "", false},
        {"(?m)^.*$", "", false},
        {"\\A\\w", "", false},
        {"\\w\\z", "", false},
        {"(?m)^l", "", false},
        {"(?m)e$", "", false},
        // CRLF mode
        {"(?Rm)^\\w+", "(?m)^\\w+", true},
        {"(?Rm)\\w+$", "(?m)\\w+$", true},
        {"(?Rm)^$", "(?m)^$", true},
        {"(?R).+", ".+", true},
        {"(?Rm)^.*$", "(?m)^.*$", true},
        {"(?Rm)o$", "(?m)o$", true},
        {"(?Rm)^c", "(?m)^c", true},
        // word boundaries
        {"\\b\\w+\\b", "", false},
        {"\\bo", "", false},
        {"o\\b", "", false},
        {"\\Bo\\B", "", false},
        {"\\b", "", false},
        {"\\B", "", false},
        {"\\b.", "", false},
        {"\\B.", "", false},
        {"\\b\\p{Greek}", "", false},
        {"\\p{Han}\\b", "", false},
        {"é\\b", "", false},
        {"\\<\\w+", "\\b(?=\\w)\\w+", false},
        {"\\w+\\>", "\\w+\\b(?!\\w)", false},
        {"\\b{start}\\w", "\\b(?=\\w)\\w", false},
        {"\\w\\b{end}", "\\w\\b(?!\\w)", false},
        {"(?-u:\\b)\\w", "(?:(?<![A-Za-z0-9_])(?=[A-Za-z0-9_])|(?<=[A-Za-z0-9_])(?![A-Za-z0-9_]))\\w", false},
        // case folding
        {"(?i)abc", "", false},
        {"(?i)ABAB", "", false},
        {"(?i)[a-c]+", "", false},
        {"(?i)k", "", false},
        {"(?i)s", "", false},
        {"(?i)σ", "", false},
        {"(?i)straße", "", false},
        {"(?i)ß", "", false},
        {"(?i)µ", "", false},
        {"(?i)å", "", false},
        {"(?i)ё", "", false},
        {"(?i)καλημέρα", "", false},
        {"(?i)[^a-z\\s]+", "", false},
        {"(?i)[Α-Ω]+", "", false},
        {"(?i:ab)AB", "", false},
        {"a(?i)b|c", "", false},
        {"(?i)the|FOX", "", false},
        {"(?i)ünï", "", false},
        // repetition
        {"a*", "", false},
        {"a+", "", false},
        {"a?", "", false},
        {"a*?", "", false},
        {"a+?b", "", false},
        {"a{3}", "", false},
        {"a{2,4}", "", false},
        {"a{2,4}?", "", false},
        {"a{5,}", "", false},
        {"a{0}", "", false},
        {"(ab)+", "", false},
        {"(ab)*c", "", false},
        {"(a|b)*", "", false},
        {"(a|b)+?b", "", false},
        {"(?:a|ab)+c", "", false},
        {"x*", "", false},
        {"\\w{2,3}", "", false},
        {"\\d{2}", "", false},
        {"[aeiou]{2,}", "", false},
        {"(\\w)(\\w)?", "", false},
        {"(a?)(a?)(a?)", "", false},
        {"(?U)a+", "a+?", false},
        {"(?U)a+?", "a+", false},
        // groups and alternation priority
        {"(a|ab)(c|bcd)(d*)", "", false},
        {"(\\w+)=(\\w+)", "", false},
        {"(?P<key>\\w+)=(?P<value>\\w+)", "", false},
        {"(?<key>\\w+)=(?<value>\\d+)", "", false},
        {"(a)|b", "", false},
        {"(a)|(b)|(c)", "", false},
        {"((a)(b))?c", "", false},
        {"(((a)))", "", false},
        {"(\\w+) (\\w+)", "", false},
        {"(\\p{L}+)(\\p{P})", "", false},
        {"(.)\\s(.)", "", false},
        {"(?:(a)|(b))+", "", false},
        {"(x)?y?", "", false},
        {"(lin|line)( one| o)", "", false},
        {"(?:)", "", false},
        {"|a", "", false},
        {"a|", "", false},
        {"(a+|b+)*c", "", false},
        {"(\\d+)\\.?", "", false},
        // a literal that many lines hold and few complete
        {"ERROR.*took [a-z]+ ms", "", false},
        {"took ([a-z]+|\\d+) ms\\b", "", false},
        {"(\\w+) took \\d+ ms", "", false},
        {"(?m)^\\S+ ERROR\\b.*$", "", false},
        {"at com\\.\\w+\\.(\\w+)\\.\\w+\\(", "", false},
        {"\\btook\\b\\s+\\p{L}+", "", false},
        {"took (a|ab|abc)?", "", false},
        {"ERROR (call|call took)(.*?)ms", "", false},
        {"at ([a-z]+)(\\.[a-z]+)*?\\(", "", false},
        // spanning lines
        {"one\\nline", "", false},
        {"one\\r?\\n", "", false},
        {"\\r\\n", "", false},
        {"[\\r\\n]+", "", false},
        {"two\\s+\\w+", "", false},
        // verbose
        {"(?x) a b # comment\n c", "(?x) a b # comment\n c", false},
        {"(?x)\\w + \\ \\w", "(?x)\\w + \\ \\w", false},
        // Unicode text
        {"中文", "", false},
        {"[你好世界]+", "", false},
        {"\\p{Hiragana}+", "", false},
        {"😀.", "", false},
        {"[😀🎉]", "", false},
        {"[^😀]+", "", false},
        {"\\w+é", "", false},
        {"[à-ÿ]+", "", false},
        // look-behind
        {"(?<=a)b", "", false},
        {"(?<!a)b", "", false},
        {"(?<=\\d{2})\\d", "", false},
        {"(?<=^|, |,)\\w+", "", false},
        {"(?<=ab|c)\\w", "", false},
        {"(?<!\\w)\\w", "", false},
        {"(?<=é)\\w", "", false},
        {"(?<=\\p{Greek})\\p{Greek}", "", false},
        {"(?<=foo=)\\w+", "", false},
        {"(?<=\\n)\\w+", "", false},
        {"\\w+(?<=e)", "", false},
        {"(?<!^)\\w", "", false},
    };
}

// Owns one compiled pattern and one match data block. Each find() overwrites that block, so
// results are copied out into Slots before returning.
class Pcre {
public:
    // A refused pattern leaves both pointers null and throws nothing; the caller must ask valid()
    // before calling find().
    explicit Pcre(const Case& c)
    {
        // Needed only during compilation: the newline choice is stored in the compiled code, so
        // the context can go when the constructor ends.
        std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
            pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
        // Makes CR, LF and the CR LF pair all count as line ends for the dot, "^" and "$", the
        // counterpart of the R flag. Without it, the default that PCRE2 was built with applies.
        if (c.crlf)
            pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANYCRLF);
        const std::string& pattern = c.pcre.empty() ? c.ours : c.pcre;
        int error = 0;
        PCRE2_SIZE offset = 0;
        // UTF and UCP make characters, "\\w", "\\d" and "\\b" follow Unicode. The other two
        // options settle line ends. On "\n\n", plain "$" matches only at 2, where PCRE2 would
        // otherwise also accept 1, and "(?m)^" matches at 0, 1 and 2, where PCRE2 would otherwise
        // leave out 2.
        code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_CIRCUMFLEX, &error, &offset, context.get());
        if (code_)
            data_ = pcre2_match_data_create_from_pattern(code_, nullptr);
    }
    ~Pcre()
    {
        // Both functions accept null, so a refused pattern needs no special case.
        pcre2_match_data_free(data_);
        pcre2_code_free(code_);
    }

    bool valid() const { return code_ != nullptr; }

    // Looks for the first match at or after the byte offset from and returns it in the matcher's
    // slot layout, start and end by turns with the whole match first.
    std::optional<Slots> find(const std::string& subject, std::size_t from, std::size_t slot_count)
    {
        // In UTF mode PCRE2 refuses a start offset inside a character, and find_all advances by
        // single bytes after an empty match. Continuation bytes have the form 10xxxxxx, so from 1
        // inside a two-byte "é" this moves on to 2.
        while (from < subject.size() && (std::uint8_t(subject[from]) & 0xC0) == 0x80)
            ++from;
        int rc =
            pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data_, nullptr);
        // No match and errors both give negative codes; either one ends the loop in find_all.
        if (rc < 0)
            return std::nullopt;
        PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data_);
        // Starting with every slot unset covers groups that PCRE2 reports no pair for.
        Slots slots(slot_count, PikeMatcher::no_position);
        std::size_t pairs = pcre2_get_ovector_count(data_);
        // Translates PCRE2's mark for an unset group into the matcher's own, so a group that took
        // no part compares equal on both sides. The second condition keeps i inside the offset
        // vector, which holds two entries per pair.
        for (std::size_t i = 0; i < slot_count && i / 2 < pairs; ++i)
            slots[i] = ovector[i] == PCRE2_UNSET ? PikeMatcher::no_position : ovector[i];
        return slots;
    }

private:
    pcre2_code* code_ = nullptr;
    pcre2_match_data* data_ = nullptr;
};

// The find-all loop of the bulk search: no empty match right after another.
template <typename Find>
std::vector<Slots> find_all(std::size_t length, Find find)
{
    // Both engines go through this same loop, so a difference in the results comes from the
    // finders and not from the way they are stepped.
    std::vector<Slots> all;
    std::size_t pos = 0;
    std::optional<std::size_t> previous_end;
    // The end of the text is a valid start too: "$" or an empty match can be found there.
    while (pos <= length) {
        auto m = find(pos);
        if (!m)
            break;
        std::size_t start = (*m)[0];
        std::size_t end = (*m)[1];
        // Drops an empty match that touches the end of the last one recorded. For "a*" on "abc":
        // 0..1 is kept, the empty match at 1 is dropped, and those at 2 and 3 are kept.
        if (start == end && previous_end == end) {
            if (end == length)
                break;
            // Searching again from end would find the same empty match forever. The new position
            // may lie inside a character; both finders move on to the next boundary themselves.
            pos = end + 1;
            continue;
        }
        all.push_back(*m);
        previous_end = end;
        if (start != end)
            pos = end;
        else if (end == length)
            break;
        else
            pos = end + 1;
    }
    return all;
}

// Turns matches into text so that a failed comparison prints something readable. For "(a)|b" on
// "ab" it gives "[0..1 0..1][1..2 -]", where the dash is the group that took no part in the second
// match.
std::string describe(const std::vector<Slots>& matches)
{
    std::string out;
    for (const auto& slots : matches) {
        out += "[";
        for (std::size_t i = 0; i < slots.size(); i += 2) {
            if (i)
                out += " ";
            // The start slot alone decides whether a group is set. Reading i + 1 relies on an even
            // number of slots, two per group.
            out += slots[i] == PikeMatcher::no_position
                ? "-"
                : std::to_string(slots[i]) + ".." + std::to_string(slots[i + 1]);
        }
        out += "]";
    }
    return out;
}

// Compiles the case with both engines and compares all matches on every subject. The fatal checks
// return from this function only, so the calling loop still goes on to the next case.
void expect_agreement(const Case& c)
{
    auto automaton = compile(c.ours);
    ASSERT_TRUE(automaton) << c.ours << ": " << automaton.error();
    Pcre pcre(c);
    ASSERT_TRUE(pcre.valid()) << "PCRE2 refused " << (c.pcre.empty() ? c.ours : c.pcre);
    // The largest possible limit, so table size never rules out a pattern here.
    auto matcher = PikeMatcher::create(*automaton, UINT64_MAX);
    ASSERT_TRUE(matcher);
    // Both sides are described with this width. If PCRE2 saw fewer groups than this library, the
    // extra slots would stay unset.
    const std::size_t slot_count = automaton->slot_count();
    for (const auto& subject : subjects()) {
        MemorySubject text(subject);
        // Copies the slots out because find_all keeps earlier matches while the same matcher runs
        // again.
        auto ours = find_all(subject.size(), [&](std::size_t from) -> std::optional<Slots> {
            if (matcher->find(text, from) != SearchResult::Match)
                return std::nullopt;
            return Slots(matcher->slots().begin(), matcher->slots().end());
        });
        auto theirs = find_all(subject.size(), [&](std::size_t from) { return pcre.find(subject, from, slot_count); });
        // Not fatal, so one run reports every subject on which the pattern differs.
        EXPECT_EQ(describe(ours), describe(theirs)) << "pattern " << c.ours << " on \"" << subject << "\"";
    }
}

TEST(RegexDifferential, GeneratedAtomsAndQuantifiers)
{
    for (const auto& c : generated_cases())
        expect_agreement(c);
}

TEST(RegexDifferential, WrittenCases)
{
    for (const auto& c : written_cases())
        expect_agreement(c);
}

TEST(RegexDifferential, CaseInsensitiveGeneratedCases)
{
    // Only here do the two differ by design: this library folds the case of
    // property classes too.
    for (auto c : generated_cases()) {
        // Among the generated atoms this leaves out "\\p{Greek}" with its 11 quantifiers, so 143
        // of the 154 cases run.
        if (c.ours.starts_with("\\p"))
            continue;
        // Changing this one field is enough because generated cases leave pcre empty and PCRE2
        // then gets the same string. A case with its own PCRE2 spelling would need the prefix
        // there as well.
        c.ours = "(?i)" + c.ours;
        expect_agreement(c);
    }
}

} // namespace
} // namespace scrivlet::regex
