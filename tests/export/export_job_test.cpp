/*
 * Tests the export job by calling it directly and examining the bytes it returns. HTML is searched
 * as text, while a PDF is checked three ways: by patterns over its raw bytes, by the words and
 * positions that poppler's tools report, and by the pixels of a rendered page. Word boxes and page
 * images share one coordinate system, points from the top left corner, so a test can find a word
 * and then sample the colour beside it. ExportJob gives a test its own folder and a PDF helper.
 * PdfPaper extends it with one document rendered once and shared by its layout tests.
 */
#include "src/export/export_job.h"
#include "src/export/pdf_file.h"
#include "src/util/utf8.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <unistd.h>

namespace scrivlet::exporting {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Encodes a plain one-colour image in memory, so that a test can both write the bytes to a file
// and compare them later. The buffer must be open before QImage can save into it.
std::string png_bytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A default-constructed iterator marks the end, so the distance between the two is the number of
// matches that don't overlap.
std::size_t count_matches(const std::string& text, const std::regex& pattern)
{
    return static_cast<std::size_t>(
        std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator()));
}

// Page objects, not the page tree ("/Type /Pages").
std::size_t page_count(const std::string& pdf)
{
    // The pattern needs one more character after "Page" that isn't an s: "/Type /Page" and a line
    // break counts, "/Type /Pages" doesn't. It reads raw bytes, so page objects inside compressed
    // streams would not be seen.
    return count_matches(pdf, std::regex("/Type\\s*/Page[^s]"));
}

