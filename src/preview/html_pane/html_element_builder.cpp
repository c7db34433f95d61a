#include "src/preview/html_pane/html_element_builder.h"

#include "src/markup/html/html_parser.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/util/hash_mix.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace scrivlet::preview {

using html::HtmlNode;
using html::InlineStyle;
using kit::canvas::Direction;
using kit::canvas::Element;

namespace {

constexpr float pane_line_height = 1.75F;
constexpr float marker_width = 16.0F;
constexpr float image_max_width = 712.0F;
// The canvas lays a line box (a paragraph's inline content, a line of a
// pre) out in one go, so one holds no more characters than a block of the
// Markdown preview before it is cut short with the same note. Placing an
// element costs about as much as laying out this many characters.
constexpr std::size_t line_share = MarkdownView::max_block_characters;
constexpr std::size_t element_cost = 8;

// The shared integer and text overloads, with the two below beside them.
using scrivlet::hash_mix;

std::uint64_t hash_mix(std::uint64_t seed, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return hash_mix(seed, std::uint64_t{bits});
}

std::uint64_t hash_mix(std::uint64_t seed, const html::HslaColor& colour)
{
    for (const float channel : {colour.h, colour.s, colour.l, colour.a})
        seed = hash_mix(seed, channel);
    return seed;
}

// A node's own start tag: what its style is computed from besides its parent's.
std::uint64_t tag_hash(const HtmlNode& node)
{
    std::uint64_t hash = hash_mix(0, std::string_view(node.name));
    for (const auto& [name, value] : node.attributes)
        hash = hash_mix(hash_mix(hash, std::string_view(name)), std::string_view(value));
    for (const html::OpenElement* open = node.ancestors.get(); open; open = open->outer.get())
        hash = hash_mix(hash, std::string_view(open->name));
    return hash_mix(hash, std::uint64_t{node.depth_capped});
}

std::uint64_t document_scope(const HtmlRenderContext& context)
{
    std::uint64_t hash = hash_mix(0, context.base_size);
    for (const auto& colour : {context.theme.text, context.theme.background, context.theme.primary,
             context.theme.border, context.theme.muted_surface, context.theme.muted_text})
        hash = hash_mix(hash, colour);
    hash = hash_mix(hash, std::uint64_t{context.theme.dark});
    for (const html::CssRule& rule : context.document.rules) {
        for (const std::string& selector : rule.selectors)
            hash = hash_mix(hash, std::string_view(selector));
        for (const auto& [property, value] : rule.declarations)
            hash = hash_mix(hash_mix(hash, std::string_view(property)), std::string_view(value));
        hash = hash_mix(hash, std::uint64_t{0xff});
    }
    return hash;
}

bool produces_nothing(const std::string& name)
{
    static const std::array<std::string_view, 7> skipped = {
        "head", "meta", "link", "style", "title", "script", "noscript"};
    return std::find(skipped.begin(), skipped.end(), name) != skipped.end();
}

QString element_id(std::string_view name, const std::string& text)
{
    // Only a stable identity across renders, so any fixed hash serves.
    const std::size_t hash = std::hash<std::string>{}(text);
    return QString::fromLatin1(name.data(), static_cast<int>(name.size())) + QLatin1Char('-')
        + QString::number(static_cast<qulonglong>(hash), 16);
}

kit::canvas::TextRunStyle text_style(const InlineStyle& style, const HtmlRenderContext& context)
{
    kit::canvas::TextRunStyle run;
    run.size = style.font_size.value_or(context.base_size);
    run.colour = to_qcolor(style.color.value_or(context.theme.text));
    run.bold = style.bold.value_or(false);
    run.italic = style.italic.value_or(false);
    run.underline = style.underline;
    run.strike = style.line_through;
    run.monospace = style.monospace;
    if (style.text_align == html::TextAlign::Left)
        run.align = kit::canvas::TextAlign::Left;
    else if (style.text_align == html::TextAlign::Center)
        run.align = kit::canvas::TextAlign::Center;
    else if (style.text_align == html::TextAlign::Right)
        run.align = kit::canvas::TextAlign::Right;
    run.line_height = pane_line_height;
    return run;
}

kit::canvas::Edges edges(const html::BoxLengths& box)
{
    return {box[0], box[1], box[2], box[3]};
}

void apply_box_style(Element& element, const InlineStyle& style)
{
    element.margin = edges(style.margin);
    element.padding = edges(style.padding);
    if (style.background)
        element.background = to_qcolor(*style.background);
    if (style.border) {
        element.border = {1, 1, 1, 1};
        element.border_colour = to_qcolor(*style.border);
    }
    if (style.border_left) {
        element.border.left = 1;
        element.border_colour = to_qcolor(*style.border_left);
    }
    if (style.border_bottom) {
        element.border.bottom = 1;
        element.border_colour = to_qcolor(*style.border_bottom);
    }
    if (style.border_radius > 0.0F)
        element.radius = style.border_radius;
    if (style.width)
        element.width = style.width;
    if (style.max_width)
        element.max_width = style.max_width;
}

// A note in the muted colour and in italics, on a line of its own.
std::unique_ptr<Element> note_box(const QString& text, const InlineStyle& style, const HtmlRenderContext& context)
{
    InlineStyle note = style;
    note.color = context.theme.muted_text;
    note.italic = true;
    auto box = Element::box();
    box->min_width = 0.0F;
    box->add(Element::text_run(text, text_style(note, context)));
    return box;
}

enum class Fit { Whole, Cut, Dropped };

Fit fit_children(Element& box, std::size_t& share);

// Spends the share on the element's characters and elements in order and
// cuts off what does not fit. A block inside the line lays out lines of its
// own and costs one element. A cut element's key takes in the share it was
// given, so that only an equal cut takes its place in a later tree.
Fit fit_line(Element& element, std::size_t& share)
{
    if (share <= element_cost) {
        share = 0;
        return Fit::Dropped;
    }
    const std::size_t given = share;
    share -= element_cost;
    Fit fit = Fit::Whole;
    if (element.kind == Element::Kind::Text) {
        const auto length = static_cast<std::size_t>(element.text.size());
        if (length <= share) {
            share -= length;
            return Fit::Whole;
        }
        auto keep = static_cast<qsizetype>(share);
        if (element.text.at(keep - 1).isHighSurrogate())
            --keep;
        element.text.truncate(keep);
        share = 0;
        fit = Fit::Cut;
    } else if (element.kind == Element::Kind::Box && !element.full_width) {
        fit = fit_children(element, share);
    }
    if (fit == Fit::Cut)
        element.key = hash_mix(element.key, std::uint64_t{given});
    return fit;
}

Fit fit_children(Element& box, std::size_t& share)
{
    for (std::size_t i = 0; i < box.children.size(); ++i) {
        const Fit fit = fit_line(*box.children[i], share);
        if (fit == Fit::Whole)
            continue;
        box.children.resize(fit == Fit::Cut ? i + 1 : i);
        return Fit::Cut;
    }
    return Fit::Whole;
}

// Cuts the content of one line box to its share; whether it was cut.
bool cut_line(Element& line)
{
    std::size_t share = line_share;
    return fit_children(line, share) == Fit::Cut;
}

std::unique_ptr<Element> render_inline(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto box = Element::box();
    box->inline_box = true;
    box->text_style = text_style(style, context);
    apply_box_style(*box, style);
    // An inline element's width is its content's.
    box->width.reset();
    box->max_width.reset();
    for (const HtmlNode& child : node.children) {
        if (context.exhausted())
            break;
        box->add(render_html_node(child, style, context));
    }
    return box;
}

// A link's content flows like any inline element's, images included; the
// whole of it answers a click. An anchor without a target is plain text.
std::unique_ptr<Element> render_link(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto link = render_inline(node, style, context);
    const std::string* href = node.attribute("href");
    if (!href)
        return link;
    link->id = element_id("html-link", *href);
    link->on_click = [handler = context.link_handler, target = *href] {
        if (handler)
            handler(target);
    };
    return link;
}

// Inline content where only blocks stand, as in a table cell or a list,
// gets a flow of its own.
std::unique_ptr<Element> as_block(
    std::unique_ptr<Element> element, const InlineStyle& style, const HtmlRenderContext& context)
{
    const bool flows =
        element->kind == Element::Kind::Text || element->kind == Element::Kind::Image || element->inline_box;
    if (!flows)
        return element;
    auto flow = Element::box();
    flow->flow = true;
    flow->full_width = true;
    flow->text_style = text_style(style, context);
    flow->key = element->key;
    flow->add(std::move(element));
    return flow;
}

std::unique_ptr<Element> render_list(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto list = Element::box(Direction::Column);
    list->full_width = true;
    apply_box_style(*list, style);
    int number = 0;
    for (const HtmlNode& child : node.children) {
        if (context.exhausted())
            break;
        std::optional<std::string> marker;
        if (child.name == "li")
            marker = node.name == "ul" ? std::string("\u2022") : std::to_string(++number) + ".";
        list->add(as_block(render_html_node(child, style, context, std::move(marker)), style, context));
    }
    return list;
}

std::unique_ptr<Element> render_list_item(
    const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto row = Element::box(Direction::Row);
    row->full_width = true;
    row->margin.top = style.margin[0];
    row->margin.bottom = style.margin[2];

    auto marker = Element::box();
    marker->width = marker_width;
    marker->shrink = 0.0F;
    marker->add(Element::text_run(QString::fromStdString(*style.list_marker), text_style(style, context)));
    row->add(std::move(marker));

    auto content = Element::box(Direction::Column);
    content->grow = 1.0F;
    content->shrink = 1.0F;
    content->basis = 0.0F;
    content->min_width = 0.0F;
    for (auto& child : render_html_children(node, style, context))
        content->add(std::move(child));
    row->add(std::move(content));
    return row;
}

std::unique_ptr<Element> render_pre(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    const std::string text = html::collect_text_content(node);
    auto pre = Element::box(Direction::Column);
    pre->id = element_id("html-pre", text);
    pre->full_width = true;
    pre->scroll_x = true;
    apply_box_style(*pre, style);
    kit::canvas::TextRunStyle run = text_style(style, context);
    run.wrap = false;
    bool cut = false;
    std::size_t start = 0;
    for (;;) {
        // Each line is an element of the render's budget; the page's own
        // note says when it ran out.
        if (context.exhausted())
            break;
        --context.elements_left;
        const std::size_t end = text.find('\n', start);
        auto* line = pre->add(Element::box());
        line->add(Element::text_run(QString::fromStdString(text.substr(start, end - start)), run));
        cut = cut_line(*line) || cut;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (cut)
        pre->add(note_box(MarkdownView::truncation_note(), style, context));
    return pre;
}

std::unique_ptr<Element> render_image(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    context.after_space = false;
    const std::string* src = node.attribute("src");
    auto image = Element::image(src ? QString::fromStdString(*src) : QString());
    // Shown while the image is not at hand, or when it cannot be.
    if (const std::string* alt = node.attribute("alt")) {
        image->text = QString::fromStdString(html::collapse_whitespace(*alt));
        InlineStyle muted = style;
        muted.color = context.theme.muted_text;
        image->text_style = text_style(muted, context);
    }
    if (const auto width = attr_width(style.width, node.attributes))
        image->width = width;
    else
        image->max_width = image_max_width;
    return image;
}

// A cell holds an element, or a text with more than white space in it.
bool is_cell(const HtmlNode& node)
{
    return !node.is_text() || !html::collapse_whitespace(node.text).empty();
}

std::unique_ptr<Element> render_table(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    std::vector<std::vector<const HtmlNode*>> rows;
    const auto add_row = [&rows](const HtmlNode& tr) {
        auto& cells = rows.emplace_back();
        for (const HtmlNode& cell : tr.children)
            if (is_cell(cell))
                cells.push_back(&cell);
    };
    // As many rows as the Markdown preview shows; a note stands for the rest.
    const auto max_rows = static_cast<std::size_t>(MarkdownView::max_table_rows);
    bool cut = false;
    const auto take_row = [&](const HtmlNode& tr) {
        if (rows.size() < max_rows)
            add_row(tr);
        else
            cut = true;
    };
    // The parser keeps as many rows of a table or row group.
    cut = node.rows_capped;
    for (const HtmlNode& child : node.children) {
        if (child.name == "tr") {
            take_row(child);
        } else if (child.name == "thead" || child.name == "tbody" || child.name == "tfoot") {
            cut = cut || child.rows_capped;
            for (const HtmlNode& tr : child.children)
                if (tr.name == "tr")
                    take_row(tr);
        }
    }

    std::size_t columns = 0;
    for (const auto& cells : rows)
        columns = std::max(columns, cells.size());

    // The layout sizes the columns by their content; a table too wide for
    // the pane scrolls sideways rather than break its words.
    auto table = Element::box(Direction::Column);
    table->table = true;
    table->scroll_x = true;
    table->id = element_id("html-table", html::collect_text_content(node));
    table->full_width = true;
    apply_box_style(*table, style);
    for (const auto& cells : rows) {
        if (context.exhausted())
            break;
        auto* row = table->add(Element::box(Direction::Row));
        for (std::size_t i = 0; i < columns; ++i) {
            auto* slot = row->add(Element::box(Direction::Column));
            if (i < cells.size())
                slot->add(as_block(render_html_node(*cells[i], style, context), style, context));
        }
    }
    if (cut)
        table->add(note_box(MarkdownView::truncation_note(), style, context));
    return table;
}

std::unique_ptr<Element> render_block(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto block = Element::box(Direction::Column);
    block->full_width = true;
    apply_box_style(*block, style);
    for (auto& child : render_html_children(node, style, context))
        block->add(std::move(child));
    if (!style.margin_auto)
        return block;
    auto wrapper = Element::box(Direction::Row);
    wrapper->full_width = true;
    wrapper->justify = kit::canvas::Justify::Center;
    wrapper->add(std::move(block));
    return wrapper;
}

std::unique_ptr<Element> render_styled(const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    const std::string& tag = node.name;
    if (tag == "a")
        return render_link(node, style, context);
    if (tag == "br") {
        context.after_space = true;
        return Element::line_break(text_style(style, context));
    }
    if (tag == "hr") {
        auto rule = Element::box();
        rule->height = 1.0F;
        rule->full_width = true;
        rule->background = to_qcolor(context.theme.border);
        apply_box_style(*rule, style);
        return rule;
    }
    if (tag == "ul" || tag == "ol")
        return render_list(node, style, context);
    if (tag == "li" && style.list_marker)
        return render_list_item(node, style, context);
    if (tag == "tr") {
        auto row = Element::box(Direction::Row);
        row->full_width = true;
        for (const HtmlNode& child : node.children) {
            if (context.exhausted())
                break;
            row->add(as_block(render_html_node(child, style, context), style, context));
        }
        return row;
    }
    if (tag == "table")
        return render_table(node, style, context);
    if (tag == "pre")
        return render_pre(node, style, context);
    if (tag == "img")
        return render_image(node, style, context);
    return html::is_block_tag(tag) ? render_block(node, style, context) : render_inline(node, style, context);
}

// A run of nothing but spaces, or an element that shows nothing.
bool is_blank(const Element& element)
{
    return element.is_empty() || (element.kind == Element::Kind::Text && element.text.trimmed().isEmpty());
}

// A paragraph's inline content as one flow, cut to a line box's share and
// then followed by a note.
void emit_flow(std::vector<std::unique_ptr<Element>>& out, std::vector<std::unique_ptr<Element>>& run,
    const InlineStyle& style, const HtmlRenderContext& context)
{
    std::uint64_t key = hash_mix(context.scope, std::uint64_t{0x726f77});
    for (const auto& element : run)
        key = hash_mix(key, element->key);
    // Space at the end shows nothing.
    while (!run.empty() && is_blank(*run.back()))
        run.pop_back();
    if (run.empty())
        return;
    auto flow = Element::box();
    flow->flow = true;
    flow->full_width = true;
    flow->text_style = text_style(style, context);
    if (style.text_align == html::TextAlign::Center)
        flow->justify = kit::canvas::Justify::Center;
    else if (style.text_align == html::TextAlign::Right)
        flow->justify = kit::canvas::Justify::End;
    for (auto& element : run)
        flow->add(std::move(element));
    run.clear();
    flow->key = key;
    const bool cut = cut_line(*flow);
    out.push_back(std::move(flow));
    if (cut)
        out.push_back(note_box(MarkdownView::truncation_note(), style, context));
}

} // namespace

QColor to_qcolor(const html::HslaColor& colour)
{
    return QColor::fromHslF(colour.h, colour.s, colour.l, colour.a);
}

std::optional<float> attr_width(std::optional<float> style_width, const std::vector<html::Attribute>& attributes)
{
    if (style_width)
        return style_width;
    for (const auto& [name, value] : attributes) {
        if (name != "width")
            continue;
        float width = 0.0F;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), width);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() || !std::isfinite(width))
            return std::nullopt;
        return std::clamp(width, 0.0F, html::max_css_length);
    }
    return std::nullopt;
}

