/*
 * Makes up Markdown, HTML, CSV and C++ text for the benchmarks from fixed word pools and a seeded
 * random generator. Each function that takes a seed creates its own Writer and appends pieces
 * drawn from it until the text has the requested size. The pieces share the Writer's random state,
 * so the order of the draws decides the text: one draw more or less changes what follows, while
 * the same seed and size give the same text in the same build. The nested divs use no randomness
 * and depend on the depth alone.
 */
#include "bench/typing/sample_documents.h"

#include <array>
#include <random>
#include <vector>

namespace scrivlet::bench {
namespace {

// Each word starts with a lowercase ASCII letter, which sentence_words relies on. The size is
// spelled out, so removing a word without lowering it leaves an empty view that pick could return.
constexpr std::array<std::string_view, 120> english{
    "the",
    "a",
    "of",
    "and",
    "to",
    "in",
    "is",
    "that",
    "for",
    "it",
    "with",
    "as",
    "was",
    "on",
    "be",
    "by",
    "this",
    "are",
    "from",
    "or",
    "have",
    "an",
    "they",
    "which",
    "one",
    "you",
    "were",
    "all",
    "we",
    "when",
    "there",
    "can",
    "editor",
    "document",
    "preview",
    "window",
    "river",
    "mountain",
    "library",
    "journey",
    "evening",
    "kitchen",
    "harbour",
    "letter",
    "question",
    "answer",
    "garden",
    "winter",
    "summer",
    "market",
    "station",
    "engine",
    "pattern",
    "measure",
    "balance",
    "notebook",
    "carefully",
    "quickly",
    "quietly",
    "rarely",
    "often",
    "together",
    "already",
    "perhaps",
    "bright",
    "narrow",
    "ancient",
    "gentle",
    "curious",
    "distant",
    "familiar",
    "heavy",
    "writes",
    "reads",
    "builds",
    "follows",
    "remembers",
    "explains",
    "carries",
    "opens",
    "changes",
    "describes",
    "collects",
    "returns",
    "measures",
    "compares",
    "arrives",
    "leaves",
    "through",
    "between",
    "against",
    "without",
    "around",
    "before",
    "after",
    "under",
    "paragraph",
    "sentence",
    "chapter",
    "margin",
    "version",
    "history",
    "method",
    "result",
    "table",
    "function",
    "variable",
    "server",
    "request",
    "response",
    "archive",
    "schedule",
    "colour",
    "shadow",
    "lantern",
    "bicycle",
    "telescope",
    "orchard",
    "compass",
    "ladder",
};

constexpr std::array<std::string_view, 60> chinese{
    "我们",
    "今天",
    "文档",
    "编辑",
    "预览",
    "窗口",
    "句子",
    "段落",
    "时间",
    "问题",
    "答案",
    "城市",
    "河流",
    "山脉",
    "图书馆",
    "旅行",
    "晚上",
    "厨房",
    "港口",
    "信件",
    "花园",
    "冬天",
    "夏天",
    "市场",
    "车站",
    "引擎",
    "模式",
    "测量",
    "平衡",
    "笔记",
    "仔细地",
    "很快",
    "安静地",
    "经常",
    "一起",
    "已经",
    "也许",
    "明亮",
    "狭窄",
    "古老",
    "温柔",
    "好奇",
    "遥远",
    "熟悉",
    "沉重",
    "写作",
    "阅读",
    "建造",
    "跟随",
    "记得",
    "解释",
    "携带",
    "打开",
    "改变",
    "描述",
    "收集",
    "返回",
    "比较",
    "到达",
    "离开",
};

constexpr std::array<std::string_view, 40> identifiers{
    "count",
    "index",
    "buffer",
    "offset",
    "length",
    "value",
    "result",
    "cursor",
    "line",
    "column",
    "widget",
    "parser",
    "token",
    "scope",
    "rule",
    "state",
    "frame",
    "node",
    "child",
    "parent",
    "width",
    "height",
    "margin",
    "style",
    "theme",
    "colour",
    "font",
    "layout",
    "block",
    "range",
    "start",
    "end",
    "limit",
    "budget",
    "cache",
    "entry",
    "key",
    "path",
    "folder",
    "name",
};

// Draws its random choices from one engine and returns finished pieces of text. The Markdown block
// methods end their result with a blank line, so blocks can be joined in any order without running
// into each other; the HTML blocks end with a single newline, since tags mark their bounds.
class Writer {
public:
    explicit Writer(std::uint64_t seed) : random_(seed) {}

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }
    int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    std::string_view pick(const std::array<T, N>& pool)
    {
        // The view points at a string literal, so it stays valid after the pool itself is gone, as
        // with the local pool in code_fence.
        return pool[static_cast<std::size_t>(below(N))];
    }