// The plus sign belongs to the pattern because an embedded subset is named with a tag in front, as
// in ABCDEF+Name. A font named twice in the file is listed twice.
std::vector<std::string> font_names(const std::string& pdf)
{
    std::vector<std::string> names;
    const std::regex pattern("/BaseFont\\s*/([A-Za-z0-9+_-]+)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), pattern); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// Matches a part of the name, so a subset tag before it or a style after it makes no difference.
bool has_font(const std::string& pdf, const std::string& part)
{
    for (const auto& name : font_names(pdf)) {
        if (name.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Runs a poppler tool on the PDF; its standard output, or nothing when it
// fails or reports a damaged file.
std::optional<QByteArray> poppler(const QString& tool, QStringList arguments, const std::string& pdf)
{
    // The process id keeps test processes that run side by side from overwriting each other's
    // file.
    const fs::path file = fs::temp_directory_path() / ("scrivlet-pdf-" + std::to_string(::getpid()) + ".pdf");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(file, std::ios::binary) << pdf;
    QProcess process;
    // Callers write %pdf where the tool expects its input, since they can't know the temporary
    // path.
    arguments.replaceInStrings(QStringLiteral("%pdf"), QString::fromStdString(file.string()));
    process.start(tool, arguments);
    const bool finished = process.waitForFinished(60000);
    // Removed before the result is judged, so a failed run leaves no file behind either.
    fs::remove(file);
    const QByteArray errors = process.readAllStandardError();
    // "rror" matches both "Error" and "error". The exit code alone isn't enough, since a tool may
    // complain about damage and still exit with 0.
    if (!finished || process.exitCode() != 0 || errors.contains("rror"))
        return std::nullopt;
    return process.readAllStandardOutput();
}

// A word of the PDF's text layer and where it lies, in points.
struct Word {
    QString text;
    QRectF box;
};

// Of every page, or of one page counted from 1.
std::vector<Word> words_of(const std::string& pdf, int page = 0)
{
    QStringList arguments{QStringLiteral("-bbox"), QStringLiteral("%pdf"), QStringLiteral("-")};
    // The page options go in front because the tool takes its options before the file name. With 0
    // they are left out and the whole document is read.
    if (page > 0)
        arguments =
            QStringList{QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page)}
            + arguments;
    const auto html = poppler(QStringLiteral("pdftotext"), arguments, pdf);
    std::vector<Word> words;
    // A failed run looks like a page without words, so callers have to check that they found what
    // they measure.
    if (!html)
        return words;
    // Groups 1 to 4 are the corners of the box and group 5 is the text. The text is taken as it
    // stands in the markup, with no entities decoded.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(QString::fromUtf8(*html)); it.hasNext();) {
        const auto match = it.next();
        const QPointF top_left(match.captured(1).toDouble(), match.captured(2).toDouble());
        const QPointF bottom_right(match.captured(3).toDouble(), match.captured(4).toDouble());
        words.push_back({match.captured(5), QRectF(top_left, bottom_right)});
    }
    return words;
}

// Takes the first word equal to the text as a whole, so "code" doesn't find "codeA". Words that a
// test measures should therefore stand once in its document.
std::optional<Word> find_word(const std::vector<Word>& words, const QString& text)
{
    const auto found = std::find_if(words.begin(), words.end(), [&](const Word& word) { return word.text == text; });
    return found == words.end() ? std::nullopt : std::optional(*found);
}

// The first page at two pixels per point.
constexpr double pixels_per_point = 2;

// 72 points to the inch times 2 gives 144 dpi, so a Letter page of 612 by 792 points becomes 1224
// by 1584 pixels. No output name is given, which makes the tool write the PNG to its standard
// output. The image is null when the tool fails.
QImage page_image(const std::string& pdf, int page = 1)
{
    const auto png = poppler(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(72 * pixels_per_point), QStringLiteral("-f"),
            QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"),
            QStringLiteral("%pdf")},
        pdf);
    return png ? QImage::fromData(*png, "PNG") : QImage();
}

QImage first_page(const std::string& pdf)
{
    return page_image(pdf, 1);
}

// The text layer as poppler reads it, page numbers and all.
QString text_of(const std::string& pdf)
{
    const auto text = poppler(QStringLiteral("pdftotext"), {QStringLiteral("%pdf"), QStringLiteral("-")}, pdf);
    // Records a failure but lets the test go on with an empty string.
    EXPECT_TRUE(text) << "the PDF reads without errors";
    return text ? QString::fromUtf8(*text) : QString();
}

// The character maps of the PDF's fonts, as written in its last update.
std::vector<std::string> character_maps(const std::string& pdf)
{
    const PdfFile file(pdf);
    std::vector<std::string> maps;
    // Tries the object numbers 1 to 9999 in turn and skips those without a stream. "begincmap"
    // tells a character map from page contents, images and fonts.
    for (int object = 1; object < 10000; ++object) {
        if (auto stream = file.stream(object); stream && stream->find("begincmap") != std::string::npos)
            maps.push_back(std::move(*stream));
    }
    return maps;
}

// Converts points to pixels, so (72, 100) reads pixel (144, 200). A point off the page is moved to
// its nearest edge. The image must not be null, because the upper bound would then be -1.
QRgb pixel_at(const QImage& page, QPointF point)
{
    return page.pixel(qBound(0, qRound(point.x() * pixels_per_point), page.width() - 1),
        qBound(0, qRound(point.y() * pixels_per_point), page.height() - 1));
}

// Compares channel by channel. With the default tolerance, the code background's red of 246
// accepts 240 to 252, which keeps white at 255 from passing for the tint.
bool near(QRgb pixel, QColor colour, int tolerance = 6)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance
        && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Whether a pixel of the colour lies on the row between the two x positions.
bool row_has(const QImage& page, double y, double from_x, double to_x, QColor colour)
{
    // A step of 0.25 points is half a pixel, so a rule one pixel wide can't fall between two
    // samples.
    for (double x = from_x; x <= to_x; x += 0.5 / pixels_per_point) {
        if (near(pixel_at(page, QPointF(x, y)), colour))
            return true;
    }
    return false;
}

// The tint is looked for behind code, front matter and a missing image's frame. The border colour
// is looked for in frames, table rules and the quote bar, and the muted colour in quoted text.
const QColor code_background_colour(0xf6, 0xf8, 0xfa);
const QColor border_colour(0xd0, 0xd7, 0xde);
const QColor muted_colour(0x57, 0x60, 0x6a);

class ExportJob : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder carries the process id. Clearing it first removes what an interrupted run
        // with the same id may have left.
        root_ = fs::temp_directory_path() / ("scrivlet-export-job-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("SCRIVLET_PROFILE_DIR", (root_ / "profile").c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SCRIVLET_PROFILE_DIR");
        fs::remove_all(root_);
    }
    void write(const std::string& name, const std::string& bytes) const
    {
        // The stream closes with the statement, so the bytes are on disk before the job looks for
        // them.
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    // Returns an empty string after recording a failed job, so later checks fail on their own
    // terms instead of reading a missing value. Without a folder, relative image addresses have
    // nothing to resolve against.
    std::string pdf_of(const std::string& markdown, std::optional<fs::path> folder = std::nullopt) const
    {
        const auto bytes = run_export_job({markdown, "笔记.md", std::move(folder), false, ExportFormat::Pdf});
        EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
        return bytes ? *bytes : std::string();
    }

    fs::path root_;
};

TEST(DefaultExportFileName, UsesTheStemOfTheDisplayName)
{
    // Only the last suffix is replaced, so archive.tar.md keeps "archive.tar". A name that is just
    // a dot and a suffix counts as a stem, which makes ".md" into ".md.html". Names without any
    // stem, "" and "/", fall back to 导出.
    const std::tuple<const char*, ExportFormat, const char*> cases[] = {
        {"notes.md", ExportFormat::Html, "notes.html"},
        {"notes.md", ExportFormat::Pdf, "notes.pdf"},
        {"archive.tar.md", ExportFormat::Html, "archive.tar.html"},
        {".md", ExportFormat::Html, ".md.html"},
        {"未命名-3", ExportFormat::Pdf, "未命名-3.pdf"},
        {"", ExportFormat::Pdf, "导出.pdf"},
        {"/", ExportFormat::Html, "导出.html"},
    };
    for (const auto& [name, format, expected] : cases)
        EXPECT_EQ(default_export_file_name(name, format), expected) << name;
}

TEST(ExportFormatInfo, NamesTheDialogAndFilter)
{
    EXPECT_EQ(export_format_info(ExportFormat::Html).dialog_title, "导出为 HTML");
    EXPECT_EQ(export_format_info(ExportFormat::Html).filter_name, "HTML");
    EXPECT_EQ(export_format_info(ExportFormat::Pdf).dialog_title, "导出为 PDF");
    EXPECT_EQ(export_format_info(ExportFormat::Pdf).extension, "pdf");
}

TEST_F(ExportJob, CollectsEveryLocalImageInDocumentOrder)
{
    const std::string png = png_bytes(3, 2);
    write("a.png", png);
    write("b.png", png);
    write("text.png", "not an image");
    // Seven images, of which three qualify. The remote address, the data address, the missing file
    // and the file that doesn't hold an image are dropped.
    const std::string markdown = "![](b.png) ![](https://x/a.png) ![](a.png)\n\n![](missing.png) ![](text.png) "
                                 "![](data:image/png;base64,AA==) ![again](b.png)\n";
    const auto images = collect_export_images(markdown, root_);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].address, "b.png");
    EXPECT_EQ(images[1].address, "a.png");
    // A repeated address gets an entry of its own each time it appears; the list isn't reduced to
    // distinct files.
    EXPECT_EQ(images[2].address, "b.png");
    EXPECT_EQ(images[2].bytes, png);
    EXPECT_TRUE(collect_export_images(markdown, std::nullopt).empty());
}

