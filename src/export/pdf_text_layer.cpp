/*
 * Makes the text in a PDF copy and search as the characters that were painted, by rewriting the
 * fonts' character maps and, where one glyph code stands for different characters, marking single
 * showings in the page streams. A TextItemRecorder takes the place of a paint device and collects
 * the string of each text item drawn on it. name_glyphs_by_painted_text() then scans the page
 * streams for text objects, pairs them with those strings and derives a text for each glyph code.
 * The pairing goes by position alone, so the recorded painting must yield the same text items in
 * the same order as the painting that made the PDF. When the two do not line up, the PDF is left
 * unchanged.
 */
#include "src/export/pdf_text_layer.h"

#include "src/export/pdf_file.h"

#include <QPaintEngine>
#include <QPixmap>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <optional>
#include <string_view>

namespace scrivlet::exporting {

// Drops everything but text. The empty overrides keep QPainter satisfied while nothing is
// rendered, and texts grows in painting order, which the later pairing relies on.
class TextItemRecorder::Engine final : public QPaintEngine {
public:
    explicit Engine(PaintEngineFeatures features) : QPaintEngine(features) {}

    // QPainter refuses to start on an engine whose begin() returns false.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts.push_back(item.text()); }
    Type type() const override { return QPaintEngine::User; }

    std::vector<QString> texts;
};

namespace {

// QPaintEngine tells its features only one at a time, so each of the 32 possible bits is asked
// for. A model without a paint engine yields no features. QPainter chooses between native drawing
// and emulation by these flags, so the recorder has to report the same ones as the model.
QPaintEngine::PaintEngineFeatures features_of(const QPaintDevice& model)
{
    QPaintEngine::PaintEngineFeatures features;
    const QPaintEngine* engine = model.paintEngine();
    for (unsigned bit = 0; engine && bit < 32; ++bit) {
        const auto feature = static_cast<QPaintEngine::PaintEngineFeature>(1U << bit);
        if (engine->hasFeature(feature))
            features |= feature;
    }
    return features;
}

} // namespace

// Takes copies of the model's features and measurements and keeps no reference to it, so later
// changes to the model are not seen here.
TextItemRecorder::TextItemRecorder(const QPaintDevice& model) : engine_(std::make_unique<Engine>(features_of(model)))
{
    metrics_ = {
        {PdmWidth, model.width()},
        {PdmHeight, model.height()},
        {PdmWidthMM, model.widthMM()},
        {PdmHeightMM, model.heightMM()},
        {PdmNumColors, model.colorCount()},
        {PdmDepth, model.depth()},
        {PdmDpiX, model.logicalDpiX()},
        {PdmDpiY, model.logicalDpiY()},
        {PdmPhysicalDpiX, model.physicalDpiX()},
        {PdmPhysicalDpiY, model.physicalDpiY()},
        {PdmDevicePixelRatio, model.devicePixelRatio()},
        {PdmDevicePixelRatioScaled, static_cast<int>(model.devicePixelRatioF() * devicePixelRatioFScale())},
    };
}

// Defined here because the unique_ptr needs the complete Engine type to delete it, and Engine is
// defined only in this source file.
TextItemRecorder::~TextItemRecorder() = default;

QPaintEngine* TextItemRecorder::paintEngine() const
{
    return engine_.get();
}

const std::vector<QString>& TextItemRecorder::texts() const
{
    return engine_->texts;
}

int TextItemRecorder::metric(PaintDeviceMetric metric) const
{
    // Runs whenever Qt asks for a size or resolution. A metric that the constructor did not copy
    // is answered with 0.
    const auto found = metrics_.find(metric);
    return found == metrics_.end() ? 0 : found->second;
}

namespace {

// Characters that shape to no printed glyph.
bool prints(char32_t code)
{
    // Drops joiners, soft hyphens and control characters such as tabs. A space is a separator, not
    // a control character, so it counts as printed and needs a glyph of its own to pair with.
    const auto category = QChar::category(code);
    return category != QChar::Other_Format && category != QChar::Other_Control;
}

// The printed characters of a text item, one string per code point.
std::vector<QString> printed_units(const QString& text)
{
    std::vector<QString> units;
    for (qsizetype at = 0; at < text.size();) {
        // A high surrogate takes the next code unit with it, so a letter followed by an emoji
        // gives two units from three code units. One at the very end of the text is taken alone
        // rather than reading past it.
        const qsizetype length = text.at(at).isHighSurrogate() && at + 1 < text.size() ? 2 : 1;
        const QString unit = text.mid(at, length);
        if (prints(unit.toUcs4().value(0)))
            units.push_back(unit);
        at += length;
    }
    return units;
}

// One text object of a page: its font, the glyph codes it shows and where
// in the page's content each code is shown ("<code> Tj").
struct TextObject {
    // The object number of the font's dictionary, or -1 when the name set by "Tf" is not among the
    // page's fonts.
    int font = -1;
    std::vector<unsigned> codes;
    // Runs parallel to codes: entry k is the half-open byte range in the page's stream that shows
    // codes[k].
    std::vector<std::pair<std::size_t, std::size_t>> shows;
};

struct PageText {
    // Object number of the content stream, needed to write the page back.
    int content = 0;
    std::string stream;
    std::vector<TextObject> objects;
};

class ContentScanner {
public:
    explicit ContentScanner(std::string_view content) : content_(content) {}

