/*
 * Turns a laid-out formula, given as a list of draw items in em units, into one self-contained SVG
 * string. The writer visits the items in list order and appends each to a single output buffer, so
 * later items paint over earlier ones. Glyphs become filled outlines, which means the image needs
 * no font to display. A run of glyphs may leave a path element unfinished in the buffer, and
 * whatever comes next must finish it before writing markup of its own.
 */
#include "libs/texmath/svg_writer.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "libs/texmath/math_font.h"

namespace scrivlet::texmath {
namespace {

// Writes at most two decimals and drops what is redundant: 12.50 becomes "12.5" and 3.00 becomes
// "3". std::to_chars ignores the locale, so the decimal separator is always a point, as SVG needs.
// A value too long for the buffer is written as 0.
void append_number(std::string& out, double value)
{
    std::array<char, 32> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 2);
    if (ec != std::errc()) {
        out += '0';
        return;
    }
    char* last = end;
    // The point stops this loop, so 100.00 loses only its decimals and ends as "100".
    while (last > buffer.data() && last[-1] == '0')
        --last;
    if (last > buffer.data() && last[-1] == '.')
        --last;
    std::string_view text(buffer.data(), static_cast<std::size_t>(last - buffer.data()));
    // A tiny negative such as -0.001 is rounded to "-0.00" and stripped to "-0".
    if (text == "-0" || text.empty())
        text = "0";
    out += text;
}

// Expects the caller to have opened the attribute's quote, and closes it here, because opacity
// attributes may have to follow. Callers must not add a closing quote. An alpha of 128 gives an
// opacity of "0.5".
void append_color(std::string& out, Rgba c)
{
    static constexpr char hex[] = "0123456789abcdef";
    out += '#';
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += hex[v >> 4];
        out += hex[v & 15];
    }
    out += '"';
    if (c.a != 255) {
        out += " fill-opacity=\"";
        append_number(out, c.a / 255.0);
        out += "\" stroke-opacity=\"";
        append_number(out, c.a / 255.0);
        out += '"';
    }
}

// Holds the options by reference, so they must outlive the writer. A null font is allowed: glyphs
// are then left out while rules, boxes and paths are still drawn.
class Writer {
public:
    Writer(const SvgOptions& options, const MathFont* font) : o_(options), font_(font) {}

    // Can be called once per writer, since the buffer is moved out at the end. With a width of 3
    // em, a font size of 20 and a padding of 4, the image is 68 wide.
    std::string write(const DrawList& list)
    {
        const double fs = o_.font_size;
        const double width = list.width * fs + 2.0 * o_.padding;
        const double height = (list.height + list.depth) * fs + 2.0 * o_.padding;
        out_.reserve(256 + list.items.size() * 600);
        out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
        append_number(out_, width);
        out_ += "\" height=\"";
        append_number(out_, height);
        out_ += "\" viewBox=\"0 0 ";
        append_number(out_, width);
        out_ += ' ';
        append_number(out_, height);
        out_ += "\">";
        for (const DrawItem& drawn : list.items)
            std::visit([this](const auto& i) { item(i); }, drawn);
        // The last item may have been a glyph, whose path is still open.
        close_glyph_path();
        out_ += "</svg>";
        return std::move(out_);
    }

private:
    // For positions on either axis, as it adds the padding. Lengths are multiplied by the font
    // size alone.
    double px(float em_x) const { return em_x * o_.font_size + o_.padding; }

    // Consecutive glyphs of one colour share a path element.
    void open_glyph_path(Rgba color)
    {
        if (glyph_path_open_ && glyph_color_ == color)
            return;
        close_glyph_path();
        out_ += "<path fill=\"";
        append_color(out_, color);
        out_ += " d=\"";
        glyph_path_open_ = true;
        glyph_color_ = color;
    }

    void close_glyph_path()
    {
        if (!glyph_path_open_)
            return;
        out_ += "\"/>";
        glyph_path_open_ = false;
    }

    void point(double x, double y)
    {
        append_number(out_, x);
        out_ += ' ';
        append_number(out_, y);
    }

