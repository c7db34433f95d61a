#include "src/export/pdf_typesetter.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QAbstractTextDocumentLayout>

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

const QStringList& body_families()
{
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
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
        document.drawContents(&painter, QRectF(0, page * content_height, content_width, content_height));
        painter.restore();
        if (settings.page_numbers)
            draw_page_number(painter, body_font, page + 1);
    }
    if (!painter.end())
        return tl::unexpected(std::string("PDF generation failed: the PDF could not be finished"));
    return pdf.toStdString();
}

} // namespace scrivlet::exporting
