#include "src/export/pdf_typesetter.h"

#include "src/export/pdf_file.h"
#include "src/export/pdf_paper.h"
#include "src/export/pdf_text_layer.h"
#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/markdown_parser.h"
#include "src/markup/table_metrics.h"

#include <QAbstractTextDocumentLayout>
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

#include <algorithm>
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
    const int id =
        QFontDatabase::addApplicationFontFromData(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty())
        return tl::unexpected(std::string("invalid input: the font data cannot be read"));
    families.emplace(key, names.front());
    return names.front();
}

// A document whose images come only from the export's list; the others
// are drawn as frames with their alternative text.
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

    void use_paint_device(QPaintDevice* device)
    {
        documentLayout()->setPaintDevice(device);
        documentLayout()->registerHandler(kMissingImageObject, &missing_images_);
    }

    std::optional<QSize> image_size(const QString& name) const
    {
        const auto found = images_.constFind(QUrl(name).toString());
        return found == images_.cend() ? std::nullopt : std::optional(found->size());
    }

protected:
    QVariant loadResource(int type, const QUrl& name) override
    {
        if (type != QTextDocument::ImageResource)
            return {};
        const auto found = images_.constFind(name.toString());
        return found == images_.cend() ? QVariant() : QVariant(*found);
    }

private:
    QHash<QString, QImage> images_;
    MissingImageHandler missing_images_;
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
                const auto size = document.image_size(image.name());
                if (!size) {
                    changes.push_back({fragment.position(), fragment.length(), missing_image_format(format)});
                    continue;
                }
                const double scale = size->width() > content_width ? content_width / size->width() : 1.0;
                image.setWidth(size->width() * scale);
                image.setHeight(size->height() * scale);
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
    // The layout drops the bottom margin of a block before a table, which
    // would then touch a code block's box above it.
    QTextTableFormat frame = table.format();
    frame.setTopMargin(table_metrics::print_margin_above_em * em);
    table.setFormat(frame);
    QTextBlockFormat paragraph;
    paragraph.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
    QTextCharFormat header;
    header.setFontWeight(QFont::Bold);
    for (int row = 0; row < table.rows(); ++row) {
        for (int column = 0; column < table.columns(); ++column) {
            QTextTableCell cell = table.cellAt(row, column);
            QTextTableCellFormat format = cell.format().toTableCellFormat();
            format.setTopPadding(table_metrics::print_cell_padding_vertical_em * em);
            format.setBottomPadding(table_metrics::print_cell_padding_vertical_em * em);
            format.setLeftPadding(table_metrics::print_cell_padding_horizontal_em * em);
            format.setRightPadding(table_metrics::print_cell_padding_horizontal_em * em);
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

QPalette paper_palette()
{
    QPalette palette(kPaper.text, Qt::white);
    palette.setColor(QPalette::Text, kPaper.text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Link, kPaper.link);
    return palette;
}

// One page of the laid-out document. A line that ends exactly on the page
// edge touches the next page's area too; the inset keeps it (and its text
// layer) on one page only.
void draw_page(QPainter& painter, QTextDocument& document, const PaperDecorations& decorations, const QRectF& page)
{
    painter.save();
    decorations.paint(painter, page);
    painter.setClipRect(page);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = paper_palette();
    context.clip = page.adjusted(0, 0.5, 0, -0.5);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

// PDF's document language lives in the catalog, which the writer has no
// setting for: the update rewrites the catalog with it.
void set_catalog_language(PdfFile& pdf, std::string_view language)
{
    const auto root = pdf.root();
    const auto catalog = root ? pdf.dictionary(*root) : std::nullopt;
    if (catalog && !dictionary_entry(*catalog, "Lang"))
        pdf.replace(*root, std::string(*catalog) + "/Lang (" + std::string(language) + ")\n");
}

// Front matter is shown as the preview shows it, its lines in a box: as
// the document's first code block, which the paper styling then tints.
QString with_front_matter_as_code(std::string_view markdown_text, const std::optional<markdown::FrontMatter>& front)
{
    if (!front)
        return QString::fromUtf8(markdown_text.data(), static_cast<qsizetype>(markdown_text.size()));
    const QString lines = QString::fromStdString(front->text);
    const QString rest = QString::fromUtf8(
        markdown_text.substr(front->end).data(), static_cast<qsizetype>(markdown_text.size() - front->end));
    // A fence longer than any run of backticks inside.
    qsizetype longest = 0;
    for (qsizetype at = 0, run = 0; at < lines.size(); ++at) {
        run = lines.at(at) == QLatin1Char('`') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    const QString fence(std::max<qsizetype>(3, longest + 1), QLatin1Char('`'));
    return fence + QLatin1Char('\n') + lines + fence + QStringLiteral("\n\n") + rest;
}

// Qt's Markdown import lays the whole paragraph out again for each piece of
// text it adds, in time that grows with the square of the paragraph's
// length; past this many bytes a paragraph's rest is added in one piece, as
// plain text.
constexpr std::size_t kImportedParagraphBytes = 4 * 1024;
// Stands for a paragraph's rest in the text given to the import.
constexpr char32_t kParagraphRestMark = U'\uE000';

// A paragraph's lines as one line of plain text: each line break and the
// quote marks and indent of the line after it is one space.
QString plain_rest(std::string_view rest, int quote_depth)
{
    std::string joined;
    joined.reserve(rest.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] != '\n' && rest[at] != '\r') {
            joined += rest[at];
            continue;
        }
        if (rest[at] == '\r' && at + 1 < rest.size() && rest[at + 1] == '\n')
            ++at;
        std::size_t next = at + 1;
        for (int quote = 0; quote <= quote_depth; ++quote) {
            while (next < rest.size() && (rest[next] == ' ' || rest[next] == '\t'))
                ++next;
            if (quote < quote_depth && next < rest.size() && rest[next] == '>')
                ++next;
        }
        joined += ' ';
        at = next - 1;
    }
    return QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size()));
}

