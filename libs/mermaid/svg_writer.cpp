/*
 * Builds the SVG text for a scene by appending to one string. write_svg first scans the paths for
 * the markers they use and defines those, then draws the background, then visits the shapes in
 * scene order so that later ones cover earlier ones. Coordinates go through number, and text,
 * colours and path data through xml_escape. Marker definitions and the paths that refer to them
 * share marker_id, which keeps their ids in step.
 */
#include "libs/mermaid/svg_writer.h"

#include <charconv>
#include <cmath>
#include <set>

namespace scrivlet::mermaid {

namespace {

// The width is left out when there is no stroke, and the dash pattern when it is empty.
std::string paint_attributes(const Paint& paint)
{
    std::string out = " fill=\"" + xml_escape(paint.fill) + "\" stroke=\"" + xml_escape(paint.stroke) + "\"";
    if (paint.stroke != "none")
        out += " stroke-width=\"" + number(paint.stroke_width) + "\"";
    if (!paint.dash.empty())
        out += " stroke-dasharray=\"" + xml_escape(paint.dash) + "\"";
    return out;
}

std::string marker_id(Marker marker, bool at_start)
{
    // Indexed by the value of the enum, so the order must match Marker; a new marker needs its
    // entry at the same position.
    static const char* const names[] = {"none", "arrow", "arrow-open", "circle", "cross", "triangle", "diamond",
        "diamond-open", "er-one", "er-zero-one", "er-one-many", "er-zero-many"};
    return std::string(names[static_cast<int>(marker)]) + (at_start ? "-start" : "-end");
}

// Markers are drawn pointing along +x with the path end at x = 10, then
// mirrored for the start of a path.
std::string marker_body(Marker marker, const std::string& color, const std::string& background)
{
    // The outlined markers share this stroke. Open shapes are filled with the background colour so
    // that the line beneath does not show through.
    const std::string stroke = " stroke=\"" + color + "\" stroke-width=\"1.5\"";
    switch (marker) {
    case Marker::Arrow: return "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"" + color + "\"/>";
    case Marker::ArrowOpen: return "<path d=\"M1,1 L10,5 L1,9\" fill=\"none\"" + stroke + "/>";
    case Marker::Circle: return "<circle cx=\"5\" cy=\"5\" r=\"4\" fill=\"" + color + "\"/>";
    case Marker::Cross: return "<path d=\"M2,1 L9,9 M9,1 L2,9\" fill=\"none\"" + stroke + "/>";
    case Marker::Triangle: return "<path d=\"M0,0 L10,5 L0,10 z\" fill=\"" + background + "\"" + stroke + "/>";
    case Marker::DiamondFilled: return "<path d=\"M0,5 L5,1 L10,5 L5,9 z\" fill=\"" + color + "\"/>";
    case Marker::DiamondOpen: return "<path d=\"M0,5 L5,1 L10,5 L5,9 z\" fill=\"" + background + "\"" + stroke + "/>";
    case Marker::ErOnlyOne: return "<path d=\"M4,0 L4,10 M7,0 L7,10\" fill=\"none\"" + stroke + "/>";
    case Marker::ErZeroOrOne:
        return "<circle cx=\"3\" cy=\"5\" r=\"2.6\" fill=\"" + background + "\"" + stroke
            + "/><path d=\"M8,0 L8,10\" fill=\"none\"" + stroke + "/>";
    case Marker::ErOneOrMore: return "<path d=\"M3,0 L3,10 M4,5 L10,0 M4,5 L10,10\" fill=\"none\"" + stroke + "/>";
    case Marker::ErZeroOrMore:
        return "<circle cx=\"2.8\" cy=\"5\" r=\"2.6\" fill=\"" + background + "\"" + stroke
            + "/><path d=\"M5.5,5 L10,0 M5.5,5 L10,10\" fill=\"none\"" + stroke + "/>";
    case Marker::None: break;
    }
    // Marker::None has no body; write_svg does not collect it.
    return {};
}

// The test for ER marks relies on those kinds standing at the end of the Marker enum, from
// ErOnlyOne on.
std::string marker_definition(Marker marker, bool at_start, const Theme& theme)
{
    // Every marker ends where the line ends: arrow tips touch the node, and
    // ER marks, circles and crosses sit whole on the line before it (a
    // cross centred on the border would be half hidden by the node and
    // read as an arrow).
    const bool is_er = marker >= Marker::ErOnlyOne;
    std::string body = marker_body(marker, theme.line_color, theme.background);
    // Maps x to 10 - x, so the tip moves from 10 to 0. That is why refX below is "0" for a start
    // marker and "10" for an end marker.
    if (at_start)
        body = "<g transform=\"translate(10,0) scale(-1,1)\">" + body + "</g>";
    // With userSpaceOnUse these are drawing units and do not grow with the stroke width. The
    // viewBox leaves one unit around the 10 by 10 shape so that strokes are not clipped.
    const std::string size = is_er                                                                       ? "18"
        : marker == Marker::Triangle || marker == Marker::DiamondFilled || marker == Marker::DiamondOpen ? "14"
                                                                                                         : "11";
    return "<marker id=\"" + marker_id(marker, at_start) + "\" viewBox=\"-1 -1 12 12\" refX=\""
        + (at_start ? "0" : "10") + "\" refY=\"5\" markerWidth=\"" + size + "\" markerHeight=\"" + size
        + "\" markerUnits=\"userSpaceOnUse\" orient=\"auto\">" + body + "</marker>";
}

// Writes one text element per line and centres the block vertically on position.y.
void write_text(std::string& out, const TextShape& text, const Theme& theme)
{
    const double size = text.font_size > 0 ? text.font_size : theme.font_size;
    // The same factor as line_height in text_metrics.cpp; if they differ, text no longer fills the
    // height measured for it.
    const double step = size * 1.3;
    const double count = static_cast<double>(text.lines.size());
    // Top of the block, plus half a step to the middle of the first line, plus 0.35 of the size
    // down to the baseline. Two lines of size 10 at y = 100 give 100 - 13 + 6.5 + 3.5 = 97, then
    // 110.
    double baseline = text.position.y - count * step / 2 + step / 2 + size * 0.35;
    const char* anchor = text.anchor == Anchor::Start ? "start" : text.anchor == Anchor::End ? "end" : "middle";
    for (const auto& line : text.lines) {
        out +=
            "<text x=\"" + number(text.position.x) + "\" y=\"" + number(baseline) + "\" text-anchor=\"" + anchor + "\"";
        // Size and colour are written only when the shape sets its own; otherwise they are
        // inherited from the root element.
        if (text.font_size > 0)
            out += " font-size=\"" + number(size) + "px\"";
        if (!text.color.empty())
            out += " fill=\"" + xml_escape(text.color) + "\"";
        if (text.bold)
            out += " font-weight=\"bold\"";
        if (text.italic)
            out += " font-style=\"italic\"";
        if (text.underline)
            out += " text-decoration=\"underline\"";
        out += ">" + xml_escape(line) + "</text>";
        baseline += step;
    }
}

// Visitor for the shape variant, with one overload per shape type; std::visit does not compile if
// one is missing. It holds references only, so the string and the theme must outlive it.
struct ShapeWriter {
    std::string& out;
    const Theme& theme;

