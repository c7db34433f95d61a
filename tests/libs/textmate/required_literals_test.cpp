/*
 * Checks the literals drawn from a pattern, at least one of which a line must hold for the pattern
 * to match. One test compares them with fixed lists for small patterns. The other takes the
 * patterns of the embedded grammars, lets Oniguruma say where they match in sample lines, and
 * requires the literal check to agree wherever there is a match. It does not mind a literal found
 * where nothing matches, as that costs a search and loses no token.
 */
#include "libs/textmate/data/embedded_data.h"
#include "libs/textmate/regex.h"
#include "libs/textmate/required_literals.h"
#include "tests/libs/textmate/onig_oracle.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using scrivlet::textmate::required_literals;

namespace {

// A pattern with no required literals gives an empty list, which is what {} stands for in the
// cases below.
std::vector<std::string> literals_of(std::string_view pattern)
{
    const auto required = required_literals(pattern);
    return required ? required->any_of : std::vector<std::string>{};
}

} // namespace

TEST(RequiredLiterals, Extraction)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> literals;
    };
    // A literal counts only if no match can do without it. In "ab+c" one "b" must follow the "a",
    // but more may come before the "c", so "ab" is certain and "abc" is not. In "ab*c" the "b" may
    // be missing, which leaves "a". Alternatives are listed together and sorted, as one of them is
    // enough, and a pattern that ignores case gives none.
    const Case cases[] = {
        {"abc", {"abc"}},
        {"\\b(?:if|else|while)\\b", {"else", "if", "while"}},
        {"ab+c", {"ab"}},
        {"ab*c", {"a"}},
        {"a(?:x|)b", {"a"}},
        {"(?=foo)\\w+", {"foo"}},
        {"(?!foo)\\w+", {}},
        {"(?<=\\.)name", {"name"}},
        {"x{2,}y", {"x"}},
        {"x{0,3}yz", {"yz"}},
        {"a{b", {"a{b"}},
        {"\\(\\)", {"()"}},
        {"[abc]+def", {"def"}},
        {"[]x]q", {"q"}},
        {"(?i)abc", {}},
        {"(?i:abc)", {}},
        {"\\x41b", {}},
        {"\\1abc", {"abc"}},
        {"(?<name>ab)\\k<name>", {"ab"}},
        {"a+?b", {"a"}},
        {"//.*$", {"//"}},
        {"(?#comment)xy", {"xy"}},
        {"(unclosed", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(literals_of(c.pattern), c.literals) << c.pattern;
}

// Wherever Oniguruma finds a match of a grammar pattern, the line holds one
// of the pattern's literals: skipping a search never loses a match.
TEST(RequiredLiterals, NeverRuleOutAMatchOfAnyEmbeddedPattern)
{
    const std::vector<std::string> lines = {
        "#include <vector>\n",
        "int main(int argc, char** argv) { return 0; } // done\n",
        "  const x = `a${b}c` + 'd' + \"e\\n\"; /* c */\n",
        "def f(self, *args): return [x for x in args]\n",
        "<div class=\"a\" id='b'><!-- c --><br/></div>\n",
        "# Title *em* **strong** `code` [l](http://x)\n",
        "SELECT * FROM t WHERE a = 1 AND b LIKE '%x%';\n",
        "key: value # comment\n",
        "[section]\nname = 1.5e3\n",
        "fn main() -> Result<(), Box<dyn Error>> { let mut v = vec![]; }\n",
        "if [ -f \"$x\" ]; then echo ${y:-z}; fi\n",
        "template <typename T> class A : public B<T> { public: ~A() override; };\n",
        "@media (max-width: 10px) { a:hover { color: #fff !important } }\n",
        "\\begin{document} $x^2$ \\end{document}\n",
        "    }\n",
        "\n",
        "0x1F 1_000 3.14f 'c' \"\" NULL nil None true\n",
        "import { a as b } from './c.js'; export default class D extends E {}\n",
        "<?php echo $a->b(); ?>\n",
        "package main; func (s *S) M() error { return nil }\n",
        "=begin\n",
        "    @Override public static void main(String[] a) {}\n",
    };
    // Searches start where earlier tokens ended, so the texts must lie at or
    // after the start unless a lookbehind holds them.
    const std::vector<std::size_t> starts = {0, 3, 9, 20};
    // Counts the matches that were really compared, so that the test cannot pass by finding
    // nothing.
    std::size_t checked = 0;
    for (const auto& grammar : scrivlet::textmate::embedded_grammars()) {
        const auto document = nlohmann::json::parse(grammar.source.json);
        std::vector<std::string> patterns;
        // A std::function, because the lambda has to call itself by name to go down into nested
        // rules, repositories and captures.
        const std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& node) {
            if (node.is_object()) {
                for (const auto& [key, value] : node.items()) {
                    // The value must be a string: one of these keys can also be the name of a
                    // repository rule, whose object is then searched like the rest.
                    if ((key == "match" || key == "begin" || key == "end" || key == "while") && value.is_string())
                        patterns.push_back(value.get<std::string>());
                    else
                        collect(value);
                }
            } else if (node.is_array()) {
                for (const auto& item : node)
                    collect(item);
            }
        };
        collect(document);
        for (const auto& pattern : patterns) {
            const scrivlet::textmate::Regex regex(pattern, 0);
            const auto& required = regex.required();
            // Without required literals no search is ever skipped for this pattern, so there is
            // nothing to check.
            if (!required)
                continue;
            const auto found = scrivlet::textmate::testing::oniguruma_finds(regex.source(), lines, starts);
            // found is empty when Oniguruma rejects the pattern, and the loop then does nothing.
            for (std::size_t i = 0; i < found.size(); ++i) {
                for (std::size_t k = 0; k < starts.size(); ++k) {
                    if (!found[i][k])
                        continue;
                    ++checked;
                    // The start is cut to the line's length just as the oracle does it, so both
                    // look from the same place. For the line "\n", starts 3, 9 and 20 all become
                    // 1.
                    EXPECT_TRUE(required->found_in(lines[i], std::min(starts[k], lines[i].size())))
                        << grammar.source.name << ": " << pattern << " on " << lines[i] << " from " << starts[k];
                }
            }
        }
    }
    // Fails if the grammars yield too few patterns or the lines too few matches for the check to
    // mean much.
    EXPECT_GT(checked, 1000u);
}