    // The next token: an operator, a name, a number or a string.
    std::optional<std::string_view> next()
    {
        while (at_ < content_.size()) {
            const char c = content_[at_];
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0') {
                ++at_;
            } else if (c == '%') {
                const std::size_t end = content_.find('\n', at_);
                at_ = end == std::string_view::npos ? content_.size() : end;
            } else {
                return token();
            }
        }
        return std::nullopt;
    }

    std::size_t offset_of(std::string_view token) const
    {
        // Holds only for a token that is a view into this scanner's own content, since it
        // subtracts pointers into the same buffer.
        return static_cast<std::size_t>(token.data() - content_.data());
    }

private:
    std::string_view token()
    {
        const std::size_t start = at_;
        const char c = content_[at_];
        // Has to be tested before the single "<", or a dictionary's opening would be read as a hex
        // string running to the next ">".
        if (content_.compare(at_, 2, "<<") == 0 || content_.compare(at_, 2, ">>") == 0) {
            at_ += 2;
        } else if (c == '<') {
            const std::size_t end = content_.find('>', at_);
            at_ = end == std::string_view::npos ? content_.size() : end + 1;
        } else if (c == '(') {
            // Parentheses may nest inside a string and a backslash takes the next character out of
            // the count, so "(a(b)\)c)" is one token. A backslash at the end of the content moves
            // at_ past it, which the std::min below brings back.
            for (int depth = 0; at_ < content_.size(); ++at_) {
                if (content_[at_] == '\\')
                    ++at_;
                else if (content_[at_] == '(')
                    ++depth;
                else if (content_[at_] == ')' && --depth == 0)
                    break;
            }
            at_ = std::min(at_ + 1, content_.size());
        } else if (c == '[' || c == ']' || c == '{' || c == '}') {
            ++at_;
        } else {
            // The first character is taken unconditionally. That keeps the slash on a name such as
            // "/F1", and guarantees progress on a stray ">" or ")", where next() would otherwise
            // never end.
            ++at_;
            while (at_ < content_.size()
                && std::string_view(" \n\r\t\f/<>[](){}%").find(content_[at_]) == std::string_view::npos)
                ++at_;
        }
        return content_.substr(start, at_ - start);
    }