TEST_F(ExportJob, HtmlJobReturnsThePage)
{
    // The fourth field is true here, and the dark page background checked below follows from it.
    const auto page = run_export_job({"# 标题\n", "a.md", std::nullopt, true, ExportFormat::Html});
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with("<!DOCTYPE html>\n"));
    EXPECT_NE(page->find("<title>a.md</title>"), std::string::npos);
    EXPECT_NE(page->find("background:#1e1e1e"), std::string::npos);
    EXPECT_NE(page->find("<h1 id=\"标题\">标题</h1>"), std::string::npos);
}

TEST_F(ExportJob, PdfIsLetterSizedWithEmbeddedCjkAndMonoFonts)
{
    const std::string pdf =
        pdf_of("# 中文标题\n\n正文 text with `code`.\n\n```\nlet x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    ASSERT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_NE(pdf.rfind("%%EOF"), std::string::npos);
    EXPECT_EQ(page_count(pdf), 1u);
    // 612 by 792 points is 8.5 by 11 inches. The pattern accepts the numbers with or without zero
    // decimals.
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/MediaBox \\[0 0 612(\\.0+)? 792(\\.0+)?\\]")));
    EXPECT_TRUE(has_font(pdf, "NotoSansCJK")) << ::testing::PrintToString(font_names(pdf));
    EXPECT_TRUE(has_font(pdf, "DejaVuSansMono")) << ::testing::PrintToString(font_names(pdf));
    EXPECT_NE(pdf.find("<dc:language><rdf:Bag><rdf:li>zh</rdf:li>"), std::string::npos);
}

TEST_F(ExportJob, LongDocumentsFlowOverNumberedPages)
{
    std::string markdown;
    for (int i = 0; i < 120; ++i)
        markdown += "第 " + std::to_string(i) + " 段：这是一段用来填满页面的中文文字。\n\n";
    const std::string pdf = pdf_of(markdown);
    // A lower bound, since the exact number of pages depends on font metrics.
    EXPECT_GE(page_count(pdf), 3u);
}

TEST_F(ExportJob, TextLayerReadsBackEveryLineOnce)
{
    // Mixes digits, punctuation, Latin and Chinese in one line, so the text layer has to hold
    // together where the script changes.
    std::string markdown = "Digits 2024 and 中文 3.14, v2.0\n\n";
    for (int i = 0; i < 150; ++i)
        markdown += "Line " + std::to_string(i) + " of the long text, 第 " + std::to_string(i) + " 行。\n\n";
    const std::string pdf = pdf_of(markdown);
    const auto text = poppler(QStringLiteral("pdftotext"), {QStringLiteral("%pdf"), QStringLiteral("-")}, pdf);
    ASSERT_TRUE(text) << "the PDF reads without errors";
    const QString read = QString::fromUtf8(*text);
    EXPECT_TRUE(read.contains(QStringLiteral("Digits 2024 and 中文 3.14, v2.0"))) << read.left(200).toStdString();
    for (int i = 0; i < 150; ++i) {
        const QString line = QStringLiteral("Line %1 of the long text, 第 %1 行。").arg(i);
        // A count of 0 would mean lost text, 2 a line written twice, for example on both sides of
        // a page break.
        EXPECT_EQ(read.count(line), 1) << line.toStdString();
    }
    // Excluding ">" keeps the match inside the catalog's own dictionary, so a language set on
    // another object doesn't count.
    EXPECT_TRUE(std::regex_search(pdf, std::regex("/Type\\s*/Catalog[^>]*/Lang\\s*\\(zh\\)")));
}

TEST_F(ExportJob, PdfKeepsItsLightStylingInTheDarkTheme)
{
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        dark.setColor(role, QColor(0xd4, 0xd4, 0xd4));
    dark.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    QApplication::setPalette(dark);
    const std::string pdf = pdf_of("# Title\n\nBody text in the dark theme.\n");
    // The palette belongs to the whole application. It is put back before the first assertion that
    // could leave the test, so later tests don't inherit the dark one.
    QApplication::setPalette(before);

    const auto png = poppler(QStringLiteral("pdftoppm"),
        {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-singlefile"),
            QStringLiteral("%pdf")},
        pdf);
    ASSERT_TRUE(png);
    const QImage page = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(page.isNull());
    int dark_pixels = 0;
    // Text in the dark theme's own colour has a grey value of 212 and would not fall below 96, so
    // only properly dark text adds to the count.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark_pixels += qGray(page.pixel(x, y)) < 96 ? 1 : 0;
    EXPECT_GT(dark_pixels, 50) << "black text on white paper";
}

TEST_F(ExportJob, PdfEmbedsLocalImagesAndSurvivesNul)
{
    // The two images have different, unusual sizes, so a width or height found in the PDF tells
    // which of them was embedded.
    write("pic.png", png_bytes(37, 23));
    write("a b.png", png_bytes(41, 29));
    // The s suffix builds the string with its full length. As a plain literal it would end at the
    // NUL, and the text behind it would never reach the job.
    const std::string pdf =
        pdf_of("![pic](pic.png) ![remote](https://x/y.png) ![spaced](a%20b.png)\n\nnul \0 here\n"s, root_);
    EXPECT_NE(pdf.find("/Width 37"), std::string::npos);
    EXPECT_NE(pdf.find("/Height 23"), std::string::npos);
    EXPECT_NE(pdf.find("/Width 41"), std::string::npos) << "an escaped address finds its file";
}

TEST_F(ExportJob, DeeplyNestedDocumentsExportInBothFormats)
{
    // 20,000 quote levels, then 2,000 list levels, each indented two spaces more than the one
    // before, which comes to about 4 MB of spaces. The third input is 100,000 opening marks that
    // nothing closes. A job that recursed once for each level could run out of stack on such
    // input.
    const std::string quotes = std::string(20000, '>') + " deep\n";
    std::string lists;
    for (int depth = 0; depth < 2000; ++depth)
        lists += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "- item\n";
    for (const std::string& markdown : {quotes, lists, std::string(50000, '[') + std::string(50000, '*')}) {
        const auto html = run_export_job({markdown, "deep.md", std::nullopt, false, ExportFormat::Html});
        ASSERT_TRUE(html);
        // The closing tag shows that the page was written to its end.
        EXPECT_TRUE(html->ends_with("</html>\n"));
        EXPECT_TRUE(pdf_of(markdown).starts_with("%PDF-"));
    }
}

// A paragraph of megabytes in short lines that mix links and emphasis
// exports in both formats within the test runner's limit, every character
// kept: its start with its markup, its rest as plain text. Both parsers'
// inline reading of it whole would take hours.
TEST_F(ExportJob, AParagraphOfMegabytesExportsInBothFormats)
{
    // Adds whole lines until the size is reached, so the result is slightly longer than asked.
    // Single line breaks keep them in one paragraph, and the running number makes each line
    // unique. The empty line before *end* starts a new block.
    const auto markdown_of = [](std::size_t bytes) {
        std::string paragraph;
        for (int line = 0; paragraph.size() < bytes; ++line)
            paragraph += "**bold** [link](https://example.com/a) _em_ `c` ~~s~~ $x$ line" + std::to_string(line) + "\n";
        return "# 标题\n\n" + paragraph + "\n*end*\n";
    };
    const std::string markdown = markdown_of(2 * 1024 * 1024);
    const auto html = run_export_job({markdown, "long.md", std::nullopt, false, ExportFormat::Html});
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<strong>bold</strong>"), std::string::npos) << "the start keeps its markup";
    // Cuts out the paragraph's last line with its markup. It holds no character that HTML escapes,
    // so it can be searched for exactly as written.
    const std::string last_line = markdown.substr(markdown.rfind("**bold**"));
    EXPECT_NE(html->find(last_line.substr(0, last_line.find('\n'))), std::string::npos) << "the rest shows as written";
    EXPECT_NE(html->find("<p><em>end</em></p>"), std::string::npos) << "the blocks after it keep theirs";

    // The PDF's own layout of many pages takes its time: a smaller paragraph.
    const std::string shorter = markdown_of(512 * 1024);
    const auto text =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("%pdf"), QStringLiteral("-")}, pdf_of(shorter));
    ASSERT_TRUE(text) << "the PDF reads without errors";
    const QString read = QString::fromUtf8(*text);
    // The last "line" together with its number, up to the line break. This word occurs once, so
    // finding it shows that the paragraph's end was printed.
    const std::string last_word =
        shorter.substr(shorter.rfind("line"), shorter.find('\n', shorter.rfind("line")) - shorter.rfind("line"));
    EXPECT_TRUE(read.contains(QString::fromStdString(last_word))) << last_word;
    EXPECT_TRUE(read.contains(QStringLiteral("_em_"))) << "the rest shows as written";
    EXPECT_TRUE(read.contains(QStringLiteral("end")));

    // Asked to stop, as at quit, either format ends early.
    std::stop_source stop;
    // The stop is requested before the job starts, so the outcome doesn't depend on timing.
    stop.request_stop();
    for (const ExportFormat format : {ExportFormat::Html, ExportFormat::Pdf}) {
        const auto stopped = run_export_job({markdown, "long.md", std::nullopt, false, format}, stop.get_token());
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), stopped_text);
    }
}