    void operator()(const RectShape& r) const
    {
        out += "<rect x=\"" + number(r.box.x) + "\" y=\"" + number(r.box.y) + "\" width=\"" + number(r.box.width)
            + "\" height=\"" + number(r.box.height) + "\"";
        if (r.corner_radius > 0)
            out += " rx=\"" + number(r.corner_radius) + "\"";
        out += paint_attributes(r.paint) + "/>";
    }
    void operator()(const EllipseShape& e) const
    {
        out += "<ellipse cx=\"" + number(e.center.x) + "\" cy=\"" + number(e.center.y) + "\" rx=\"" + number(e.rx)
            + "\" ry=\"" + number(e.ry) + "\"" + paint_attributes(e.paint) + "/>";
    }
    void operator()(const PolygonShape& p) const
    {
        out += "<polygon points=\"";
        for (const auto& point : p.points)
            out += number(point.x) + "," + number(point.y) + " ";
        out += "\"" + paint_attributes(p.paint) + "/>";
    }
    void operator()(const PathShape& p) const
    {
        out += "<path d=\"" + xml_escape(p.d) + "\"" + paint_attributes(p.paint);
        // The referenced id exists because write_svg collects markers with the same test.
        if (p.start != Marker::None)
            out += " marker-start=\"url(#" + marker_id(p.start, true) + ")\"";
        if (p.end != Marker::None)
            out += " marker-end=\"url(#" + marker_id(p.end, false) + ")\"";
        out += "/>";
    }
    void operator()(const TextShape& t) const { write_text(out, t, theme); }
};

// The drawing text takes the theme's list without its colour-emoji entries:
// when one is named, the Linux text stack sets digits in it as emoji. Emoji
// still find that font through the system's fallback.
std::string text_font_family(std::string_view list)
{
    std::string kept;
    std::size_t start = 0;
    // The comparison includes the size so that an empty list or a trailing comma still ends
    // normally: the last pass sets start to size + 1.
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        const auto entry = list.substr(start, end - start);
        start = end + 1;
        // "Inter, Noto Color Emoji, sans-serif" becomes "Inter, sans-serif"; entries keep their
        // leading space.
        if (entry.find("Emoji") != std::string_view::npos)
            continue;
        while (!kept.empty() && kept.back() == ' ')
            kept.pop_back();
        kept += (kept.empty() ? "" : ",") + std::string(entry);
    }
    return kept;
}

} // namespace

