// The two exports of a few document shapes: a mixed document, a long table
// and one paragraph of short lines with markup. Prints "name: value unit"
// lines, the PDF's time also as a multiple of the HTML page's time for the
// same text in the same run; --quick makes the documents smaller.

#include "bench/common/reference_runs.h"
#include "src/export/export_job.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using scrivlet::exporting::ExportFormat;

std::string mixed_document(int sections)
{
    std::string text = "---\ntitle: 基准\n---\n\n";
    for (int i = 0; i < sections; ++i) {
        const std::string n = std::to_string(i);
        text += "## 第 " + n + " 节 Section\n\n";
        text += "正文 **加粗** *斜体* `code` [链接](https://example.com/" + n + ") 和脚注[^" + n + "]，公式 $x_" + n
            + "^2$。Some English words to wrap the line across the page width.\n\n";
        text += "- 第一项\n- 第二项 with `code`\n  - 嵌套\n\n> 引用 " + n + "\n\n";
        text += "```cpp\nint value_" + n + " = " + n + ";\nreturn value_" + n + " * 2;\n```\n\n";
        text += "| 名称 | 值 |\n|---|---:|\n| a" + n + " | " + n + " |\n| b | 2 |\n\n";
        text += "[^" + n + "]: 脚注 " + n + "。\n\n";
    }
    return text;
}

std::string long_table(int rows)
{
    std::string text = "| 序号 | 名称 | Value | 说明 |\n|---|---|--:|---|\n";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        text += "| " + n + " | 名称" + n + " | " + n + ".5 | text **" + n + "** |\n";
    }
    return text;
}

std::string long_paragraph(std::size_t bytes)
{
    std::string text;
    for (int line = 0; text.size() < bytes; ++line)
        text += "**bold** [link](https://example.com/a) _em_ `c` ~~s~~ $x$ line" + std::to_string(line) + "\n";
    return text;
}

double milliseconds_of(const std::string& text, ExportFormat format)
{
    const auto start = std::chrono::steady_clock::now();
    const auto result = scrivlet::exporting::run_export_job({text, "bench.md", std::nullopt, false, format});
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    if (!result)
        std::fprintf(stderr, "export failed: %s\n", result.error().c_str());
    return spent.count();
}

} // namespace

int main(int argc, char** argv)
{
    // Each figure shows as it is taken, also from a run that is stopped.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const std::vector<std::pair<const char*, std::string>> shapes{
        {"mixed", mixed_document(quick ? 40 : 300)},
        {"table", long_table(quick ? 300 : 2000)},
        {"paragraph", long_paragraph(quick ? 64 * 1024 : 512 * 1024)},
    };
    for (const auto& [name, text] : shapes) {
        const double html = milliseconds_of(text, ExportFormat::Html);
        const double pdf = milliseconds_of(text, ExportFormat::Pdf);
        std::printf("%s_bytes: %zu B\n", name, text.size());
        std::printf("%s_html: %.0f ms\n", name, html);
        std::printf("%s_pdf: %.0f ms\n", name, pdf);
        std::printf("%s_pdf_to_html: %.2f x\n", name, pdf / std::max(html, 1.0));
    }
    std::printf("load_average: %.2f\n", scrivlet::bench::load_average());
    return 0;
}