TEST_F(ExportJob, TextLayerReadsBackEveryCommonIdeographAsWritten)
{
    // The characters that once came back as radicals or variants first,
    // then every common ideograph, forty to a paragraph.
    std::string source = "长见马门车风飞龙页黄食鸟鱼麦青贝齐鬼骨角齿户新用户长度\n\n";
    std::string line;
    // 20,902 characters, U+4E00 to U+9FA5 inclusive.
    for (char32_t code = 0x4E00; code <= 0x9FA5; ++code) {
        utf8::append(line, code);
        // A remainder of 39 marks the fortieth character of a paragraph, the first time at U+4E27.
        // The second condition writes out the last paragraph, which has 22.
        if ((code - 0x4E00) % 40 == 39 || code == 0x9FA5) {
            source += line + "\n\n";
            line.clear();
        }
    }
    const auto text =
        poppler(QStringLiteral("pdftotext"), {QStringLiteral("%pdf"), QStringLiteral("-")}, pdf_of(source));
    ASSERT_TRUE(text) << "the PDF reads without errors";
    QString read;
    for (const QString& row : QString::fromUtf8(*text).split(QLatin1Char('\n'))) {
        // Page numbers aside.
        bool number = false;
        // The source contains no digits, so a row that reads as a number can only be a page
        // number.
        row.trimmed().toInt(&number);
        if (!number)
            read += row;
    }
    // Whitespace is dropped on both sides because the page breaks its lines where the layout needs
    // to, not where the source does.
    read.remove(QRegularExpression(QStringLiteral("\\s")));
    const QString expected = QString::fromStdString(source).remove(QRegularExpression(QStringLiteral("\\s")));
    // Equal sizes make the indexing below valid. These characters take one UTF-16 unit each, so
    // the index is also the character's position.
    ASSERT_EQ(read.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i)
        ASSERT_EQ(read.at(i), expected.at(i)) << "character " << i << " of " << expected.size();
}