    std::string_view content_;
    std::size_t at_ = 0;
};

std::optional<unsigned> hex_code(std::string_view hex)
{
    // Accepts only a string of four digits between its brackets, that is one two-byte glyph code:
    // "<0041>" gives 65. Longer strings, which would hold several codes, give none.
    unsigned code = 0;
    if (hex.size() != 6 || std::sscanf(std::string(hex.substr(1, 4)).c_str(), "%4x", &code) != 1)
        return std::nullopt;
    return code;
}

// The text objects of one page, in drawing order. The writer shows each
// glyph with a "Tj" of its own, and a synthesised bold run a second time
// inside a marked span; only the first showing counts.
std::vector<TextObject> text_objects(std::string_view content, const std::map<std::string, int, std::less<>>& fonts)
{
    std::vector<TextObject> objects;
    ContentScanner scanner(content);
    std::string_view last_name;
    std::string_view last_string;
    std::optional<TextObject> current;
    // Set by the first marked span and cleared only by the next "BT", not by "EMC", so the rest of
    // a text object after such a span adds no codes.
    bool repeated = false;
    while (const auto token = scanner.next()) {
        if (token->starts_with('/')) {
            last_name = token->substr(1);
        } else if (token->starts_with('<') && !token->starts_with("<<")) {
            last_string = *token;
        } else if (*token == "BT") {
            current = TextObject{};
            repeated = false;
        } else if (*token == "ET" && current) {
            // An object that showed no codes is kept too, so it still takes up one painted text in
            // the pairing.
            objects.push_back(std::move(*current));
            current.reset();
        } else if (*token == "Tf" && current) {
            // Operands come before their operator, so the last name seen is the font's; the size
            // between them is a number and does not disturb it.
            const auto font = fonts.find(last_name);
            current->font = font == fonts.end() ? -1 : font->second;
        } else if (*token == "BDC") {
            repeated = true;
        } else if (*token == "Tj" && current && !repeated) {
            if (const auto code = hex_code(last_string)) {
                current->codes.push_back(*code);
                // The range runs from the string's "<" to just after "Tj", whose two characters
                // are the + 2. For "<0024> Tj" at offset 10 it is 10 to 19.
                current->shows.emplace_back(scanner.offset_of(last_string), scanner.offset_of(*token) + 2);
            }
        }
    }
    return objects;
}

std::map<std::string, int, std::less<>> page_fonts(const PdfFile& pdf, std::string_view page)
{
    std::map<std::string, int, std::less<>> fonts;
    // Resources and fonts may be written in place or as a reference to another object; either way
    // this gives the dictionary itself, following one reference.
    const auto resolve = [&pdf](std::optional<std::string_view> value) {
        const auto target = value ? reference_target(*value) : std::nullopt;
        return target ? pdf.dictionary(*target) : value;
    };
    const auto resources = resolve(dictionary_entry(page, "Resources"));
    const auto font_value = resolve(resources ? dictionary_entry(*resources, "Font") : std::nullopt);
    if (!font_value)
        return fonts;
    std::string_view entries = *font_value;
    if (entries.starts_with("<<"))
        entries = entries.substr(2, entries.size() - 4);
    for (std::size_t at = entries.find('/'); at != std::string_view::npos; at = entries.find('/', at + 1)) {
        std::size_t end = at + 1;
        while (end < entries.size() && std::string_view(" \n\r\t/<[").find(entries[end]) == std::string_view::npos)
            ++end;
        const std::string name(entries.substr(at + 1, end - at - 1));
        const auto value = dictionary_entry(entries, name);
        // The search stops at every slash, including those of names inside values, so only names
        // whose entry is a reference are kept.
        if (const auto target = value ? reference_target(*value) : std::nullopt)
            fonts.emplace(name, *target);
    }
    return fonts;
}

std::optional<std::vector<PageText>> page_texts(const PdfFile& pdf)
{
    std::vector<PageText> pages;
    for (const int page : pdf.pages()) {
        const auto dictionary = pdf.dictionary(page);
        const auto contents = dictionary ? dictionary_entry(*dictionary, "Contents") : std::nullopt;
        const auto target = contents ? reference_target(*contents) : std::nullopt;
        auto stream = target ? pdf.stream(*target) : std::nullopt;
        // One unreadable page gives up the whole document: leaving it out would shift the painted
        // texts of all later pages onto the wrong objects.
        if (!stream)
            return std::nullopt;
        // Scanned before the stream is moved into the page. The objects hold offsets rather than
        // views, so they stay valid after the move.
        auto objects = text_objects(*stream, page_fonts(pdf, *dictionary));
        pages.push_back({*target, std::move(*stream), std::move(objects)});
    }
    return pages;
}

// Which characters each glyph code of each font shows, and how often.
using GlyphUses = std::map<int, std::map<unsigned, std::map<QString, int>>>;
using GlyphNames = std::map<int, std::map<unsigned, QString>>;

// Names the glyphs of a text object whose printed characters and glyphs do
// not pair one to one (a cluster drawn as one glyph): glyphs already named
// from elsewhere anchor both ends, and the glyphs between share the
// characters between, all on the first when their numbers differ.
void name_unpaired(std::map<unsigned, QString>& names, const TextObject& object, const std::vector<QString>& units)
{
    // With codes 1, 2, 3 for the characters a, f, i, b, where 1 is known as "a" and 3 as "b", one
    // glyph and two characters remain between the anchors, and code 2 is named "fi".
    const std::vector<unsigned>& codes = object.codes;
    std::size_t front = 0;
    std::size_t back = 0;
    const auto known = [&](unsigned code, const QString& unit) {
        const auto found = names.find(code);
        return found != names.end() && found->second == unit;
    };
    while (front < codes.size() && front < units.size() && known(codes[front], units[front]))
        ++front;
    // Adding front to back keeps the two anchored ends from overlapping, so the subtractions below
    // cannot wrap around.
    while (back + front < codes.size() && back + front < units.size()
        && known(codes[codes.size() - 1 - back], units[units.size() - 1 - back]))
        ++back;
    const std::size_t glyphs = codes.size() - front - back;
    const std::size_t characters = units.size() - front - back;
    for (std::size_t i = 0; i < glyphs; ++i) {
        QString text;
        if (glyphs == characters)
            text = units[front + i];
        else if (i == 0)
            for (std::size_t k = 0; k < characters; ++k)
                text += units[front + k];
        // Never replaces a name already found. Glyphs after the first may get an empty text, which
        // character_map() leaves out.
        names.try_emplace(codes[front + i], text);
    }
}

std::string hex_utf16(const QString& text)
{
    std::string hex;
    char digits[5];
    for (const QChar unit : text) {
        // Works on UTF-16 code units, so a character beyond the basic plane becomes its surrogate
        // pair: U+1F600 gives "D83DDE00".
        std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(unit.unicode()));
        hex += digits;
    }
    return hex;
}

