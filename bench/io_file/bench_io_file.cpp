// Times reading, decoding and counting a 10 MiB document, in UTF-8 and in
// GBK, the way a document is opened. Prints "name: value unit" lines.

#include "src/document/error_texts/error_texts.h"
#include "src/io/file/legacy_codec.h"
#include "src/io/file/read_text_file.h"
#include "src/io/file/write_text_file.h"
#include "src/util/document_stats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace scrivlet;

// Mixes Chinese with ASCII prose and markup, so the UTF-8 and GBK decoders both meet multi-byte
// and single-byte characters throughout the document.
constexpr std::string_view paragraph_text =
    "## 第三章：编辑器的使用\n\n"
    "Scrivlet 支持 **Markdown** 语法，包括表格、脚注和任务列表。Open a file with Ctrl+O, "
    "then edit it in the split view; the preview follows as you type.\n\n"
    "- [ ] 检查拼写与标点符号\n- [x] Export to HTML and PDF\n\n"
    "```cpp\nint main() { return 0; }\n```\n\n";

// Returns exactly `size` bytes: whole paragraphs while they fit, then newlines for the remainder.
// Cutting a paragraph to fit could split a three-byte character and leave invalid UTF-8. A size
// below one paragraph gives newlines only.
std::string markdown_of_size(std::size_t size)
{
    std::string text;
    text.reserve(size + paragraph_text.size());
    while (text.size() + paragraph_text.size() <= size)
        text += paragraph_text;
    text.append(size - text.size(), '\n');
    return text;
}

// `runs` must be at least 1, since an empty list has no middle element. With an odd count the
// index is the true median: 5 runs pick times[2], 21 pick times[10].
template <typename Work>
double median_ms(int runs, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The work timed by the two read figures: reading, decoding and counting together. The encoding
// check ends the program if detection chose another decoder, as the figure would then be printed
// under the wrong name.
void open_document(const fs::path& path, std::string_view expected_encoding)
{
    auto loaded = read_text_file(path);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", error_texts::text(loaded.error()).c_str());
        std::exit(1);
    }
    if (loaded->encoding.display_name() != expected_encoding) {
        std::fprintf(stderr, "%s read as %s\n", path.c_str(), std::string(loaded->encoding.display_name()).c_str());
        std::exit(1);
    }
    const auto stats = DocumentStats::compute(loaded->text);
    if (stats.chars == 0)
        std::exit(1);
}

void write_file(const fs::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int runs = quick ? 5 : 21;
    // The process id keeps runs going on at the same time out of each other's files.
    const auto dir = fs::temp_directory_path() / ("bench_io_file_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    const std::string utf8 = markdown_of_size(whole_file_read_limit);
    const auto utf8_path = dir / "utf8.md";
    write_file(utf8_path, utf8);

    // Encode a GBK document with the same characters and cut it to 10 MiB on a
    // paragraph boundary of the source text.
    std::string gbk = encode_legacy(utf8, "GBK").bytes;
    // The Chinese characters take three bytes in UTF-8 but two in GBK, so the encoded text can be
    // shorter than the limit; without the min, resize would pad it with NUL bytes.
    gbk.resize(std::min<std::size_t>(gbk.size(), whole_file_read_limit));
    // A newline byte is never the second half of a GBK character, so cutting just after the last
    // one leaves no character split.
    gbk.resize(gbk.rfind('\n') + 1);
    const auto gbk_path = dir / "gbk.md";
    write_file(gbk_path, gbk);

    std::printf("read_utf8_10mib: %.2f ms\n", median_ms(runs, [&] { open_document(utf8_path, "UTF-8"); }));
    std::printf("read_gbk_10mib: %.2f ms\n", median_ms(runs, [&] { open_document(gbk_path, "GBK"); }));
    // Counting alone, on text already in memory, to set against the read figures that include it.
    std::printf("stats_utf8_10mib: %.2f ms\n", median_ms(runs, [&] { (void)DocumentStats::compute(utf8); }));

    const auto out = dir / "out.md";
    std::printf("write_gbk_10mib: %.2f ms\n",
        median_ms(runs, [&] { (void)write_text_file(out, utf8, TextEncoding::legacy("GBK"), false); }));

    // A save in place compares the file with the version it wrote last time;
    // the same write without that comparison is the reference.
    std::string five = utf8.substr(0, 5 << 20);
    // The cut at 5 MiB may fall inside a character; ending at the last newline drops the partial
    // one.
    five.resize(five.rfind('\n') + 1);
    const auto saved = dir / "saved.md";
    // This first save is not timed; it creates the file and supplies the version that the first
    // timed save is checked against.
    auto version = write_text_file(saved, five, TextEncoding::utf8(), false).map([](const WrittenText& written) {
        return written.version;
    });
    if (!version)
        return 1;
    std::printf("save_utf8_5mib: %.2f ms\n", median_ms(runs, [&] {
        // Each save hands its new version to the next, so every comparison is with the file as
        // last written.
        if (auto written = write_text_file(saved, five, TextEncoding::utf8(), false, *version))
            version = written->version;
        else
            std::exit(1);
    }));
    std::printf("save_utf8_5mib_unchecked: %.2f ms\n",
        median_ms(runs, [&] { (void)write_text_file(saved, five, TextEncoding::utf8(), false); }));
    fs::remove_all(dir);
    return 0;
}
