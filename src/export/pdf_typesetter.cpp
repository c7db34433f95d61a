#include "src/export/pdf_typesetter.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace scrivlet::exporting {
namespace {

constexpr int kDotsPerInch = 600;
constexpr double kUnitsPerPoint = kDotsPerInch / 72.0;
constexpr double kPageWidthPt = 612;
constexpr double kPageHeightPt = 792;
constexpr double kMarginPt = 72;
constexpr double kBodyPointSize = 11;
constexpr double kLineHeightPercent = 170;
constexpr double kCellPaddingVerticalEm = 0.55;
constexpr double kCellPaddingHorizontalEm = 0.85;
// Lengths in text formats (padding, image sizes) are in 96-per-inch pixels,
// which the layout scales to the device; an image pixel is one such pixel.
constexpr double kFormatPixelsPerPoint = 96.0 / 72.0;

// Latin text and digits first from a font whose glyphs all map back to
// characters: the CJK font shapes Latin digits to glyphs that the PDF's
// text layer cannot name, so they vanish from copied or searched text.
const QStringList& body_families()
{
    static const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")};
    return families;
}

const QString& own_mono_family()
{
    static const QString family = QStringLiteral("Noto Sans Mono CJK SC");
    return family;
}

// Application fonts are registered once per distinct file content.
tl::expected<QString, std::string> register_font(std::string_view bytes)
{
    static std::mutex mutex;
    static std::map<std::size_t, QString> families;
    const std::size_t key = std::hash<std::string_view>{}(bytes);
    const std::lock_guard lock(mutex);
    if (const auto found = families.find(key); found != families.end())
        return found->second;
    const int id = QFontDatabase::addApplicationFontFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty())
        return tl::unexpected(std::string("invalid input: the font data cannot be read"));
    families.emplace(key, names.front());
    return names.front();
}

// A document whose images come only from the export's list.
class ExportDocument : public QTextDocument {
public:
    explicit ExportDocument(const std::vector<PdfImage>& images)
    {
        for (const PdfImage& image : images) {
            const QString key = QUrl(QString::fromStdString(image.address)).toString();
            if (images_.contains(key))
                continue;
            QImage decoded;
            decoded.loadFromData(QByteArray(image.bytes.data(), static_cast<qsizetype>(image.bytes.size())));
            if (!decoded.isNull())
                images_.insert(key, decoded);
        }
    }

    QSize image_size(const QString& name) const
    {
        const auto found = images_.constFind(QUrl(name).toString());
        return found == images_.cend() ? placeholder().size() : found->size();
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        const auto found = images_.constFind(name.toString());
        return found == images_.cend() ? QVariant(placeholder()) : QVariant(*found);
    }

private:
    static const QImage& placeholder()
    {
        static const QImage image = [] {
            QImage frame(48, 48, QImage::Format_ARGB32);
            frame.fill(QColor(0xf0, 0xf0, 0xf0));
            QPainter painter(&frame);
            painter.setPen(QColor(0xb0, 0xb0, 0xb0));
            painter.drawRect(0, 0, 47, 47);
            return frame;
        }();
        return image;
    }

    QHash<QString, QImage> images_;
};

void apply_block_and_char_formats(ExportDocument& document, const QString& mono_family)
{
    const double content_width = (kPageWidthPt - 2 * kMarginPt) * kFormatPixelsPerPoint;
    QTextBlockFormat spacing;
    spacing.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat mono;
    mono.setFontFamilies(QStringList{mono_family} + body_families());

    // Formats change only after the walk: changing one splits and merges
    // the fragments being walked.
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextCursor(block).mergeBlockFormat(spacing);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                QTextImageFormat image = format.toImageFormat();
                const QSize size = document.image_size(image.name());
                const double scale = size.width() > content_width ? content_width / size.width() : 1.0;
                image.setWidth(size.width() * scale);
                image.setHeight(size.height() * scale);
                changes.push_back({fragment.position(), fragment.length(), image});
            } else if (format.fontFixedPitch()) {
                QTextCharFormat code = format;
                code.merge(mono);
                changes.push_back({fragment.position(), fragment.length(), code});
            }
        }
    }
    for (const Change& change : changes) {
        QTextCursor range(&document);
        range.setPosition(change.position);
        range.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        range.setCharFormat(change.format);
    }
}

// Cell padding, a bold header row, and plain paragraphs in every cell: the
// Markdown import leaves an empty paragraph at the start of the first cell
// when a fenced block comes just before the table.
void style_table(QTextTable& table)
{
    const double em = kBodyPointSize * kFormatPixelsPerPoint;
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat header;
    header.setFontWeight(QFont::Bold);
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            QTextTableCell cell = table.cellAt(row, column);
            QTextTableCellFormat format = cell.format().toTableCellFormat();
            format.setTopPadding(kCellPaddingVerticalEm * em);
            format.setBottomPadding(kCellPaddingVerticalEm * em);
            format.setLeftPadding(kCellPaddingHorizontalEm * em);
            format.setRightPadding(kCellPaddingHorizontalEm * em);
            cell.setFormat(format);
            QTextCursor start = cell.firstCursorPosition();
            while (start.block().length() == 1 && start.position() < cell.lastCursorPosition().position())
                start.deleteChar();
            QTextCursor content = cell.firstCursorPosition();
            content.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
            QTextBlockFormat block = paragraph;
            block.setAlignment(content.blockFormat().alignment());
            content.setBlockFormat(block);
            if (row == 0)
                content.mergeCharFormat(header);
        }
    }
}