// The PDF reads the tree the preview reads: footnotes become numbered notes
// at the end, and formulas and code keep every byte of their source, where
// another reader's backslash escapes would eat some.
TEST_F(ExportJob, FootnotesPrintAsNotesAndSourcesKeepTheirBytes)
{
    const std::string markdown = "正文有注释[^1]，另一处[^note]。\n\n"
                                 "行内 $a\\,b \\\\ c$ 公式。\n\n"
                                 "$$\n\\begin{aligned} x &= 1 \\\\\ny &= 2\n\\end{aligned}\n$$\n\n"
                                 "```\nputs(\"\\\\n\\,\");\n```\n\n"
                                 "[^1]: 第一条脚注的文字。\n"
                                 "[^note]: The second note,\n    on two lines.\n";
    const QString read = text_of(pdf_of(markdown));
    for (const char* line :
        {"正文有注释[1]，另一处[2]。", "行内 $a\\,b \\\\ c$ 公式。", "\\begin{aligned} x &= 1 \\\\", "y &= 2",
            "\\end{aligned}", "puts(\"\\\\n\\,\");", "[1] 第一条脚注的文字。", "[2] The second note, on two lines."})
        EXPECT_TRUE(read.contains(QString::fromUtf8(line))) << line << "\n" << read.toStdString();
    // The source has carets only in its footnote labels, so one in the output would be a label
    // that wasn't turned into a number.
    EXPECT_FALSE(read.contains(QLatin1Char('^'))) << read.toStdString();
    EXPECT_LT(read.indexOf(QStringLiteral("公式")), read.indexOf(QStringLiteral("[1] 第一条"))) << "notes at the end";
}