// The text to import, with the rest of each long paragraph standing as one
// mark, and those rests in order; the text as it is where the mark is in it.
std::pair<std::string, std::vector<QString>> with_paragraph_rests_apart(std::string_view markdown_text)
{
    const QString mark = QString::fromUcs4(&kParagraphRestMark, 1);
    const std::string mark_bytes = mark.toStdString();
    if (markdown_text.find(mark_bytes) != std::string_view::npos)
        return {std::string(markdown_text), {}};
    const auto blocks =
        markdown::long_inline_blocks(markdown::blank_front_matter(markdown_text), kImportedParagraphBytes);
    std::string text;
    std::vector<QString> rests;
    std::size_t copied = 0;
    for (const markdown::InlineBlock& block : blocks) {
        std::size_t cut = block.start + kImportedParagraphBytes;
        // At a character's start.
        while (cut > block.start && (static_cast<unsigned char>(markdown_text[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut < copied)
            continue;
        text.append(markdown_text.substr(copied, cut - copied));
        text += mark_bytes;
        rests.push_back(plain_rest(markdown_text.substr(cut, block.end - cut), block.quote_depth));
        copied = block.end;
    }
    text.append(markdown_text.substr(copied));
    return {std::move(text), std::move(rests)};
}

// Each mark in turn takes its rest, in the paragraph's plain format.
void put_back_paragraph_rests(QTextDocument& document, const std::vector<QString>& rests)
{
    const QString mark = QString::fromUcs4(&kParagraphRestMark, 1);
    QTextCursor cursor(&document);
    for (const QString& rest : rests) {
        cursor = document.find(mark, cursor);
        if (cursor.isNull())
            return;
        cursor.insertText(rest, cursor.block().charFormat());
    }
}

void draw_page_number(QPainter& painter, const QFont& font, int number)
{
    painter.save();
    painter.setFont(in_device_pixels(font, painter.device()));
    painter.setPen(kPaper.text);
    const QRectF footer(
        0, (kPageHeightPt - kMarginPt) * kUnitsPerPoint, kPageWidthPt * kUnitsPerPoint, kMarginPt * kUnitsPerPoint);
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
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(QString::fromStdString(settings.title));
    writer.setCreator(QStringLiteral("Scrivlet"));
    writer.setDocumentXmpMetadata(xmp_metadata(settings));

    QFont body_font;
    body_font.setFamilies(body_families());
    body_font.setPointSizeF(kBodyPointSize);
    // One glyph per character, no ligatures: the text layer names every
    // glyph by the character it shows.
    body_font.setStyleStrategy(QFont::PreferNoShaping);

    const double content_width = (kPageWidthPt - 2 * kMarginPt) * kUnitsPerPoint;
    const double content_height = (kPageHeightPt - 2 * kMarginPt) * kUnitsPerPoint;
    ExportDocument document(settings.images);
    document.use_paint_device(&writer);
    document.setDefaultFont(body_font);
    document.setDocumentMargin(0);
    const auto front_matter = markdown::find_front_matter(markdown_text);
    const auto [imported, rests] = with_paragraph_rests_apart(markdown_text);
    document.setMarkdown(with_front_matter_as_code(imported, front_matter), QTextDocument::MarkdownDialectGitHub);
    put_back_paragraph_rests(document, rests);
    {
        // One edit block: the layout then catches up once, not per change.
        QTextCursor edits(&document);
        edits.beginEditBlock();
        apply_block_and_char_formats(document, mono_family);
        style_paper_blocks(document, kBodyPointSize, front_matter.has_value());
        style_tables(document.rootFrame());
        edits.endEditBlock();
    }
    document.setPageSize(QSizeF(content_width, content_height));
    const PaperDecorations decorations(document);

    // Every page is painted twice: once to learn which characters each
    // text item shows, once into the PDF.
    TextItemRecorder recorder(writer);
    QPainter recording(&recorder);
    QPainter painter;
    if (!painter.begin(&writer))
        return tl::unexpected(std::string("PDF generation failed: the PDF writer could not start"));
    const int pages = std::max(1, document.pageCount());
    for (int page = 0; page < pages; ++page) {
        if (settings.stop.stop_requested())
            return tl::unexpected(std::string(kStopped));
        if (page > 0 && !writer.newPage())
            return tl::unexpected(std::string("strict PDF pagination failed: a new page could not be started"));
        for (QPainter* target : {&recording, &painter}) {
            target->save();
            target->translate(kMarginPt * kUnitsPerPoint, kMarginPt * kUnitsPerPoint - page * content_height);
            draw_page(*target, document, decorations, QRectF(0, page * content_height, content_width, content_height));
            target->restore();
            if (settings.page_numbers)
                draw_page_number(*target, body_font, page + 1);
        }
    }
    recording.end();
    if (!painter.end())
        return tl::unexpected(std::string("PDF generation failed: the PDF could not be finished"));
    PdfFile file(pdf.toStdString());
    name_glyphs_by_painted_text(file, recorder.texts());
    set_catalog_language(file, settings.language);
    return std::move(file).finish();
}

} // namespace scrivlet::exporting
