/*
 * Builds C++, JavaScript and minified JavaScript text in memory by filling fmt templates with a
 * running block number. The two line-counted generators pass a header and a block function to
 * repeat_blocks, which appends whole blocks and then cuts after the requested line; the minified
 * one has its own loop and cuts by bytes. A cut can land inside a class or a statement, so the
 * text need not compile.
 */
#include "bench/textmate/sample_sources.h"

#include <fmt/format.h>

#include <algorithm>

namespace scrivlet::bench {
namespace {

// Counts newlines only, so an unterminated last line would not count.
int count_lines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Appends numbered blocks until the text holds exactly `lines` lines.
template <typename Block>
std::string repeat_blocks(int lines, const std::string& header, Block block)
{
    std::string text = header;
    // Recounts the whole text before each block, so the cost grows with the square of its length.
    // A block without a newline would keep the loop from ending.
    for (int n = 0; count_lines(text) < lines; ++n)
        text += block(n);
    std::size_t pos = 0;
    // Steps just past the newline that ends the last wanted line. The loop above guarantees enough
    // newlines, so find cannot return npos here.
    for (int i = 0; i < lines; ++i)
        pos = text.find('\n', pos) + 1;
    text.resize(pos);
    return text;
}

} // namespace

std::string generate_cpp_source(int lines)
{
    const std::string header = "#include <map>\n#include <string>\n#include <vector>\n\nnamespace sample {\n\n";
    // With 6 header lines and 25 per block, 10,000 lines take 400 blocks: 10,006 lines, of which
    // the last 6 are cut, so the text ends after `private:`.
    return repeat_blocks(lines, header, [](int n) {
        return fmt::format("// Keeps the running totals of bucket {0}.\n"
                           "template <typename T>\n"
                           "class Bucket{0} : public Base<T> {{\n"
                           "public:\n"
                           "    explicit Bucket{0}(std::size_t capacity) : values_(capacity, T{{}}) {{}}\n"
                           "\n"
                           "    /// Adds a value and returns the new total.\n"
                           "    T add(const T& value) override\n"
                           "    {{\n"
                           "        if (value < T{{}} || values_.size() > {0}u) {{\n"
                           "            throw std::invalid_argument(\"negative value in bucket {0}\");\n"
                           "        }}\n"
                           "        values_.push_back(value * 0x{0:x} + 1.5e3);\n"
                           "        const auto total = std::accumulate(values_.begin(), values_.end(), T{{}});\n"
                           "        names_[\"bucket-{0}\"] = R\"raw(total)raw\";\n"
                           "        return total; /* running */\n"
                           "    }}\n"
                           "\n"
                           "private:\n"
                           "    std::vector<T> values_;\n"
                           "    std::map<std::string, std::string> names_;\n"
                           "}};\n"
                           "\n"
                           "#define BUCKET_{0}_LIMIT ({0} * 4)\n"
                           "\n",
            n);
    });
}

std::string generate_javascript_source(int lines)
{
    const std::string header = "'use strict';\n\nimport { format } from './format.js';\n\n";
    // The second argument is a divisor that runs from 2 to 8 and never reaches zero: block 6 gets
    // 8, block 7 gets 2 again.
    return repeat_blocks(lines, header, [](int n) {
        return fmt::format("/**\n"
                           " * Renders widget {0} into the given element.\n"
                           " * @param {{HTMLElement}} element\n"
                           " */\n"
                           "export class Widget{0} extends Base {{\n"
                           "  constructor(element, options = {{}}) {{\n"
                           "    super(element);\n"
                           "    this.count = options.count ?? {0};\n"
                           "    this.label = `widget ${{this.count}} of {0}`;\n"
                           "  }}\n"
                           "\n"
                           "  render(items) {{\n"
                           "    const visible = items.filter((item) => item.id % {1} === 0 && !item.hidden);\n"
                           "    for (let i = 0; i < visible.length; i++) {{\n"
                           "      this.element.append(format('%s: %d', visible[i].name, i * 2.5));\n"
                           "    }}\n"
                           "    return /^w[0-9]+$/.test(this.label) ? visible : null; // keep\n"
                           "  }}\n"
                           "}}\n"
                           "\n",
            n, n % 7 + 2);
    });
}

std::string generate_minified_javascript(std::size_t bytes)
{
    std::string text;
    for (int n = 0; text.size() < bytes; ++n) {
        text += fmt::format("var a{0}=function(b,c){{if(b>{0}){{return c.map(function(d){{return d*{0}+\"x{0}\"}})}}"
                            "else{{return [b,c,/a{0}/g,'s{0}',{{k:{0}}}]}}}};",
            n);
    }
    // The loop leaves at least `bytes` bytes, so this only shortens; the template is ASCII, so no
    // character is split.
    text.resize(bytes);
    return text;
}

} // namespace scrivlet::bench