// A long table as the page draws it: one rule between rows, rows as tall as
// their text, its header again at the top of the next page, and nothing
// drawn between its last row on a page and the page's foot.
TEST_F(ExportJob, LongTablesKeepOneRuleAndTheirHeaderOnEveryPage)
{
    std::string markdown = "| 名称 | Value |\n|---|---|\n";
    for (int row = 0; row < 60; ++row)
        markdown += "| row" + std::to_string(row) + " | 值" + std::to_string(row) + " |\n";
    const std::string pdf = pdf_of(markdown);
    ASSERT_GE(page_count(pdf), 2u);

    const auto second = words_of(pdf, 2);
    // The header stands once in the source, so finding it on page 2 means that the page repeats
    // it.
    const auto header = find_word(second, QStringLiteral("名称"));
    ASSERT_TRUE(header) << "the header comes again";
    EXPECT_TRUE(find_word(second, QStringLiteral("Value")));

    const auto first = words_of(pdf, 1);
    const Word row1 = find_word(first, QStringLiteral("row1")).value_or(Word{});
    const Word row2 = find_word(first, QStringLiteral("row2")).value_or(Word{});
    const double em = 11;
    // At most 33 points from one row's top to the next.
    EXPECT_LT(row2.box.top() - row1.box.top(), 3.0 * em) << "a line of text and the cell's padding";

    const QImage page = page_image(pdf, 1);
    ASSERT_FALSE(page.isNull());
    int rules = 0;
    bool on_rule = false;
    // Walks down from the text of row1 to that of row2, a quarter point at a time and 2 points
    // right of the text's left edge, so the path crosses whatever is drawn between them.
    for (double y = row1.box.bottom() + 0.5; y < row2.box.top() - 0.5; y += 0.5 / pixels_per_point) {
        const bool inked = qGray(pixel_at(page, QPointF(row1.box.left() + 2, y))) < 250;
        // Counts a change from blank to inked, not inked samples, so one rule covering several
        // samples still counts once.
        rules += inked && !on_rule ? 1 : 0;
        on_rule = inked;
    }
    EXPECT_EQ(rules, 1) << "one rule between two rows";

    // Ends up as the lowest table row on the page, starting from an empty box at the top.
    Word last;
    for (const Word& word : first) {
        if (word.text.startsWith(QStringLiteral("row")) && word.box.top() > last.box.top())
            last = word;
    }
    // Starts 14.3 points below the last row's text to pass its padding and closing rule, and ends
    // at 719, just above a bottom margin of 72 points. The sideways range of 72 to 540 leaves the
    // same margin on both sides.
    for (double y = last.box.bottom() + 1.3 * em; y < 792 - 72 - 1; y += 0.5 / pixels_per_point) {
        ASSERT_FALSE(row_has(page, y, 72, 612 - 72, border_colour)) << "a rule below the page's last row, at " << y;
    }
}

// A code block cut by a page, wherever the cut falls, shows each of its
// lines on one page only and every line in its box: no line stands above
// the box at the top of the next page.
TEST_F(ExportJob, CodeCutByAPageKeepsEachLineOnceInItsBox)
{
    // Each round adds one paragraph above the block, so the page's edge meets it at a different
    // place.
    for (int fillers = 24; fillers <= 32; ++fillers) {
        std::string markdown;
        for (int i = 0; i < fillers; ++i)
            markdown += "Filler " + std::to_string(i) + " moves the block down the page.\n\n";
        markdown += "```cpp\ncodeA = 1;\ncodeB = 2;\ncodeC = 3;\n```\n";
        const std::string pdf = pdf_of(markdown);
        // Counts over all pages of one PDF, so a line drawn on both sides of the cut shows up as
        // 2.
        std::map<QString, int> shown;
        for (int page = 1; page <= static_cast<int>(page_count(pdf)); ++page) {
            const QImage image = page_image(pdf, page);
            for (const Word& word : words_of(pdf, page)) {
                if (!word.text.startsWith(QStringLiteral("code")))
                    continue;
                ++shown[word.text];
                // Four points left of the word lies the box's padding. A line standing outside its
                // box would have white paper there.
                EXPECT_TRUE(
                    near(pixel_at(image, QPointF(word.box.left() - 4, word.box.center().y())), code_background_colour))
                    << word.text.toStdString() << " on page " << page << " after " << fillers << " paragraphs";
            }
        }
        for (const auto& [word, times] : shown)
            EXPECT_EQ(times, 1) << word.toStdString() << " after " << fillers << " paragraphs";
    }
}