html::InlineStyle initial_style(float base_size, const html::HtmlTheme& theme)
{
    InlineStyle style;
    style.font_size = base_size;
    style.color = theme.text;
    return style;
}

namespace {

std::unique_ptr<Element> build_node(const HtmlNode& node, const InlineStyle& parent, const HtmlRenderContext& context,
    std::optional<std::string> marker)
{
    if (produces_nothing(node.name))
        return Element::empty();
    if (node.is_text()) {
        std::string text = html::collapse_whitespace(node.text, context.after_space);
        if (text.empty())
            return Element::empty();
        context.after_space = text.back() == ' ';
        return Element::text_run(QString::fromStdString(text), text_style(parent, context));
    }
    const InlineStyle style =
        html::compute_style(node, parent, context.sheet, context.base_size, context.theme, std::move(marker));
    if (style.hidden)
        return Element::empty();
    return render_styled(node, style, context);
}

} // namespace

std::unique_ptr<Element> render_html_node(const HtmlNode& node, const InlineStyle& parent,
    const HtmlRenderContext& context, std::optional<std::string> marker)
{
    if (context.exhausted())
        return Element::empty();
    --context.elements_left;
    // An element is a function of its node, what it inherits, its list
    // marker and whether the text before it ended in a space.
    const std::uint64_t scope = context.scope;
    std::uint64_t shell = hash_mix(hash_mix(scope, tag_hash(node)), std::string_view(marker.value_or("\x01")));
    const std::uint64_t key = hash_mix(hash_mix(shell, node.content_hash), std::uint64_t{context.after_space});
    context.scope = shell;
    auto element = build_node(node, parent, context, std::move(marker));
    context.scope = scope;
    element->key = key;
    element->shell = shell;
    return element;
}