// A character map in the form readers expect: at most a hundred entries
// between each "beginbfchar" and "endbfchar".
std::string character_map(const std::map<unsigned, QString>& names)
{
    constexpr std::size_t entries_per_block = 100;
    std::string map = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // Glyphs without a text are filtered out first because each block states its entry count up
    // front. 250 entries give blocks of 100, 100 and 50.
    std::vector<std::pair<unsigned, const QString*>> entries;
    for (const auto& [code, text] : names) {
        if (!text.isEmpty())
            entries.emplace_back(code, &text);
    }
    for (std::size_t start = 0; start < entries.size(); start += entries_per_block) {
        const std::size_t end = std::min(entries.size(), start + entries_per_block);
        map += std::to_string(end - start) + " beginbfchar\n";
        char code[5];
        for (std::size_t i = start; i < end; ++i) {
            std::snprintf(code, sizeof code, "%04X", entries[i].first);
            map += "<" + std::string(code) + "> <" + hex_utf16(*entries[i].second) + ">\n";
        }
        map += "endbfchar\n";
    }
    map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return map;
}

// The painted texts paired with the pages' text objects, in order; none
// when their numbers differ.
std::optional<std::vector<std::pair<TextObject*, std::vector<QString>>>> pair_with_objects(
    std::vector<PageText>& pages, const std::vector<QString>& painted)
{
    // The pointers lead into the caller's pages, so that vector must neither be resized nor
    // destroyed while the pairs are in use.
    std::vector<std::pair<TextObject*, std::vector<QString>>> pairs;
    auto text = painted.begin();
    for (PageText& page : pages) {
        for (TextObject& object : page.objects) {
            std::vector<QString> units;
            // Painted texts without a printed character are passed over. If "ab", a lone
            // zero-width space and "c" were painted, two text objects get "ab" and "c".
            while (units.empty() && text != painted.end())
                units = printed_units(*text++);
            if (units.empty())
                return std::nullopt;
            pairs.emplace_back(&object, std::move(units));
        }
    }
    // Texts left over are accepted only if they print nothing; otherwise the pairing has slipped
    // somewhere and none of it can be used.
    while (text != painted.end()) {
        if (!printed_units(*text++).empty())
            return std::nullopt;
    }
    return pairs;
}