    // Half of the names are one word, the rest two in camel case: cursor and line give cursorLine.
    // Names can repeat, so generate_cpp_header adds a counter to its type names.
    std::string identifier()
    {
        std::string name(pick(identifiers));
        if (chance(50)) {
            std::string second(pick(identifiers));
            second[0] = static_cast<char>(second[0] - 'a' + 'A');
            name += second;
        }
        return name;
    }

    std::string words(int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            out += pick(english);
        }
        return out;
    }

    std::string sentence()
    {
        std::string out;
        const int count = between(4, 22);
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            // One draw settles the form of each slot: 0 to 2 bold, 3 to 5 italic, 6 and 7 code, 8
            // a link, 9 a formula in one case out of five. A 9 that misses its second draw becomes
            // a plain word, as do 10 to 99.
            const int kind = below(100);
            if (kind < 3)
                out += "**" + words(between(1, 3)) + "**";
            else if (kind < 6)
                out += "*" + words(between(1, 2)) + "*";
            else if (kind < 8)
                out += "`" + identifier() + "()`";
            else if (kind < 9)
                out += "[" + words(between(1, 3)) + "](https://example.org/" + identifier() + "/"
                    + std::to_string(below(900)) + ")";
            else if (kind < 10 && chance(20))
                out += "$x_" + std::to_string(below(9)) + "^2 + y$";
            else
                out += pick(english);
        }
        // A sentence may open with markup, so only a lowercase letter is raised; a leading
        // asterisk, backtick, bracket or dollar sign stays as it is.
        out[0] = static_cast<char>(out[0] >= 'a' && out[0] <= 'z' ? out[0] - 'a' + 'A' : out[0]);
        out += chance(15) ? "?" : ".";
        return out;
    }

    std::string paragraph()
    {
        std::string out;
        const int count = between(1, 7);
        for (int i = 0; i < count; ++i) {
            // A single newline is a soft break in Markdown, so about a fifth of the joins wrap the
            // source without splitting the paragraph; only the blank line at the end closes it.
            if (i)
                out += chance(20) ? "\n" : " ";
            out += sentence();
        }
        return out + "\n\n";
    }

    std::string chinese_paragraph()
    {
        std::string out;
        const int sentences = between(1, 5);
        for (int s = 0; s < sentences; ++s) {
            const int count = between(4, 16);
            for (int i = 0; i < count; ++i) {
                out += pick(chinese);
                if (i + 1 < count && chance(15))
                    out += "，";
            }
            out += chance(20) ? "？" : "。";
        }
        return out + "\n\n";
    }

    std::string heading()
    {
        const int level = between(1, 4);
        return std::string(static_cast<std::size_t>(level), '#') + " "
            + (chance(25) ? std::string(pick(chinese)) + std::string(pick(chinese)) : sentence_words()) + "\n\n";
    }

    // The subtraction needs a lowercase ASCII first letter: t is 116, minus 97 plus 65 gives 84,
    // which is T. The result is plain ASCII, so table can shorten it with substr at any byte.
    std::string sentence_words()
    {
        std::string title = words(between(2, 7));
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        return title;
    }

    std::string list()
    {
        std::string out;
        const int kind = below(3);
        const int count = between(2, 8);
        for (int i = 0; i < count; ++i) {
            // Two spaces nest a bullet or task item under the last unindented one; the first item
            // has nothing to sit under and stays at the margin.
            const std::string indent = i > 0 && chance(20) ? "  " : "";
            if (kind == 0)
                out += indent + "- ";
            else if (kind == 1)
                out += indent + std::to_string(i + 1) + ". ";
            else
                out += indent + (chance(40) ? "- [x] " : "- [ ] ");
            out += chance(20) ? std::string(pick(chinese)) + std::string(pick(chinese)) : words(between(2, 12));
            out += "\n";
        }
        return out + "\n";
    }

    std::string table()
    {
        const int columns = between(2, 5);
        const int rows = between(2, 10);
        std::string out = "|";
        for (int c = 0; c < columns; ++c)
            out += " " + sentence_words().substr(0, 14) + " |";
        out += "\n|";
        for (int c = 0; c < columns; ++c)
            out += c == 0 ? " :--- |" : " ---: |";
        out += "\n";
        for (int r = 0; r < rows; ++r) {
            out += "|";
            // to_string writes six decimals and substr keeps six characters: a draw of 12345
            // becomes 1234.500000 and then 1234.5, while a draw of 5 becomes 0.500000 and then
            // 0.5000.
            for (int c = 0; c < columns; ++c)
                out += " " + (c == 0 ? std::string(pick(english)) : std::to_string(below(100000) / 10.0).substr(0, 6))
                    + " |";
            out += "\n";
        }
        return out + "\n";
    }

    std::string quote() { return "> " + sentence() + "\n> " + sentence() + "\n\n"; }

    std::string code_fence()
    {
        constexpr std::array<std::string_view, 6> languages{"cpp", "python", "js", "rust", "bash", "json"};
        const std::string_view language = pick(languages);
        std::string out = "```" + std::string(language) + "\n";
        const int lines = between(3, 18);
        for (int i = 0; i < lines; ++i) {
            const std::string a = identifier();
            const std::string b = identifier();
            const std::string number = std::to_string(below(1000));
            if (language == "cpp")
                out += i % 4 == 0 ? "// " + words(between(2, 6)) + "\n"
                                  : "    auto " + a + " = " + b + "(" + number + ", \"" + words(2) + "\");\n";
            else if (language == "python")
                out += i % 4 == 0 ? "def " + a + "(" + b + "):\n"
                                  : "    " + a + " = " + b + " + " + number + "  # " + words(2) + "\n";
            else if (language == "js")
                out += "const " + a + " = " + b + ".map((x) => x * " + number + "); // " + std::string(pick(english))
                    + "\n";
            else if (language == "rust")
                out += "let " + a + ": u32 = " + b + ".len() as u32 + " + number + ";\n";
            else if (language == "bash")
                out += "echo \"" + words(3) + "\" | grep -c " + a + " > /tmp/" + b + ".txt\n";
            else
                out += "  \"" + a + "\": [" + number + ", \"" + b + "\", true],\n";
        }
        return out + "```\n\n";
    }

    // Mirrors sentence with HTML tags in place of Markdown signs, but leaves the first letter as
    // drawn. The words need no escaping, since the pools hold no angle brackets, ampersands or
    // quotes.
    std::string html_sentence()
    {
        std::string out;
        const int count = between(4, 22);
        for (int i = 0; i < count; ++i) {
            if (i)
                out += ' ';
            const int kind = below(100);
            if (kind < 3)
                out += "<b>" + words(between(1, 3)) + "</b>";
            else if (kind < 6)
                out += "<em>" + words(between(1, 2)) + "</em>";
            else if (kind < 8)
                out += "<code>" + identifier() + "()</code>";
            else if (kind < 9)
                out += "<a href=\"https://example.org/" + identifier() + "\">" + words(between(1, 3)) + "</a>";
            else if (kind < 10)
                out += "<span style=\"color: #c62828\">" + words(between(1, 3)) + "</span>";
            else
                out += pick(english);
        }
        return out + (chance(15) ? "?" : ".");
    }

    std::string html_block()
    {
        // Each limit minus the one before it is a share in percent: headings 8, paragraphs 42,
        // Chinese text 10, lists 12, tables 8, quotes 6, preformatted code 8 and notes 6. Moving
        // one limit changes two neighbouring shares.
        const int kind = below(100);
        if (kind < 8) {
            const std::string level = std::to_string(between(2, 4));
            return "<h" + level + ">" + sentence_words() + "</h" + level + ">\n";
        }
        if (kind < 50) {
            std::string out = "<p>";
            // The count is drawn once in the initialiser and then runs down; in the condition it
            // would be drawn again on each pass. The space goes in while i is above 1, so not
            // after the last sentence.
            for (int i = between(1, 6); i > 0; --i)
                out += html_sentence() + (i > 1 ? " " : "");
            return out + "</p>\n";
        }
        if (kind < 60) {
            // The cjk class, like note further down, has its rule in the style block that
            // generate_html writes, so a rename has to be made in both places.
            std::string out = "<p class=\"cjk\">";
            for (int i = between(6, 40); i > 0; --i)
                out += std::string(pick(chinese)) + (chance(10) ? "，" : "");
            return out + "。</p>\n";
        }
        if (kind < 72) {
            const bool ordered = chance(40);
            std::string out = ordered ? "<ol>\n" : "<ul>\n";
            for (int i = between(2, 8); i > 0; --i)
                out += "  <li>" + words(between(2, 12)) + "</li>\n";
            return out + (ordered ? "</ol>\n" : "</ul>\n");
        }
        if (kind < 80) {
            const int columns = between(2, 5);
            std::string out = "<table>\n  <thead><tr>";
            for (int c = 0; c < columns; ++c)
                out += "<th>" + sentence_words().substr(0, 14) + "</th>";
            out += "</tr></thead>\n  <tbody>\n";
            for (int r = between(2, 10); r > 0; --r) {
                out += "    <tr>";
                for (int c = 0; c < columns; ++c)
                    out += "<td>" + (c == 0 ? std::string(pick(english)) : std::to_string(below(100000))) + "</td>";
                out += "</tr>\n";
            }
            return out + "  </tbody>\n</table>\n";
        }
        if (kind < 86)
            return "<blockquote>" + html_sentence() + "</blockquote>\n";
        if (kind < 94) {
            std::string out = "<pre>";
            for (int i = between(3, 14); i > 0; --i)
                out += "    let " + identifier() + " = " + identifier() + "(" + std::to_string(below(1000)) + ");\n";
            return out + "</pre>\n";
        }
        return "<div class=\"note\">" + html_sentence() + "</div>\n";
    }