namespace {

// Inline runs gathered into flows, blocks on their own.
std::vector<std::unique_ptr<Element>> render_children(
    const std::vector<HtmlNode>& children, const InlineStyle& style, const HtmlRenderContext& context)
{
    std::vector<std::unique_ptr<Element>> out;
    std::vector<std::unique_ptr<Element>> run;
    for (const HtmlNode& child : children) {
        if (context.exhausted())
            break;
        if (child.is_text() || !html::is_block_tag(child.name)) {
            if (run.empty())
                context.after_space = true;
            run.push_back(render_html_node(child, style, context));
            continue;
        }
        emit_flow(out, run, style, context);
        out.push_back(render_html_node(child, style, context));
    }
    emit_flow(out, run, style, context);
    return out;
}

} // namespace

std::vector<std::unique_ptr<Element>> render_html_children(
    const HtmlNode& node, const InlineStyle& style, const HtmlRenderContext& context)
{
    auto out = render_children(node.children, style, context);
    // The elements nested deeper were left out; say so where they stood.
    if (node.depth_capped)
        out.push_back(note_box(QStringLiteral("（嵌套层级过深，更深的内容未显示）"), style, context));
    return out;
}

std::unique_ptr<Element> render_html_document(const HtmlRenderContext& context)
{
    const InlineStyle initial = initial_style(context.base_size, context.theme);
    auto column = Element::box(Direction::Column);
    column->full_width = true;
    // The same room around the text as in the Markdown preview.
    const MarkdownStyle reading;
    const auto x = static_cast<float>(reading.column_padding_x);
    const auto y = static_cast<float>(reading.column_padding_y);
    column->padding = {y, x, y, x};
    context.scope = document_scope(context);
    for (auto& element : render_children(context.document.nodes, initial, context))
        column->add(std::move(element));
    if (context.elements_left == 0)
        column->add(note_box(MarkdownView::truncation_note(), initial, context));
    return column;
}

} // namespace scrivlet::preview