// One glyph shared by several characters (two variants the font draws
// alike) is named by the character it shows most; the other showings carry
// their own character as a marked span.
std::string with_actual_text(const std::string& stream, const std::vector<std::pair<std::size_t, QString>>& spans,
    const std::vector<std::pair<std::size_t, std::size_t>>& shows)
{
    // Copies the stream forward once, so spans must be in ascending order of their position. Each
    // span's first member is an index into shows, not a byte offset.
    std::string out;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [start, end] = shows[spans[i].first];
        out.append(stream, copied, start - copied);
        // FEFF is the byte order mark that tells readers the string is UTF-16. The result reads
        // like "/Span << /ActualText <FEFF0041> >> BDC <0024> Tj EMC".
        out += "/Span << /ActualText <FEFF" + hex_utf16(spans[i].second) + "> >> BDC ";
        out.append(stream, start, end - start);
        out += " EMC";
        copied = end;
    }
    out.append(stream, copied);
    return out;
}

} // namespace

// Works in a fixed order: count the uses, name each code by majority, fill in the unpaired
// objects, and only then write. Nothing in the PDF is touched before the pairing has succeeded.
void name_glyphs_by_painted_text(PdfFile& pdf, const std::vector<QString>& painted)
{
    auto pages = page_texts(pdf);
    const auto pairs = pages ? pair_with_objects(*pages, painted) : std::nullopt;
    if (!pairs) {
        spdlog::warn("pdf export: the painted text does not match the text objects; character maps kept");
        return;
    }
    GlyphUses uses;
    for (const auto& [object, units] : *pairs) {
        // Only objects with as many codes as characters are counted, since only there does
        // position k mean the same thing on both sides.
        for (std::size_t k = 0; object->codes.size() == units.size() && k < units.size(); ++k)
            ++uses[object->font][object->codes[k]][units[k]];
    }
    GlyphNames names;
    for (const auto& [font, codes] : uses) {
        // A code shown three times as a Latin "A" and once as a Greek Alpha is named "A". On a
        // tie, the text that sorts first wins.
        for (const auto& [code, counts] : codes)
            names[font][code] = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            })->first;
    }
    // Comes after the majority names because name_unpaired() uses them as anchors. Names found for
    // one object can in turn anchor the next.
    for (const auto& [object, units] : *pairs) {
        if (object->codes.size() != units.size())
            name_unpaired(names[object->font], *object, units);
    }

    // Keyed by address, which works because the loop below visits the very objects in pages that
    // the pairs point to, and each of them has a pair.
    std::map<const TextObject*, const std::vector<QString>*> units_of;
    for (const auto& [object, units] : *pairs)
        units_of[object] = &units;
    for (const PageText& page : *pages) {
        std::string stream;
        std::vector<std::pair<std::size_t, QString>> spans;
        std::vector<std::pair<std::size_t, std::size_t>> shows;
        for (const TextObject& object : page.objects) {
            const std::vector<QString>& units = *units_of[&object];
            for (std::size_t k = 0; object.codes.size() == units.size() && k < units.size(); ++k) {
                // Shows.size() is the index this showing gets from the push_back below, so the
                // span has to be recorded first.
                if (names[object.font][object.codes[k]] != units[k])
                    spans.emplace_back(shows.size(), units[k]);
                shows.push_back(object.shows[k]);
            }
        }
        if (!spans.empty())
            pdf.replace_stream(page.content, "", with_actual_text(page.stream, spans, shows));
    }
    for (const auto& [font, glyphs] : names) {
        const auto dictionary = pdf.dictionary(font);
        const auto map = dictionary ? dictionary_entry(*dictionary, "ToUnicode") : std::nullopt;
        // Fonts without a ToUnicode reference are left as they are; an existing map is replaced in
        // its own object, so the font's dictionary needs no change.
        if (const auto target = map ? reference_target(*map) : std::nullopt)
            pdf.replace_stream(*target, "", character_map(glyphs));
    }
}

} // namespace scrivlet::exporting