private:
    std::mt19937_64 random_;
};

} // namespace

// The length is tested only between blocks, so the text ends on a whole block and can run past the
// requested bytes by part of one. The title is written before the test and is there even for zero
// bytes.
std::string generate_markdown(std::size_t bytes, std::uint64_t seed)
{
    Writer writer(seed);
    std::string text = "# " + writer.sentence_words() + "\n\n";
    bool marked = false;
    while (text.size() < bytes) {
        // Checked ahead of each block, so the marker's paragraph stands at a block boundary, the
        // first one found at or beyond half the size; the flag keeps it from being written again.
        if (!marked && text.size() >= bytes / 2) {
            text += "The line with " + std::string(middle_marker) + " marks the middle of this document.\n\n";
            marked = true;
        }
        // Shares in percent are headings 10, paragraphs 40, Chinese 10, lists 14, tables 6, quotes
        // 6, code 11 and rules 3. A rule relies on the blank line the other blocks leave behind
        // them, as dashes right under a line of text would turn it into a heading.
        const int kind = writer.below(100);
        if (kind < 10)
            text += writer.heading();
        else if (kind < 50)
            text += writer.paragraph();
        else if (kind < 60)
            text += writer.chinese_paragraph();
        else if (kind < 74)
            text += writer.list();
        else if (kind < 80)
            text += writer.table();
        else if (kind < 86)
            text += writer.quote();
        else if (kind < 97)
            text += writer.code_fence();
        else
            text += "---\n\n";
    }
    return text;
}