void style_tables(QTextFrame* frame)
{
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            style_table(*table);
        style_tables(child);
    }
}

QByteArray xmp_metadata(const PdfSettings& settings)
{
    const QString title = QString::fromStdString(settings.title).toHtmlEscaped();
    const QString language = QString::fromStdString(settings.language).toHtmlEscaped();
    return QStringLiteral(
               "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
               "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
               "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
               "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>"
               "<dc:language><rdf:Bag><rdf:li>%2</rdf:li></rdf:Bag></dc:language>"
               "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
        .arg(title, language)
        .toUtf8();
}

// The paper's own colours, whatever the window's theme.
QPalette paper_palette()
{
    QPalette palette(Qt::black, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x03, 0x66, 0xd6));
    return palette;
}

// One page of the laid-out document. A line that ends exactly on the page
// edge touches the next page's area too; the inset keeps it (and its text
// layer) on one page only.
void draw_page(QPainter& painter, QTextDocument& document, const QRectF& page)
{
    painter.save();
    painter.setClipRect(page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = paper_palette();
    context.clip = page.adjusted(0, 0.5, 0, -0.5);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// PDF's document language lives in the catalog, which the writer has no
// setting for: an incremental update rewrites the catalog with it.
std::string with_catalog_language(std::string pdf, std::string_view language)
{
    const std::size_t trailer = pdf.rfind("trailer");
    const std::size_t startxref = pdf.rfind("startxref");
    if (trailer == std::string::npos || startxref == std::string::npos || startxref < trailer)
        return pdf;
    const std::string trailer_text = pdf.substr(trailer, startxref - trailer);
    const auto entry = [&](std::string_view key) -> std::string {
        const std::size_t at = trailer_text.find(key);
        if (at == std::string::npos)
            return {};
        const std::size_t start = trailer_text.find_first_not_of(" \r\n", at + key.size());
        const std::size_t end = trailer_text.find_first_of("/>\r\n", start);
        return start == std::string::npos ? std::string() : trailer_text.substr(start, end - start);
    };
    std::string root = entry("/Root");
    const std::string size = entry("/Size");
    const std::string info = entry("/Info");
    const std::size_t space = root.find(' ');
    if (root.empty() || size.empty() || space == std::string::npos)
        return pdf;
    const std::string number = root.substr(0, space);
    const std::size_t object = pdf.find("\n" + number + " 0 obj");
    const std::size_t open = object == std::string::npos ? object : pdf.find("<<", object);
    const std::size_t end = object == std::string::npos ? object : pdf.find("endobj", object);
    const std::size_t close = end == std::string::npos ? end : pdf.rfind(">>", end);
    if (open == std::string::npos || close == std::string::npos || close < open)
        return pdf;
    const std::string dictionary = pdf.substr(open + 2, close - open - 2);
    const std::size_t xref_at = pdf.find_first_of("0123456789", startxref);
    const std::string previous = pdf.substr(xref_at, pdf.find_first_not_of("0123456789", xref_at) - xref_at);

    if (!pdf.ends_with('\n'))
        pdf += '\n';
    const std::size_t object_offset = pdf.size();
    pdf += number + " 0 obj\n<<" + dictionary + "/Lang (" + std::string(language) + ")\n>>\nendobj\n";
    const std::size_t xref_offset = pdf.size();
    char entry_line[32];
    std::snprintf(entry_line, sizeof entry_line, "%010zu 00000 n \n", object_offset);
    pdf += "xref\n" + number + " 1\n" + entry_line;
    pdf += "trailer\n<<\n/Size " + size + "\n/Root " + root + (info.empty() ? "" : "\n/Info " + info)
           + "\n/Prev " + previous + "\n>>\nstartxref\n" + std::to_string(xref_offset) + "\n%%EOF\n";
    return pdf;
}

// The unified ideograph that a CJK radical character stands for (U+2F42
// KANGXI RADICAL SCRIPT is 文), or the code itself.
char16_t ideograph_for(char16_t code)
{
    const bool radical = (code >= 0x2E80 && code <= 0x2EFF) || (code >= 0x2F00 && code <= 0x2FDF);
    if (!radical)
        return code;
    const QString folded = QString(QChar(code)).normalized(QString::NormalizationForm_KC);
    return folded.size() == 1 ? folded.at(0).unicode() : code;
}

// The CJK font maps a radical and its ideograph to one glyph, and the
// writer names each glyph by the lowest code that reaches it: copied or
// searched text would hold radicals (⽂ for 文). The character maps are
// rewritten in place with the ideographs; the codes keep their length, so
// no offset in the file moves.
void name_glyphs_by_ideographs(std::string& pdf)
{
    std::size_t at = 0;
    while ((at = pdf.find("beginbf", at)) != std::string::npos) {
        const bool ranges = pdf.compare(at, 12, "beginbfrange") == 0;
        const std::size_t end = pdf.find("endbf", at);
        if (end == std::string::npos)
            return;
        std::size_t line = pdf.find('\n', at);
        while (line != std::string::npos && line < end) {
            const std::size_t next = std::min(pdf.find('\n', line + 1), end);
            // Codes of four hexadecimal digits: the source codes first (two
            // for a range, one for a single code), then what they stand for.
            std::vector<std::size_t> codes;
            for (std::size_t open = pdf.find('<', line); open != std::string::npos && open < next;
                 open = pdf.find('<', open + 1)) {
                const bool hex = pdf.find('>', open) == open + 5
                                 && std::all_of(pdf.begin() + open + 1, pdf.begin() + open + 5,
                                                [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
                codes.push_back(hex ? open + 1 : std::string::npos);
            }
            const std::size_t sources = ranges ? 2 : 1;
            // A range of several codes given by its first target only
            // counts on from it, so it stays as it is.
            const bool array = pdf.find('[', line) < next;
            const bool counts_on = ranges && !array
                                   && (codes.size() < 2 || codes[0] == std::string::npos
                                       || codes[1] == std::string::npos || pdf.compare(codes[0], 4, pdf, codes[1], 4) != 0);
            for (std::size_t i = sources; !counts_on && i < codes.size(); ++i) {
                if (codes[i] == std::string::npos)
                    continue;
                const auto code = static_cast<char16_t>(std::strtoul(pdf.substr(codes[i], 4).c_str(), nullptr, 16));
                const char16_t ideograph = ideograph_for(code);
                if (ideograph == code)
                    continue;
                char hex[5];
                std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(ideograph));
                pdf.replace(codes[i], 4, hex);
            }
            line = next == end ? std::string::npos : next;
        }
        at = end;
    }
}

void draw_page_number(QPainter& painter, const QFont& font, int number)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRectF footer(0, (kPageHeightPt - kMarginPt) * kUnitsPerPoint, kPageWidthPt * kUnitsPerPoint,
                        kMarginPt * kUnitsPerPoint);
    painter.drawText(footer, Qt::AlignCenter, QString::number(number));
    painter.restore();
}

} // namespace

tl::expected<void, std::string> check_font(std::string_view font_bytes)
{
    const auto family = register_font(font_bytes);
    if (!family)
        return tl::unexpected(family.error());
    return {};
}

tl::expected<std::string, std::string> render_markdown_pdf(std::string_view markdown_text, const PdfSettings& settings)
{
    QString mono_family = own_mono_family();
    if (settings.mono_font) {
        const auto family = register_font(*settings.mono_font);
        if (!family)
            return tl::unexpected(family.error());
        mono_family = *family;
    }

    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(kDotsPerInch);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Point));
    writer.setTitle(QString::fromStdString(settings.title));
    writer.setCreator(QStringLiteral("Scrivlet"));
    writer.setDocumentXmpMetadata(xmp_metadata(settings));

    QFont body_font;
    body_font.setFamilies(body_families());
    body_font.setPointSizeF(kBodyPointSize);

    const double content_width = (kPageWidthPt - 2 * kMarginPt) * kUnitsPerPoint;
    const double content_height = (kPageHeightPt - 2 * kMarginPt) * kUnitsPerPoint;
    ExportDocument document(settings.images);
    document.documentLayout()->setPaintDevice(&writer);
    document.setDefaultFont(body_font);
    document.setDocumentMargin(0);
    document.setMarkdown(QString::fromUtf8(markdown_text.data(), static_cast<qsizetype>(markdown_text.size())),
                         QTextDocument::MarkdownDialectGitHub);
    apply_block_and_char_formats(document, mono_family);
    style_tables(document.rootFrame());
    document.setPageSize(QSizeF(content_width, content_height));

    QPainter painter;
    if (!painter.begin(&writer))
        return tl::unexpected(std::string("PDF generation failed: the PDF writer could not start"));
    const int pages = std::max(1, document.pageCount());
    for (int page = 0; page < pages; ++page) {
        if (page > 0 && !writer.newPage())
            return tl::unexpected(std::string("strict PDF pagination failed: a new page could not be started"));
        painter.save();
        painter.translate(kMarginPt * kUnitsPerPoint, kMarginPt * kUnitsPerPoint - page * content_height);
        draw_page(painter, document, QRectF(0, page * content_height, content_width, content_height));
        painter.restore();
        if (settings.page_numbers)
            draw_page_number(painter, body_font, page + 1);
    }
    if (!painter.end())
        return tl::unexpected(std::string("PDF generation failed: the PDF could not be finished"));
    std::string bytes = pdf.toStdString();
    name_glyphs_by_ideographs(bytes);
    return with_catalog_language(std::move(bytes), settings.language);
}

} // namespace scrivlet::exporting
