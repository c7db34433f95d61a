#include "src/export/pdf_typesetter.h"

#include "src/export/markdown_html.h"
#include "src/export/paper_document.h"
#include "src/export/pdf_file.h"
#include "src/export/pdf_paper.h"
#include "src/export/pdf_text_layer.h"
#include "src/markup/markdown/front_matter.h"
#include "src/markup/markdown/markdown_parser.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace scrivlet::exporting {
namespace {

constexpr int dots_per_inch = 600;
constexpr double units_per_point = dots_per_inch / 72.0;
constexpr double page_width_pt = 612;
constexpr double page_height_pt = 792;
constexpr double margin_pt = 72;
constexpr double body_point_size_pt = 11;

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

// A document that shows only the images the export hands it; any other
// address is a frame with its alternative text, never a file looked up.
class ExportDocument : public QTextDocument {
public:
    void use_paint_device(QPaintDevice* device)
    {
        documentLayout()->setPaintDevice(device);
        documentLayout()->registerHandler(missing_image_object, &missing_images_);
    }

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }

private:
    MissingImageHandler missing_images_;
};

// The images by address, decoded; the first of several with one address.
QHash<QString, QImage> decoded_images(const std::vector<PdfImage>& images)
{
    QHash<QString, QImage> decoded;
    for (const PdfImage& image : images) {
        const QString address = QString::fromStdString(image.address);
        if (decoded.contains(address))
            continue;
        QImage picture;
        picture.loadFromData(QByteArray(image.bytes.data(), static_cast<qsizetype>(image.bytes.size())));
        if (!picture.isNull())
            decoded.insert(address, picture);
    }
    return decoded;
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
    QPalette palette(paper_colours.text, Qt::white);
    palette.setColor(QPalette::Text, paper_colours.text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Link, paper_colours.link);
    // The layout draws thematic breaks in this role.
    palette.setColor(QPalette::Dark, paper_colours.border);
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
    decorations.paint_over(painter, page);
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

void draw_page_number(QPainter& painter, const QFont& font, int number)
{
    painter.save();
    painter.setFont(in_device_pixels(font, painter.device()));
    painter.setPen(paper_colours.text);
    const QRectF footer(0, (page_height_pt - margin_pt) * units_per_point, page_width_pt * units_per_point,
        margin_pt * units_per_point);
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
    writer.setResolution(dots_per_inch);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    writer.setTitle(QString::fromStdString(settings.title));
    writer.setCreator(QStringLiteral("Scrivlet"));
    writer.setDocumentXmpMetadata(xmp_metadata(settings));

    QFont body_font;
    body_font.setFamilies(body_families());
    body_font.setPointSizeF(body_point_size_pt);
    // One glyph per character, no ligatures: the text layer names every
    // glyph by the character it shows.
    body_font.setStyleStrategy(QFont::PreferNoShaping);

    const double content_width = (page_width_pt - 2 * margin_pt) * units_per_point;
    const double content_height = (page_height_pt - 2 * margin_pt) * units_per_point;
    ExportDocument document;
    document.use_paint_device(&writer);
    document.setDefaultFont(body_font);
    document.setDocumentMargin(0);
    document.setUndoRedoEnabled(false);
    document.setPageSize(QSizeF(content_width, content_height));
    {
        // The tree the preview and the HTML page read, with the same bound on
        // a paragraph's inline markup.
        const auto front_matter = markdown::find_front_matter(markdown_text);
        const markdown::DocumentNode tree =
            markdown::parse_markdown(markdown_to_parse(markdown::blank_front_matter(markdown_text)));
        const PaperMeasures measures{QStringList{mono_family} + body_families(), body_point_size_pt,
            (page_width_pt - 2 * margin_pt) * format_pixels_per_point};
        // One edit block: the layout then catches up once, not per change.
        QTextCursor edits(&document);
        edits.beginEditBlock();
        build_paper_document(document, tree.get(),
            front_matter ? std::optional<std::string>(front_matter->text) : std::nullopt,
            decoded_images(settings.images), measures);
        style_paper_blocks(document, body_point_size_pt);
        edits.endEditBlock();
    }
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
            return tl::unexpected(std::string(stopped_text));
        if (page > 0 && !writer.newPage())
            return tl::unexpected(std::string("strict PDF pagination failed: a new page could not be started"));
        for (QPainter* target : {&recording, &painter}) {
            target->save();
            target->translate(margin_pt * units_per_point, margin_pt * units_per_point - page * content_height);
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