// Characters outside the Basic Multilingual Plane, more glyphs of one font
// than one block of its character map holds, and a glyph two characters
// share: each reads back as written, and the maps stay in the form readers
// expect.
TEST_F(ExportJob, TextLayerNamesEveryGlyphInMapsReadersAccept)
{
    std::string ideographs;
    // 300 neighbouring ideographs need at least three blocks, at a hundred entries to a block.
    for (char32_t code = 0x4F00; code < 0x4F00 + 300; ++code)
        utf8::append(ideographs, code);
    // The radical and the ideograph "man": one glyph in the CJK font.
    const std::string shared = "\u2F08\u4EBA\u4EBA\u4EBA";
    // The radical stands once and the ideograph three times. The map can name their shared glyph
    // only one way, and the checks below want the character shown more often, while the text must
    // still read back with both.
    const std::string markdown = "笑 😀😂 end\n\n" + ideographs + "\n\n" + shared + "\n";
    const std::string pdf = pdf_of(markdown);
    // The run of ideographs is too long for one line, so the line breaks go before searching.
    const QString read = text_of(pdf).remove(QLatin1Char('\n'));
    for (const std::string& expected : {"笑 😀😂 end"s, ideographs, shared})
        EXPECT_TRUE(read.contains(QString::fromStdString(expected))) << expected;

    const auto maps = character_maps(pdf);
    ASSERT_FALSE(maps.empty());
    std::size_t entries = 0;
    bool names_the_shown_most = false;
    for (const std::string& map : maps) {
        std::string entries_of_blocks = map;
        const std::size_t space = map.find("endcodespacerange");
        // The code space range is written as two hexadecimal values on a line, just like an entry.
        // Cutting the map after that section keeps it out of the count.
        entries_of_blocks.erase(0, space == std::string::npos ? 0 : space);
        // Captures the declared number of entries and the entry lines, so that the two can be
        // compared.
        const std::regex block("(\\d+) beginbfchar\n((?:<[0-9A-F]+> <[0-9A-F]+>\n)*)endbfchar");
        std::size_t blocks_entries = 0;
        for (auto it = std::sregex_iterator(map.begin(), map.end(), block); it != std::sregex_iterator(); ++it) {
            const std::size_t declared = std::stoul((*it)[1]);
            const std::string lines = (*it)[2];
            EXPECT_LE(declared, 100u) << "a block holds at most a hundred entries";
            EXPECT_EQ(declared, static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')));
            blocks_entries += declared;
        }
        // The left side adds up the blocks, the right side counts entry lines wherever they stand.
        // A difference means an entry outside a well-formed block.
        EXPECT_EQ(blocks_entries,
            static_cast<std::size_t>(count_matches(entries_of_blocks, std::regex("<[0-9A-F]+> <[0-9A-F]+>\n"))))
            << "every entry stands in a block";
        // Keeps the largest map, because several small maps together wouldn't prove that one font
        // needed more than one block.
        entries = std::max(entries, blocks_entries);
        names_the_shown_most = names_the_shown_most || map.find("> <4EBA>\n") != std::string::npos;
        EXPECT_EQ(map.find("> <2F08>\n"), std::string::npos) << "the radical names the glyph it shares";
    }
    EXPECT_GT(entries, 100u) << "one font's map needs several blocks";
    EXPECT_TRUE(names_the_shown_most);
}

// One document with every kind of block the paper draws itself.
// A list that starts past 1 is printed with the numbers it was written with.
TEST_F(ExportJob, OrderedListsKeepTheirNumbers)
{
    // The bullet item separates two ordered lists. The first starts at 3, the second uses a
    // parenthesis, and both the number and the mark have to survive.
    const QString text = text_of(pdf_of("3. 三号\n4. 四号\n\n- 点\n\n1) 甲\n2) 乙\n"));
    for (const char* line : {"3. 三号", "4. 四号", "1) 甲", "2) 乙"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(line))) << line << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("1. 三号"))) << text.toStdString();
}

// Renders one document once and lets the tests measure it. The shared words and page image are
// only read after the suite's setup, so the tests don't depend on their order.
class PdfPaper : public ExportJob {
protected:
    static void SetUpTestSuite()
    {
        // Runs before the first SetUp and without a fixture object, so it calls the job directly
        // instead of going through pdf_of().
        const auto bytes = run_export_job({document_text, "纸面.md", std::nullopt, false, ExportFormat::Pdf});
        ASSERT_TRUE(bytes);
        words_ = new std::vector<Word>(words_of(*bytes));
        page_ = new QImage(first_page(*bytes));
        ASSERT_FALSE(page_->isNull());
    }
    static void TearDownTestSuite()
    {
        // Deleting a null pointer does nothing, so this also holds when the setup stopped before
        // filling them.
        delete words_;
        delete page_;
    }
    // A missing word fails the test and gives an empty box at the origin, so the measurements that
    // follow are meaningless but harmless.
    static Word word(const char* text)
    {
        const auto found = find_word(*words_, QString::fromUtf8(text));
        EXPECT_TRUE(found) << text;
        return found.value_or(Word{});
    }

    // The backslash before the line break forces a new line within one paragraph, which gives the
    // line distance of prose for comparison. The measured words stand once each, because the
    // lookup returns the first match.
    static constexpr const char* document_text = "---\ntitle: 中文测试手册\nauthor: 张三\n---\n\n"
                                                 "# 标题\n\nprose one\\\nprose two\n\n"
                                                 "```\ncodeA\ncodeB\n```\n\n"
                                                 "> quoted words\n\n"
                                                 "- 第一项\n- 第二项\n\n1. 有序\n\n"
                                                 "![缺失的图片](missing.png)\n";
    static inline std::vector<Word>* words_ = nullptr;
    static inline QImage* page_ = nullptr;
};