// No piece used here contains a newline, so the result is one single line. Unlike the other sized
// generators it trims at the end, and the result is never longer than the requested bytes.
std::string generate_one_line_markdown(std::size_t bytes, std::uint64_t seed)
{
    Writer writer(seed);
    std::string text;
    while (text.size() < bytes)
        text += (writer.chance(20) ? std::string(writer.pick(chinese)) + "，" : writer.sentence()) + " ";
    // Whole characters only.
    std::size_t cut = bytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character. If the cut falls on the last byte of
    // E6 88 91, the loop goes back to E6 and the whole character is left out. When the text is
    // exactly as long as requested, text[cut] is the terminating zero, which std::string permits
    // reading, and the cut stays put.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

// The size is tested only before a new section, so the page can exceed the requested bytes by part
// of a section and the closing tags.
std::string generate_html(std::size_t bytes, std::uint64_t seed)
{
    Writer writer(seed);
    std::string text = "<!DOCTYPE html>\n<html>\n<head>\n<title>" + writer.sentence_words()
        + "</title>\n<style>\n"
          "body { font-size: 15px }\nh2 { color: #1f4e79; border-bottom: 1px solid #c8d3e0 }\n"
          ".note { background: #fff8e1; padding: 8px 12px; border-left: 3px solid #f0b400 }\n"
          ".cjk { color: #333 }\ntable th { color: #1f4e79 }\n</style>\n</head>\n<body>\n"
          "<div class=\"page\">\n<h1>"
        + writer.sentence_words() + "</h1>\n";
    bool marked = false;
    int section = 0;
    while (text.size() < bytes) {
        if (!marked && text.size() >= bytes / 2) {
            text += "<p>The line with " + std::string(middle_marker) + " marks the middle of this page.</p>\n";
            marked = true;
        }
        text += "<section id=\"s" + std::to_string(++section) + "\">\n";
        for (int i = writer.between(4, 16); i > 0; --i)
            text += writer.html_block();
        text += "</section>\n";
    }
    return text + "</div>\n</body>\n</html>\n";
}

// All the divs are opened before the first is closed, so the depth equals levels. With 2 the body
// has div 0 around div 1, then two closing tags; zero or a negative number gives no divs. The
// marker's paragraph comes ahead of them, outside the nesting.
std::string generate_nested_divs(int levels)
{
    std::string text =
        "<!DOCTYPE html>\n<html>\n<body>\n<p>The line with " + std::string(middle_marker) + " is here.</p>\n";
    for (int i = 0; i < levels; ++i)
        text += "<div>" + std::to_string(i) + "\n";
    for (int i = 0; i < levels; ++i)
        text += "</div>";
    return text + "\n</body>\n</html>\n";
}

std::string generate_csv(std::size_t bytes, std::uint64_t seed)
{
    Writer writer(seed);
    std::string text = "id,name,city,amount,note\n";
    bool marked = false;
    for (int row = 1; text.size() < bytes; ++row) {
        if (!marked && text.size() >= bytes / 2) {
            // The marker's row uses up an id: if row is 40 it takes 40, the ordinary row below
            // takes 41 and the loop goes on with 42. Its note contains a comma and needs the
            // quotes to remain one field.
            text +=
                std::to_string(row++) + "," + std::string(middle_marker) + ",middle,0,\"the middle, of the table\"\n";
            marked = true;
        }
        // The amount keeps eight characters of the six-decimal text, so a draw of 123456 gives
        // 1234.560000 and then 1234.560.
        text += std::to_string(row) + "," + writer.identifier() + "," + std::string(writer.pick(chinese)) + ","
            + std::to_string(writer.below(1000000) / 100.0).substr(0, 8) + ",\"" + writer.words(writer.between(2, 9))
            + "\"\n";
    }
    return text;
}

std::string generate_cpp_header(std::size_t bytes, std::uint64_t seed)
{
    Writer writer(seed);
    std::string text =
        "#pragma once\n\n#include <cstddef>\n#include <string>\n#include <vector>\n\nnamespace sample {\n\n";
    int counter = 0;
    bool marked = false;
    while (text.size() < bytes) {
        if (!marked && text.size() >= bytes / 2) {
            text += "// The line with " + std::string(middle_marker) + " marks the middle of this header.\n\n";
            marked = true;
        }
        const std::string name = writer.identifier();
        const std::string type = writer.sentence_words();
        std::string type_name;
        // sentence_words raises only the first letter, so The river market becomes Therivermarket,
        // and with the counter at 7 the type is Therivermarket7. The counter rises on every pass,
        // which keeps two equal titles apart.
        for (const char c : type)
            if (c != ' ')
                type_name += c;
        type_name += std::to_string(++counter);
        const int kind = writer.below(100);
        if (kind < 35) {
            text += "/// " + writer.words(writer.between(4, 14)) + ".\n";
            text += "class " + type_name + " {\npublic:\n";
            // The same name serves as the constructor's parameter and, with an underscore added,
            // as the field that the member functions below read, so all of these must use the same
            // string.
            text += "    explicit " + type_name + "(std::size_t " + name + ") : " + name + "_(" + name + ") {}\n";
            const int members = writer.between(2, 7);
            for (int i = 0; i < members; ++i) {
                const std::string member = writer.identifier();
                text += "    // " + writer.words(writer.between(3, 9)) + "\n";
                text += "    std::size_t " + member + "() const { return " + name + "_ * "
                    + std::to_string(writer.below(64)) + " + " + std::to_string(i) + "; }\n";
            }
            text += "\nprivate:\n    std::size_t " + name + "_ = 0;\n    std::string label_ = \"" + writer.words(3)
                + "\\n\";\n};\n\n";
        } else if (kind < 55) {
            text += "template <typename T, int N = " + std::to_string(writer.below(32)) + ">\n";
            text += "inline T " + name + "_" + std::to_string(counter) + "(const std::vector<T>& items)\n{\n";
            text += "    T total{};\n    for (std::size_t i = 0; i < items.size(); ++i) {\n";
            text += "        if (items[i] > T{" + std::to_string(writer.below(100)) + "})\n";
            text += "            total += items[i] / N; /* " + writer.words(3) + " */\n    }\n    return total;\n}\n\n";
        } else if (kind < 70) {
            text += "enum class " + type_name + " : unsigned char {\n";
            const int values = writer.between(2, 6);
            for (int i = 0; i < values; ++i)
                text += "    " + writer.sentence_words().substr(0, 9) + std::to_string(i) + " = "
                    + std::to_string(i * 2) + ",\n";
            text += "};\n\n";
        } else if (kind < 80) {
            text += "#define SAMPLE_" + std::to_string(counter) + "(x) ((x) * " + std::to_string(writer.below(9) + 1)
                + ")\n\n";
        } else if (kind < 90) {
            text += "constexpr const char* " + name + "_text_" + std::to_string(counter) + " = R\"("
                + writer.words(writer.between(3, 8)) + ")\";\n";
            // to_string always writes the decimals, so the initialiser is a floating literal even
            // for a draw of 7, which gives 1.000000.
            text += "constexpr double " + name + "_ratio_" + std::to_string(counter) + " = "
                + std::to_string(writer.below(1000) / 7.0) + ";\n\n";
        } else {
            text += "/*\n * " + writer.words(writer.between(6, 14)) + "\n * " + writer.words(writer.between(6, 14))
                + "\n */\n";
            text += "struct " + type_name + " {\n    int " + name + " = " + std::to_string(writer.below(500))
                + ";\n    bool enabled = " + (writer.chance(50) ? "true" : "false") + ";\n};\n\n";
        }
    }
    // The brace closes the namespace opened before the loop, so it is added whatever the size and
    // comes on top of the requested bytes.
    return text + "} // namespace sample\n";
}

} // namespace scrivlet::bench
