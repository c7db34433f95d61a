#include "src/export/export_job.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPalette>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <unistd.h>

namespace scrivlet::exporting {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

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

std::size_t count_matches(const std::string& text, const std::regex& pattern)
{
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern),
                                                  std::sregex_iterator()));
}

// Page objects, not the page tree ("/Type /Pages").
std::size_t page_count(const std::string& pdf)
{
    return count_matches(pdf, std::regex("/Type\\s*/Page[^s]"));
}

std::vector<std::string> font_names(const std::string& pdf)
{
    std::vector<std::string> names;
    const std::regex pattern("/BaseFont\\s*/([A-Za-z0-9+_-]+)");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), pattern); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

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
    const fs::path file = fs::temp_directory_path() / ("scrivlet-pdf-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(file, std::ios::binary) << pdf;
    QProcess process;
    arguments.replaceInStrings(QStringLiteral("%pdf"), QString::fromStdString(file.string()));
    process.start(tool, arguments);
    const bool finished = process.waitForFinished(60000);
    fs::remove(file);
    const QByteArray errors = process.readAllStandardError();
    if (!finished || process.exitCode() != 0 || errors.contains("rror"))
        return std::nullopt;
    return process.readAllStandardOutput();
}

class ExportJob : public ::testing::Test {
protected:
    void SetUp() override
    {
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
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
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
    const std::string markdown = "![](b.png) ![](https://x/a.png) ![](a.png)\n\n![](missing.png) ![](text.png) "
                                 "![](data:image/png;base64,AA==) ![again](b.png)\n";
    const auto images = collect_export_images(markdown, root_);
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].address, "b.png");
    EXPECT_EQ(images[1].address, "a.png");
    EXPECT_EQ(images[2].address, "b.png");
    EXPECT_EQ(images[2].bytes, png);
    EXPECT_TRUE(collect_export_images(markdown, std::nullopt).empty());
}

TEST_F(ExportJob, HtmlJobReturnsThePage)
{
    const auto page = run_export_job({"# 标题\n", "a.md", std::nullopt, true, ExportFormat::Html});
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with("<!DOCTYPE html>\n"));
    EXPECT_NE(page->find("<title>a.md</title>"), std::string::npos);
    EXPECT_NE(page->find("background:#1e1e1e"), std::string::npos);
    EXPECT_NE(page->find("<h1 id=\"标题\">标题</h1>"), std::string::npos);
}

TEST_F(ExportJob, PdfIsLetterSizedWithEmbeddedCjkAndMonoFonts)
{
    const std::string pdf = pdf_of("# 中文标题\n\n正文 text with `code`.\n\n```\nlet x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
    ASSERT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_NE(pdf.rfind("%%EOF"), std::string::npos);
    EXPECT_EQ(page_count(pdf), 1u);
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
    EXPECT_GE(page_count(pdf), 3u);
}

TEST_F(ExportJob, TextLayerReadsBackEveryLineOnce)
{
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
        EXPECT_EQ(read.count(line), 1) << line.toStdString();
    }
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
    QApplication::setPalette(before);

    const auto png = poppler(QStringLiteral("pdftoppm"),
                             {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("50"), QStringLiteral("-singlefile"),
                              QStringLiteral("%pdf")},
                             pdf);
    ASSERT_TRUE(png);
    const QImage page = QImage::fromData(*png, "PNG");
    ASSERT_FALSE(page.isNull());
    int dark_pixels = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark_pixels += qGray(page.pixel(x, y)) < 96 ? 1 : 0;
    EXPECT_GT(dark_pixels, 50) << "black text on white paper";
}

TEST_F(ExportJob, PdfEmbedsLocalImagesAndSurvivesNul)
{
    write("pic.png", png_bytes(37, 23));
    const std::string pdf = pdf_of("![pic](pic.png) ![remote](https://x/y.png)\n\nnul \0 here\n"s, root_);
    EXPECT_NE(pdf.find("/Width 37"), std::string::npos);
    EXPECT_NE(pdf.find("/Height 23"), std::string::npos);
}

TEST_F(ExportJob, DeeplyNestedDocumentsExportInBothFormats)
{
    const std::string quotes = std::string(20000, '>') + " deep\n";
    std::string lists;
    for (int depth = 0; depth < 2000; ++depth)
        lists += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "- item\n";
    for (const std::string& markdown : {quotes, lists, std::string(50000, '[') + std::string(50000, '*')}) {
        const auto html = run_export_job({markdown, "deep.md", std::nullopt, false, ExportFormat::Html});
        ASSERT_TRUE(html);
        EXPECT_TRUE(html->ends_with("</html>\n"));
        EXPECT_TRUE(pdf_of(markdown).starts_with("%PDF-"));
    }
}

} // namespace
} // namespace scrivlet::exporting