TEST_F(PdfPaper, CodeSitsInATintedFramedBoxOnItsOwnLineHeight)
{
    const Word first = word("codeA");
    const Word second = word("codeB");
    // Distances from top to top. Comparing code with prose as a ratio keeps the check independent
    // of the actual font sizes.
    const double prose_pitch = word("two").box.top() - word("one").box.top();
    EXPECT_LT(second.box.top() - first.box.top(), 0.85 * prose_pitch);
    const double middle = first.box.center().y();
    EXPECT_TRUE(near(pixel_at(*page_, QPointF(first.box.left() - 4, middle)), code_background_colour));
    // The frame's left side is searched for between 16 and 4 points left of the text, with the
    // tint already found at 4.
    EXPECT_TRUE(row_has(*page_, middle, first.box.left() - 16, first.box.left() - 4, border_colour));
    // The same spot beside prose is white, which shows that the tint belongs to the code box and
    // not to the page.
    EXPECT_TRUE(near(pixel_at(*page_, QPointF(word("one").box.left() - 4, word("one").box.center().y())), Qt::white));
}

TEST_F(PdfPaper, QuotesHaveABarAndMutedText)
{
    const Word quoted = word("quoted");
    // The bar has to stand between the left margin at 72 points and the quoted text.
    EXPECT_TRUE(row_has(*page_, quoted.box.center().y(), 72, quoted.box.left() - 2, border_colour));
    // Smoothing lightens the edges of the strokes, so the darkest pixel comes closest to the
    // text's real colour. The tolerance of 24 allows for the rest, and black still fails, since
    // the muted red is 87.
    QRgb darkest = qRgb(255, 255, 255);
    for (double x = quoted.box.left(); x < quoted.box.right(); x += 0.25) {
        for (double y = quoted.box.top(); y < quoted.box.bottom(); y += 0.25) {
            const QRgb pixel = pixel_at(*page_, QPointF(x, y));
            if (qGray(pixel) < qGray(darkest))
                darkest = pixel;
        }
    }
    EXPECT_TRUE(near(darkest, muted_colour, 24)) << std::hex << darkest;
}

TEST_F(PdfPaper, ListMarkersKeepTheirDistanceFromTheText)
{
    const double em = 11;
    for (const char* item : {"第一项", "第二项"}) {
        const Word text = word(item);
        // Bullets are found by their pixels. The rectangle grows around each dark one in the 22
        // points left of the text and ends as the bullet's bounds.
        QRectF marker;
        for (double y = text.box.top(); y < text.box.bottom(); y += 0.5) {
            for (double x = text.box.left() - 2 * em; x < text.box.left(); x += 0.5) {
                if (qGray(pixel_at(*page_, QPointF(x, y))) < 128)
                    marker = marker.united(QRectF(x, y, 0.5, 0.5));
            }
        }
        ASSERT_FALSE(marker.isEmpty()) << item << " has a bullet";
        // 0.45 em is about 5 points.
        EXPECT_GT(text.box.left() - marker.right(), 0.45 * em) << item;
        // Beside the middle of the text, not its top.
        EXPECT_GT(marker.center().y(), text.box.top() + 0.4 * text.box.height()) << item;
    }
    // The number of an ordered item is a word in the text layer, so its box can be used without
    // scanning pixels.
    EXPECT_GT(word("有序").box.left() - word("1.").box.right(), 0.45 * em);
}

TEST_F(PdfPaper, AMissingImageLeavesAFrameWithItsAlternativeText)
{
    const Word alternative = word("缺失的图片");
    const double middle = alternative.box.center().y();
    // Looks for the tint close to the text, then for a border on either side, which together make
    // a frame and not just a coloured strip.
    EXPECT_TRUE(near(pixel_at(*page_, QPointF(alternative.box.left() - 2, middle)), code_background_colour));
    EXPECT_TRUE(row_has(*page_, middle, alternative.box.left() - 10, alternative.box.left() - 2, border_colour));
    EXPECT_TRUE(row_has(*page_, middle, alternative.box.right() + 2, alternative.box.right() + 10, border_colour));
}

TEST_F(PdfPaper, FrontMatterIsABoxNotAHeading)
{
    const Word key = word("title:");
    // Read as ordinary Markdown, the lines above the closing --- would become a heading in large
    // type. The height is therefore held near that of code and well below that of the real
    // heading.
    EXPECT_LT(key.box.height(), word("codeA").box.height() * 1.2);
    EXPECT_LT(key.box.height(), word("标题").box.height() * 0.7);
    EXPECT_TRUE(near(pixel_at(*page_, QPointF(key.box.left() - 4, key.box.center().y())), code_background_colour));
    EXPECT_LT(key.box.top(), word("标题").box.top());
}

} // namespace
} // namespace scrivlet::exporting