std::string number(double value)
{
    // SVG has no notation for infinity or NaN, so both become 0.
    if (!std::isfinite(value))
        value = 0;
    char buffer[32];
    // to_chars ignores the locale, so the decimal separator is a point even where the system uses
    // a comma.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    std::string text(buffer, end);
    // Two decimals are always printed, so the loop stops at the point and cannot eat zeros of the
    // whole part: "100.00" becomes "100." and then "100".
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    // A tiny negative value such as -0.001 is rounded to "-0.00" and trimmed to "-0".
    return text == "-0" ? "0" : text;
}

std::string xml_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Works on bytes; those of multi-byte UTF-8 characters are above 0x20 once cast to unsigned
    // and pass unchanged. Newlines are dropped, so text has to arrive already split into lines.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Control characters other than tab are not allowed in XML.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
                out.push_back(c);
        }
    }
    return out;
}

std::string write_svg(const Scene& scene, const Theme& theme)
{
    std::string out;
    // Only an estimate to save reallocations; the string still grows if needed.
    out.reserve(4096 + scene.shapes.size() * 160);
    const auto width = number(scene.width);
    const auto height = number(scene.height);
    // Size and viewBox use the same numbers, so one scene unit is one pixel at natural size.
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height + "\" viewBox=\"0 0 "
        + width + " " + height + "\" style=\"font-family:" + xml_escape(theme.font_family)
        + ";font-size:" + number(theme.font_size) + "px;fill:" + xml_escape(theme.text_color) + "\">";

    // A set defines each marker and end once, and its fixed order makes the same scene give the
    // same output.
    std::set<std::pair<Marker, bool>> markers;
    for (const auto& shape : scene.shapes) {
        if (const auto* path = std::get_if<PathShape>(&shape)) {
            if (path->start != Marker::None)
                markers.insert({path->start, true});
            if (path->end != Marker::None)
                markers.insert({path->end, false});
        }
    }
    if (!markers.empty()) {
        out += "<defs>";
        for (const auto& [marker, at_start] : markers)
            out += marker_definition(marker, at_start, theme);
        out += "</defs>";
    }
    // Must precede the shapes, or it would cover them.
    out += "<rect x=\"0\" y=\"0\" width=\"" + width + "\" height=\"" + height + "\" fill=\""
        + xml_escape(theme.background) + "\"/>";
    // Set on the group, this replaces for the shapes the full font list they would inherit from
    // the root.
    out += "<g font-family=\"" + xml_escape(text_font_family(theme.font_family)) + "\">";
    const ShapeWriter writer{out, theme};
    for (const auto& shape : scene.shapes)
        std::visit(writer, shape);
    out += "</g></svg>\n";
    return out;
}

} // namespace scrivlet::mermaid