    void item(const GlyphItem& g)
    {
        if (!font_)
            return;
        const FontFace* face = font_->face(static_cast<FaceId>(g.face));
        if (!face)
            return;
        const auto outline = face->outline(g.glyph);
        // Leaving before the path is opened keeps blank glyphs from producing an empty path or
        // splitting a run.
        if (outline->ops.empty())
            return;
        open_glyph_path(g.color);
        const double scale = static_cast<double>(g.scale) * o_.font_size;
        const double x0 = px(g.x);
        const double y0 = px(g.y);
        std::size_t k = 0;
        const auto next = [&] {
            const double x = x0 + outline->coords[k] * scale;
            // Outline coordinates grow upwards but SVG's y grows downwards, hence the minus. At
            // scale 0.7 and font size 20, a point 0.5 above the baseline lands 7 above y0.
            const double y = y0 - outline->coords[k + 1] * scale;
            k += 2;
            point(x, y);
        };
        // Each operation consumes its coordinate pairs in order: one for a move or line, two for a
        // quad, three for a cubic and none for a close.
        for (Outline::Op op : outline->ops) {
            switch (op) {
            case Outline::Op::Move:
                out_ += 'M';
                next();
                break;
            case Outline::Op::Line:
                out_ += 'L';
                next();
                break;
            case Outline::Op::Quad:
                out_ += 'Q';
                next();
                out_ += ' ';
                next();
                break;
            case Outline::Op::Cubic:
                out_ += 'C';
                next();
                out_ += ' ';
                next();
                out_ += ' ';
                next();
                break;
            case Outline::Op::Close: out_ += 'Z'; break;
            }
        }
    }

    void item(const RuleItem& r)
    {
        close_glyph_path();
        out_ += "<rect x=\"";
        append_number(out_, px(r.x));
        out_ += "\" y=\"";
        // The item's y is the middle of the rule, while a rect starts at its top edge.
        append_number(out_, px(r.y - r.thickness / 2));
        out_ += "\" width=\"";
        append_number(out_, r.width * o_.font_size);
        out_ += "\" height=\"";
        append_number(out_, r.thickness * o_.font_size);
        out_ += "\" fill=\"";
        append_color(out_, r.color);
        out_ += "/>";
    }

    void item(const RectItem& r)
    {
        close_glyph_path();
        // A frame's line lies inside its box, as TeX's \fbox rule does:
        // centred on the edge, half of it would fall outside the image.
        const double inset = r.stroked ? o_.stroke_width / 2 : 0.0;
        out_ += "<rect x=\"";
        append_number(out_, px(r.x) + inset);
        out_ += "\" y=\"";
        append_number(out_, px(r.y) + inset);
        out_ += "\" width=\"";
        // With a stroke width of 2, a 20 wide box becomes an 18 wide rect moved in by 1, so the
        // line's outer edge meets the box. The clamp keeps tiny boxes from getting a negative
        // size, which SVG does not allow.
        append_number(out_, std::max(r.width * o_.font_size - 2 * inset, 0.0));
        out_ += "\" height=\"";
        append_number(out_, std::max(r.height * o_.font_size - 2 * inset, 0.0));
        out_ += "\" fill=\"";
        if (r.fill)
            append_color(out_, *r.fill);
        else
            out_ += "none\"";
        if (r.stroked) {
            out_ += " stroke-width=\"";
            append_number(out_, o_.stroke_width);
            out_ += "\" stroke=\"";
            append_color(out_, r.color);
        }
        out_ += "/>";
    }

    void item(const PathItem& p)
    {
        if (p.points.empty())
            return;
        close_glyph_path();
        out_ += "<path fill=\"none\" stroke-width=\"";
        append_number(out_, o_.stroke_width);
        out_ += "\" stroke=\"";
        append_color(out_, p.color);
        out_ += " d=\"";
        bool first = true;
        for (const PathItem::Point& pt : p.points) {
            out_ += first ? 'M' : 'L';
            first = false;
            // Points are relative to the item's origin, so both are added in em before px applies
            // the padding once.
            point(px(p.x + pt.x), px(p.y + pt.y));
        }
        out_ += "\"/>";
    }

    const SvgOptions& o_;
    const MathFont* font_;
    std::string out_;
    bool glyph_path_open_ = false;
    Rgba glyph_color_;
};

} // namespace

std::string write_svg(const DrawList& list, const SvgOptions& options)
{
    auto font = MathFont::instance();
    // If the font cannot be obtained, the result is still a complete SVG, only without its glyphs.
    return Writer(options, font ? *font : nullptr).write(list);
}

} // namespace scrivlet::texmath
