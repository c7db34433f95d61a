// Sets a parsed formula into boxes of positioned glyphs and rules. The rules
// are the long-standing ones of mathematical typesetting: four styles
// (display, text, script, scriptscript) with their cramped forms, spacing
// between atoms by class (ordinary, operator, binary, relation, open, close,
// punctuation, inner), scripts, limits, fractions, radicals, accents and
// stretched delimiters; every distance comes from the font's MATH table, and
// delimiters grow through the font's size variants before being assembled
// from parts. Cost: one pass over the tree, linear in its nodes, plus the
// glyph look-ups of each character; an assembled delimiter repeats its
// extender at most max_extender_repeats times. tests/libs/texmath/layout_test.cpp
// checks the placements (scripts, limits, fractions, spacing, delimiters,
// matrices); tests/libs/texmath/svg_test.cpp the drawn result.

#include "libs/texmath/layout.h"

#include <algorithm>
#include <cmath>

#include <hb-ot.h>

namespace scrivlet::texmath {
namespace {

// The MATH constants the layout uses, in em at text size.
struct Constants {
    // Reads the constants once, at size 1, so that the layout can scale them at the point of use
    // by multiplying with `s`. The two script scales and `radical_degree_bottom_raise` are used as
    // plain factors, not lengths, and `display_operator_min_height` is compared with unscaled
    // glyph advances.
    explicit Constants(const MathFont& f)
    {
        const auto c = [&f](hb_ot_math_constant_t k) { return f.constant(k); };
        script_scale = c(HB_OT_MATH_CONSTANT_SCRIPT_PERCENT_SCALE_DOWN);
        script_script_scale = c(HB_OT_MATH_CONSTANT_SCRIPT_SCRIPT_PERCENT_SCALE_DOWN);
        display_operator_min_height = c(HB_OT_MATH_CONSTANT_DISPLAY_OPERATOR_MIN_HEIGHT);
        axis_height = c(HB_OT_MATH_CONSTANT_AXIS_HEIGHT);
        accent_base_height = c(HB_OT_MATH_CONSTANT_ACCENT_BASE_HEIGHT);
        subscript_shift_down = c(HB_OT_MATH_CONSTANT_SUBSCRIPT_SHIFT_DOWN);
        subscript_top_max = c(HB_OT_MATH_CONSTANT_SUBSCRIPT_TOP_MAX);
        subscript_baseline_drop_min = c(HB_OT_MATH_CONSTANT_SUBSCRIPT_BASELINE_DROP_MIN);
        superscript_shift_up = c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP);
        superscript_shift_up_cramped = c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_SHIFT_UP_CRAMPED);
        superscript_bottom_min = c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MIN);
        superscript_baseline_drop_max = c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BASELINE_DROP_MAX);
        sub_superscript_gap_min = c(HB_OT_MATH_CONSTANT_SUB_SUPERSCRIPT_GAP_MIN);
        superscript_bottom_max_with_subscript = c(HB_OT_MATH_CONSTANT_SUPERSCRIPT_BOTTOM_MAX_WITH_SUBSCRIPT);
        space_after_script = c(HB_OT_MATH_CONSTANT_SPACE_AFTER_SCRIPT);
        upper_limit_gap_min = c(HB_OT_MATH_CONSTANT_UPPER_LIMIT_GAP_MIN);
        upper_limit_baseline_rise_min = c(HB_OT_MATH_CONSTANT_UPPER_LIMIT_BASELINE_RISE_MIN);
        lower_limit_gap_min = c(HB_OT_MATH_CONSTANT_LOWER_LIMIT_GAP_MIN);
        lower_limit_baseline_drop_min = c(HB_OT_MATH_CONSTANT_LOWER_LIMIT_BASELINE_DROP_MIN);
        stack_top_shift_up = c(HB_OT_MATH_CONSTANT_STACK_TOP_SHIFT_UP);
        stack_top_display_shift_up = c(HB_OT_MATH_CONSTANT_STACK_TOP_DISPLAY_STYLE_SHIFT_UP);
        stack_bottom_shift_down = c(HB_OT_MATH_CONSTANT_STACK_BOTTOM_SHIFT_DOWN);
        stack_bottom_display_shift_down = c(HB_OT_MATH_CONSTANT_STACK_BOTTOM_DISPLAY_STYLE_SHIFT_DOWN);
        stack_gap_min = c(HB_OT_MATH_CONSTANT_STACK_GAP_MIN);
        stack_display_gap_min = c(HB_OT_MATH_CONSTANT_STACK_DISPLAY_STYLE_GAP_MIN);
        stretch_stack_gap_above_min = c(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_ABOVE_MIN);
        stretch_stack_gap_below_min = c(HB_OT_MATH_CONSTANT_STRETCH_STACK_GAP_BELOW_MIN);
        numerator_shift_up = c(HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_SHIFT_UP);
        numerator_display_shift_up = c(HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_DISPLAY_STYLE_SHIFT_UP);
        denominator_shift_down = c(HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_SHIFT_DOWN);
        denominator_display_shift_down = c(HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_DISPLAY_STYLE_SHIFT_DOWN);
        numerator_gap_min = c(HB_OT_MATH_CONSTANT_FRACTION_NUMERATOR_GAP_MIN);
        numerator_display_gap_min = c(HB_OT_MATH_CONSTANT_FRACTION_NUM_DISPLAY_STYLE_GAP_MIN);
        fraction_rule_thickness = c(HB_OT_MATH_CONSTANT_FRACTION_RULE_THICKNESS);
        denominator_gap_min = c(HB_OT_MATH_CONSTANT_FRACTION_DENOMINATOR_GAP_MIN);
        denominator_display_gap_min = c(HB_OT_MATH_CONSTANT_FRACTION_DENOM_DISPLAY_STYLE_GAP_MIN);
        overbar_vertical_gap = c(HB_OT_MATH_CONSTANT_OVERBAR_VERTICAL_GAP);
        overbar_rule_thickness = c(HB_OT_MATH_CONSTANT_OVERBAR_RULE_THICKNESS);
        overbar_extra_ascender = c(HB_OT_MATH_CONSTANT_OVERBAR_EXTRA_ASCENDER);
        underbar_vertical_gap = c(HB_OT_MATH_CONSTANT_UNDERBAR_VERTICAL_GAP);
        underbar_rule_thickness = c(HB_OT_MATH_CONSTANT_UNDERBAR_RULE_THICKNESS);
        underbar_extra_descender = c(HB_OT_MATH_CONSTANT_UNDERBAR_EXTRA_DESCENDER);
        radical_vertical_gap = c(HB_OT_MATH_CONSTANT_RADICAL_VERTICAL_GAP);
        radical_display_vertical_gap = c(HB_OT_MATH_CONSTANT_RADICAL_DISPLAY_STYLE_VERTICAL_GAP);
        radical_rule_thickness = c(HB_OT_MATH_CONSTANT_RADICAL_RULE_THICKNESS);
        radical_extra_ascender = c(HB_OT_MATH_CONSTANT_RADICAL_EXTRA_ASCENDER);
        radical_kern_before_degree = c(HB_OT_MATH_CONSTANT_RADICAL_KERN_BEFORE_DEGREE);
        radical_kern_after_degree = c(HB_OT_MATH_CONSTANT_RADICAL_KERN_AFTER_DEGREE);
        radical_degree_bottom_raise = c(HB_OT_MATH_CONSTANT_RADICAL_DEGREE_BOTTOM_RAISE_PERCENT);
    }

    // None of these fields has an initializer. A new one needs its own assignment in the
    // constructor, or it is read with an indeterminate value.
    float script_scale, script_script_scale, display_operator_min_height, axis_height, accent_base_height,
        subscript_shift_down, subscript_top_max, subscript_baseline_drop_min, superscript_shift_up,
        superscript_shift_up_cramped, superscript_bottom_min, superscript_baseline_drop_max, sub_superscript_gap_min,
        superscript_bottom_max_with_subscript, space_after_script, upper_limit_gap_min, upper_limit_baseline_rise_min,
        lower_limit_gap_min, lower_limit_baseline_drop_min, stack_top_shift_up, stack_top_display_shift_up,
        stack_bottom_shift_down, stack_bottom_display_shift_down, stack_gap_min, stack_display_gap_min,
        stretch_stack_gap_above_min, stretch_stack_gap_below_min, numerator_shift_up, numerator_display_shift_up,
        denominator_shift_down, denominator_display_shift_down, numerator_gap_min, numerator_display_gap_min,
        fraction_rule_thickness, denominator_gap_min, denominator_display_gap_min, overbar_vertical_gap,
        overbar_rule_thickness, overbar_extra_ascender, underbar_vertical_gap, underbar_rule_thickness,
        underbar_extra_descender, radical_vertical_gap, radical_display_vertical_gap, radical_rule_thickness,
        radical_extra_ascender, radical_kern_before_degree, radical_kern_after_degree, radical_degree_bottom_raise;
};

// Extra lengths TeX takes from its plain format rather than the font.
constexpr float null_delimiter_space = 0.12F;
// Together with `delimiter_factor` this decides how far a \left…\right delimiter may stay below
// the full height of its content. `delimiter_size` takes the larger of the two results, so the
// factor governs small content and the shortfall governs tall content.
constexpr float delimiter_shortfall = 0.5F;
constexpr float delimiter_factor = 0.901F;
// Split 0.7 to 0.3 in arrays, as the least height and depth of a row: 0.84 em above the baseline
// and 0.36 em below it.
constexpr float baseline_skip = 1.2F;
// Extra space between the rows of aligned and gathered arrays.
constexpr float jot = 0.3F;
constexpr float box_padding = 0.3F;
// Bounds the loop in `assemble`. A part list without extenders does not grow with more repeats, so
// a target it cannot reach would otherwise keep that loop running forever.
constexpr int max_extender_repeats = 300;

// The style a node is set in. It is passed by value and each derivation returns a new one, so a
// nested list cannot change its parent's style. The exception is `collect`, which takes it by
// reference to carry style switches along a list.
struct Style {
    Level level = Level::Display;
    bool cramped = false;
    // An absolute factor on top of the level's own scale: a script inside a list of size 1.2 is
    // scaled by `script_scale` times 1.2.
    float size = 1.0F; // \large and friends

    bool is_display() const { return level == Level::Display; }
    bool is_script() const { return level == Level::Script || level == Level::ScriptScript; }

    // Keeps `cramped` and `size`, so a change of level inside a cramped list stays cramped.
    Style with_level(Level l) const { return {l, cramped, size}; }
    // One step down for the parts of a fraction: display to text, text to script, then
    // scriptscript, which is the floor. Nested fractions therefore stop shrinking after three
    // steps.
    Style smaller() const
    {
        switch (level) {
        case Level::Display: return with_level(Level::Text);
        case Level::Text: return with_level(Level::Script);
        default: return with_level(Level::ScriptScript);
        }
    }
    // Differs from `smaller` in display style: a script goes straight to script size there, where
    // a numerator would go to text size.
    Style superscript() const
    {
        return with_level(level == Level::Display || level == Level::Text ? Level::Script : Level::ScriptScript);
    }
    // Subscripts are cramped in addition to being smaller, which makes superscripts inside them
    // use the lower `superscript_shift_up_cramped`. Denominators do the same.
    Style subscript() const { return superscript().with_cramped(); }
    Style numerator() const { return smaller(); }
    Style denominator() const { return smaller().with_cramped(); }
    Style with_cramped() const { return {level, true, size}; }
};

// A laid-out box: items relative to its origin (left edge, baseline; y down).
struct Box {
    float width = 0;
    // Height and depth are distances above and below the baseline, and either may be negative, as
    // for a box raised clear of the baseline. They describe the space the box claims. Items can
    // reach outside it, as overlapped, smashed and struck-out content does.
    float height = 0;
    float depth = 0;
    std::vector<DrawItem> items;
    AtomClass atom = AtomClass::Ord;
    // Set by `glyph_box` and passed on by `join` for a list of one box. `attach_scripts` reads it:
    // for a lone character the script shifts come from the font's constants and the scripts' own
    // extents, not from the base's height and depth.
    bool single_glyph = false; // a lone character: its scripts use no baseline drop
    // Marks an operator symbol whose italic correction is split between its scripts: the
    // superscript goes at the full width and the subscript is pulled left by the correction.
    // `join` also leaves the correction out of the width after such a box.
    bool large_operator = false;
    float italic = 0;
    std::optional<float> top_accent; // attachment point from the left; centred when absent
    // Boxes with false still take up width but are passed over when atoms are paired, so the atoms
    // on both sides of a space are spaced as neighbours.
    bool spacing_atom = true; // false for spaces and style switches

    // Copies the items and shifts the copies. It leaves width, height and depth of this box alone,
    // so each caller has to update them itself. `dy` counts downwards, so raising something takes
    // a negative value.
    void add(const Box& other, float dx, float dy)
    {
        // An exact reserve here would copy the list at every add: a row of
        // n cells took n² copies. The insert grows it geometrically.
        const std::size_t first = items.size();
        items.insert(items.end(), other.items.begin(), other.items.end());
        // Shifts just the newly inserted tail; the items before `first` are already in place.
        for (auto it = items.begin() + static_cast<std::ptrdiff_t>(first); it != items.end(); ++it) {
            std::visit(
                [dx, dy](auto& i) {
                    i.x += dx;
                    i.y += dy;
                },
                *it);
        }
    }

    // Takes over the item list without copying when this box is still empty and nothing needs
    // shifting, which keeps deep nesting of single boxes cheap. Otherwise it falls back to `add`.
    // Only the items are moved out, so the metrics of `other` stay readable afterwards, and `join`
    // relies on that.
    void add_moved(Box&& other, float dx, float dy)
    {
        if (items.empty() && dx == 0 && dy == 0) {
            items = std::move(other.items);
            return;
        }
        add(other, dx, dy);
    }
};

float total(const Box& b)
{
    return b.height + b.depth;
}

// TeX's inter-atom spacing in mu; negative entries apply only outside scripts.
constexpr std::int8_t spacing_table[8][8] = {
    {0, 3, -4, -5, 0, 0, 0, -3}, // Ord
    {3, 3, 0, -5, 0, 0, 0, -3}, // Op
    {-4, -4, 0, 0, -4, 0, 0, -4}, // Bin
    {-5, -5, 0, 0, -5, 0, 0, -5}, // Rel
    {0, 0, 0, 0, 0, 0, 0, 0}, // Open
    {0, 3, -4, -5, 0, 0, 0, -3}, // Close
    {-3, -3, 0, -3, -3, -3, -3, -3}, // Punct
    {-3, 3, -4, -5, -3, 0, -3, -3}, // Inner
};

// Turns nodes into boxes recursively. `list` collects one box per node and joins them with
// spacing; `layout` picks the `layout_node` overload for a node's type, and most overloads call
// `list` again for their bodies before placing the results. Children are finished first, because
// their sizes decide the parent's shifts. The state that changes during a run is `color_`, which
// is read whenever an item is created. The font is held by reference and has to outlive the
// object.
class Layout {
public:
    Layout(const MathFont& font, Rgba color) : font_(font), k_(constants(font)), color_(color) {}

    // The entry point for every list, nested or outermost. `style` is a private copy that
    // `collect` updates in place, so a switch inside the list ends with it, and `join` computes
    // its spacing unit from the style the list ended in.
    Box list(const NodeList& nodes, Style style)
    {
        std::vector<Box> boxes;
        boxes.reserve(nodes.size());
        collect(nodes, style, boxes);
        return join(boxes, style);
    }

private:
    static const Constants& constants(const MathFont& font)
    {
        static const Constants c(font);
        return c;
    }

    // The factor from em to output units for a style. Display and text share the default branch:
    // they differ in which constants are chosen, not in glyph size.
    float scale(Style s) const
    {
        switch (s.level) {
        case Level::Script: return k_.script_scale * s.size;
        case Level::ScriptScript: return k_.script_script_scale * s.size;
        default: return s.size;
        }
    }

    // Lays out each node, splicing colour groups into the surrounding list so
    // their atoms keep their spacing; a style switch applies to what follows.
    void collect(const NodeList& nodes, Style& style, std::vector<Box>& out)
    {
        for (const Node& node : nodes) {
            if (const auto* s = std::get_if<StyleNode>(&node.value)) {
                // Writes through the reference, so the new level holds for the remaining nodes of
                // this list. No box is produced, which keeps switches out of the atom pairing.
                style = style.with_level(s->level);
                continue;
            }
            if (const auto* s = std::get_if<SizeNode>(&node.value)) {
                // Replaces the size and does not multiply it: two size switches in a row leave the
                // second one in force.
                style.size = s->factor;
                continue;
            }
            if (const auto* c = std::get_if<ColorNode>(&node.value)) {
                const Rgba saved = color_;
                color_ = c->color;
                // The group's nodes go to the same `out`, but with a copy of the style, so a
                // switch inside the colour group does not leak out. The colour is saved and
                // restored for the same reason, which also makes nested groups work.
                Style inner = style;
                collect(c->body, inner, out);
                color_ = saved;
                continue;
            }
            out.push_back(layout(node, style));
        }
    }

    // Sets the boxes side by side on a common baseline and inserts the space between atoms.
    // Binaries have to be resolved first, since the table is indexed by the final classes. The
    // boxes' items are moved out in the process, while their metrics stay valid.
    Box join(std::vector<Box>& boxes, Style style)
    {
        resolve_binaries(boxes);
        Box result;
        const float mu = scale(style) / 18.0F;
        const Box* previous = nullptr;
        for (Box& b : boxes) {
            if (b.spacing_atom && previous) {
                // TeXbook Appendix G rule 17: a character's italic correction
                // belongs to its box (a slanted V would otherwise lean into
                // the relation's space). Scripts place it themselves, and a
                // lone atom keeps it for its parent.
                if (!previous->large_operator)
                    result.width += previous->italic;
                // The sign of an entry is a flag and its absolute value the amount. Ord before Rel
                // is -5: in text style at size 1 that adds 5/18, about 0.28 em, and in script
                // styles nothing. Ord before Op is 3 and adds its 3 mu in all styles.
                const int space = int{spacing_table[static_cast<int>(previous->atom)][static_cast<int>(b.atom)]};
                if (space > 0 || (space < 0 && !style.is_script()))
                    result.width += static_cast<float>(std::abs(space)) * mu;
            }
            const float x = result.width;
            result.width += b.width;
            result.height = std::max(result.height, b.height);
            result.depth = std::max(result.depth, b.depth);
            // `previous` stays on the last real atom across spaces. In "a", space, "=", the width
            // of the space and the 5 mu between Ord and Rel are both added.
            if (b.spacing_atom)
                previous = &b;
            // Its items only: `previous` still reads its metrics.
            result.add_moved(std::move(b), x, 0);
        }
        // A list of one box hands on that box's traits, so braces around a single character do not
        // change how scripts or accents attach to it. With more boxes the defaults stay: no italic
        // correction, and accents centred on the width.
        if (boxes.size() == 1) {
            const Box& only = boxes.front();
            result.single_glyph = only.single_glyph;
            result.large_operator = only.large_operator;
            result.italic = only.italic;
            result.top_accent = only.top_accent;
            result.atom = only.atom;
        }
        return result;
    }

    // Turns a binary operator into an ordinary atom where it lacks an operand on one side, so that
    // it gets no binary spacing. In "-x" the minus follows the start of the list and becomes Ord;
    // in "a+-b" the plus stays Bin and the minus, following a Bin, becomes Ord.
    static void resolve_binaries(std::vector<Box>& boxes)
    {
        AtomClass previous = AtomClass::Open; // a list's start acts like an opening
        Box* previous_box = nullptr;
        for (Box& b : boxes) {
            if (!b.spacing_atom)
                continue;
            if (b.atom == AtomClass::Bin
                && (previous == AtomClass::Bin || previous == AtomClass::Op || previous == AtomClass::Rel
                    || previous == AtomClass::Open || previous == AtomClass::Punct))
                b.atom = AtomClass::Ord;
            // The other direction: a binary turns out to have no right operand once the next atom
            // is a relation, closing or punctuation, so the box already passed is corrected
            // afterwards.
            if (previous_box && previous_box->atom == AtomClass::Bin
                && (b.atom == AtomClass::Rel || b.atom == AtomClass::Close || b.atom == AtomClass::Punct))
                previous_box->atom = AtomClass::Ord;
            // Stores the class after any change, so that the next atom is judged against what this
            // one has become.
            previous = b.atom;
            previous_box = &b;
        }
        // A binary at the very end has no right operand either, and no following atom to trigger
        // the check above.
        if (previous_box && previous_box->atom == AtomClass::Bin)
            previous_box->atom = AtomClass::Ord;
    }

    Box layout(const Node& node, Style style)
    {
        return std::visit([&](const auto& n) { return layout_node(n, style); }, node.value);
    }

    // A box for one glyph of the math font. The box's own metrics are scaled by `s`, whereas the
    // item carries the unscaled metrics next to the scale, so scaling those as well would apply
    // the factor twice.
    Box glyph_box(std::uint32_t glyph, float s)
    {
        const GlyphMetrics m = font_.metrics(glyph);
        Box b;
        b.width = m.advance * s;
        b.height = m.height * s;
        b.depth = m.depth * s;
        b.italic = m.italic * s;
        b.top_accent = m.top_accent * s;
        b.single_glyph = true;
        b.items.push_back(GlyphItem{0, 0, glyph, 0, s, m.advance, m.height, m.depth, color_});
        return b;
    }

    // Falls back to glyph 0, which OpenType reserves for the missing glyph, so the stretching code
    // has a glyph to work with for unknown characters.
    std::uint32_t glyph_of(char32_t c) const { return font_.glyph_for(c).value_or(0); }

    // A character from the math font, else from the text font (CJK), else the
    // math font's missing-glyph box.
    Box char_box(char32_t c, Style style)
    {
        if (auto glyph = font_.glyph_for(c))
            return glyph_box(*glyph, scale(style));
        const FontFace* text = font_.text_face();
        const auto glyph = text ? text->glyph_for(c) : std::nullopt;
        if (!glyph)
            return glyph_box(0, scale(style));
        // The item is tagged with the text face because a glyph index has meaning only within its
        // own font. The top accent stays unset here, so an accent over such a character is centred
        // on its width.
        const float s = scale(style);
        const GlyphMetrics m = text->metrics(*glyph);
        Box b;
        b.width = m.advance * s;
        b.height = m.height * s;
        b.depth = m.depth * s;
        b.items.push_back(
            GlyphItem{0, 0, *glyph, static_cast<std::uint8_t>(FaceId::Text), s, m.advance, m.height, m.depth, color_});
        return b;
    }

    // Plain TeX's \vdots: three periods with baselines 4pt apart under a
    // 6pt kern, at 10pt (so 0.4 em and 0.6 em); the font's own vertical
    // ellipsis is about half as tall.
    Box vertical_dots(Style style)
    {
        constexpr float dot_step_em = 0.4F;
        constexpr float top_kern_em = 0.6F;
        const float s = scale(style);
        Box b;
        // Stacks the dots upwards from the baseline. With a dot 0.1 em high at scale 1, the third
        // one tops out at 0.1 + 2 × 0.4 = 0.9 em, and the kern added after the loop brings the box
        // to 1.5 em.
        for (int i = 0; i < 3; ++i) {
            Box dot = char_box(U'.', style);
            b.width = std::max(b.width, dot.width);
            b.height = std::max(b.height, dot.height + static_cast<float>(i) * dot_step_em * s);
            b.add_moved(std::move(dot), 0, -static_cast<float>(i) * dot_step_em * s);
        }
        b.height += top_kern_em * s;
        return b;
    }

    // The class comes from the node and not from the glyph, so the same character can be spaced
    // differently depending on how it was parsed.
    Box layout_node(const CharNode& n, Style style)
    {
        Box b = n.codepoint == 0x22EE ? vertical_dots(style) : char_box(n.codepoint, style);
        b.atom = n.atom;
        return b;
    }

    Box layout_node(const GroupNode& n, Style style)
    {
        Box b = list(n.body, style);
        b.atom = n.atom;
        // A body of several nodes can still yield one box, for example a style switch followed by
        // a letter, and `join` then passes the letter's traits on. They are dropped here, so
        // scripts and accents treat such a group as a composite.
        if (n.atom == AtomClass::Ord && n.body.size() != 1) {
            b.single_glyph = false;
            b.top_accent.reset();
        }
        return b;
    }

    // Switches inside a list are consumed by `collect`. These two overloads serve the visitor,
    // which needs one for each node type, and the case of a switch laid out directly as the base
    // of a script.
    Box layout_node(const StyleNode&, Style) { return Box{}; }
    Box layout_node(const SizeNode&, Style) { return Box{}; }

    Box layout_node(const RaiseNode& n, Style style)
    {
        Box body = list(n.body, style);
        const float s = scale(style);
        const float up = n.center_on_axis ? (body.height - body.depth) / 2 - k_.axis_height * s : n.amount * s;
        Box b;
        b.width = body.width;
        // Height and depth change by opposite amounts, so the total stays the same. With an amount
        // of 0.3 at scale 1, a body of height 0.5 and depth 0.1 gets 0.8 and -0.2: it now ends
        // above the baseline. The items move by `-up` because y points down.
        b.height = body.height + up;
        b.depth = body.depth - up;
        b.add(body, 0, -up);
        return b;
    }

    Box layout_node(const ChoiceNode& n, Style style)
    {
        // The numeric value of the level is the index into the alternatives, so their order has to
        // match the enumeration. A level without an alternative gives an empty box.
        const auto index = static_cast<std::size_t>(style.level);
        return index < n.by_level.size() ? list(n.by_level[index], style) : Box{};
    }

    // `raise` is the bottom edge of the rule relative to the baseline, while the item's y is the
    // rule's vertical centre. For raise -0.2 and height 0.5 at scale 1, the height is 0.3, the
    // depth 0.2 and the centre 0.05 above the baseline.
    Box layout_node(const RuleNode& n, Style style)
    {
        const float s = scale(style);
        Box b;
        b.width = n.width * s;
        b.height = std::max(0.0F, (n.raise + n.height) * s);
        b.depth = std::max(0.0F, -n.raise * s);
        b.items.push_back(RuleItem{0, -(n.raise + n.height / 2) * s, n.width * s, n.height * s, color_});
        return b;
    }
    // Used when a colour group is laid out on its own, as the base of a script. Inside a list
    // `collect` splices the group instead, and its atoms take part in the outer spacing.
    Box layout_node(const ColorNode& n, Style style)
    {
        const Rgba saved = color_;
        color_ = n.color;
        Box b = list(n.body, style);
        color_ = saved;
        return b;
    }

    // An amount in mu is eighteenths of an em: 3 mu at scale 1 is 1/6 em. Negative amounts give a
    // negative width, which moves what follows to the left.
    Box layout_node(const SpaceNode& n, Style style)
    {
        Box b;
        b.width = n.mu ? n.amount * scale(style) / 18.0F : n.amount * scale(style);
        b.spacing_atom = false;
        return b;
    }

    // Sets the characters side by side by their advances alone, without any atom spacing, and
    // returns a single ordinary atom. Spaces add width and produce no item: a full em for U+2003,
    // a third of an em for the other two.
    Box layout_node(const TextNode& n, Style style)
    {
        const float s = scale(style);
        Box b;
        for (char32_t c : n.text) {
            if (c == U' ' || c == 0xA0 || c == 0x2003) {
                b.width += (c == 0x2003 ? 1.0F : 0.333F) * s;
                continue;
            }
            const char32_t mapped = n.variant == MathVariant::Roman ? c : apply_variant(c, n.variant);
            Box g = char_box(mapped, style);
            b.add(g, b.width, 0);
            b.width += g.width;
            b.height = std::max(b.height, g.height);
            b.depth = std::max(b.depth, g.depth);
        }
        return b;
    }

    // Sub- and superscripts, or limits above and below a big operator.
    Box layout_node(const ScriptsNode& n, Style style)
    {
        // Braces and operators are recognised only when they are the base's sole node themselves.
        // An operator wrapped in a group is a GroupNode, so it takes the ordinary path and gets
        // its scripts at the side.
        if (n.base.size() == 1) {
            if (const auto* brace = std::get_if<BraceNode>(&n.base.front().value))
                return annotated_brace(*brace, n, style);
            if (const auto* op = std::get_if<OperatorNode>(&n.base.front().value)) {
                // Explicit limits win in any style. Otherwise the operator must ask for them by
                // default and the style must be display, so a sum in running text gets its limits
                // as side scripts.
                const bool limits = op->limits == Limits::Above
                    || (op->limits == Limits::Default && op->default_limits && style.is_display());
                if (limits)
                    return limits_box(layout_node(*op, style), n, style);
            }
        }
        // An empty base still gives a box of zero size, so scripts with nothing before them are
        // placed as well.
        Box base = n.base.empty() ? Box{} : layout(n.base.front(), style);
        return attach_scripts(std::move(base), n.sup ? &*n.sup : nullptr, n.sub ? &*n.sub : nullptr, style);
    }

    // Places scripts to the right of a finished base. Either pointer may be null. The shifts are
    // worked out first, then the two scripts are pushed apart if needed, and only then are the
    // items added, because the later steps depend on the script boxes' extents.
    Box attach_scripts(Box base, const NodeList* sup_nodes, const NodeList* sub_nodes, Style style)
    {
        const float s = scale(style);
        const AtomClass atom = base.atom;
        const bool drop = !base.single_glyph;
        // The result begins with default traits: its italic correction is 0, since the correction
        // is used up here and must not be added again by `join`. The values still needed from the
        // base are copied out before its items are moved.
        Box result;
        result.atom = atom;
        result.width = base.width;
        result.height = base.height;
        result.depth = base.depth;
        const float italic = base.italic;
        const bool large_operator = base.large_operator;
        result.add_moved(std::move(base), 0, 0);

        std::optional<Box> sup;
        std::optional<Box> sub;
        if (sup_nodes)
            sup = list(*sup_nodes, style.superscript());
        if (sub_nodes)
            sub = list(*sub_nodes, style.subscript());

        // Each shift is the largest of up to three demands: the font's standard shift, a distance
        // tied to the edge of a composite base, and the limit that keeps the script itself from
        // reaching too far towards or across the baseline.
        float up = 0;
        float down = 0;
        if (sup) {
            up = (style.cramped ? k_.superscript_shift_up_cramped : k_.superscript_shift_up) * s;
            if (drop)
                up = std::max(up, result.height - k_.superscript_baseline_drop_max * s);
            up = std::max(up, sup->depth + k_.superscript_bottom_min * s);
        }
        if (sub) {
            down = k_.subscript_shift_down * s;
            if (drop)
                down = std::max(down, result.depth + k_.subscript_baseline_drop_min * s);
            down = std::max(down, sub->height - k_.subscript_top_max * s);
        }
        if (sup && sub) {
            // The clearance between the superscript's bottom and the subscript's top. With up 0.4,
            // superscript depth 0.05, down 0.2 and subscript height 0.45 it is 0.35 - 0.25 = 0.1;
            // for a minimum of 0.2 the subscript drops by another 0.1, to 0.3.
            const float gap = (up - sup->depth) - (sub->height - down);
            if (gap < k_.sub_superscript_gap_min * s)
                down += k_.sub_superscript_gap_min * s - gap;
            // Raises both scripts by the same amount when the superscript's bottom is still below
            // its target, so the gap set above does not change. Going on with a target of 0.38
            // against 0.35, up becomes 0.43 and down 0.27, and the gap stays 0.2.
            const float lift = k_.superscript_bottom_max_with_subscript * s - (up - sup->depth);
            if (lift > 0) {
                up += lift;
                down -= lift;
            }
        }

        // A slanted base leans to the right at the top, so the superscript moves out by the italic
        // correction while the subscript stays at the advance width. For a large operator the pair
        // is shifted left: the superscript sits at the width and the subscript is tucked in by the
        // correction.
        const float sup_x = large_operator ? result.width : result.width + italic;
        const float sub_x = large_operator ? result.width - italic : result.width;
        float right = result.width;
        if (sup) {
            result.add(*sup, sup_x, -up);
            result.height = std::max(result.height, up + sup->height);
            // A tall script can reach past the base in the opposite direction too, so each script
            // is checked against both the height and the depth.
            result.depth = std::max(result.depth, sup->depth - up);
            right = std::max(right, sup_x + sup->width);
        }
        if (sub) {
            result.add(*sub, sub_x, down);
            result.depth = std::max(result.depth, down + sub->depth);
            result.height = std::max(result.height, sub->height - down);
            right = std::max(right, sub_x + sub->width);
        }
        result.width = right + k_.space_after_script * s;
        return result;
    }

    // Centres the operator and its limits in the widest of the three. Each limit's distance is
    // measured from the operator's edge and is the larger of a baseline distance and a gap plus
    // the limit's own extent, so a limit with a deep descender is pushed further away.
    Box limits_box(Box op, const ScriptsNode& n, Style style)
    {
        const float s = scale(style);
        std::optional<Box> over;
        std::optional<Box> under;
        if (n.sup)
            over = list(*n.sup, style.superscript());
        if (n.sub)
            under = list(*n.sub, style.subscript());
        const float width = std::max({op.width, over ? over->width : 0.0F, under ? under->width : 0.0F});
        Box result;
        result.atom = AtomClass::Op;
        result.width = width;
        result.height = op.height;
        result.depth = op.depth;
        const float italic = op.italic;
        const float op_width = op.width;
        Box op_box = std::move(op);
        result.add(op_box, (width - op_width) / 2, 0);
        if (over) {
            const float shift = op_box.height
                + std::max(k_.upper_limit_baseline_rise_min * s, k_.upper_limit_gap_min * s + over->depth);
            // The limits follow the operator's slant: half the italic correction to the right
            // above, half to the left below. The width does not include this offset.
            result.add(*over, (width - over->width) / 2 + italic / 2, -shift);
            result.height = shift + over->height;
        }
        if (under) {
            const float shift = op_box.depth
                + std::max(k_.lower_limit_baseline_drop_min * s, k_.lower_limit_gap_min * s + under->height);
            result.add(*under, (width - under->width) / 2 - italic / 2, shift);
            result.depth = shift + under->depth;
        }
        return result;
    }

    Box layout_node(const OperatorNode& n, Style style)
    {
        // A named operator such as a function name is set as a list. Clearing the glyph traits
        // makes even a one-letter name behave like a composite, so side scripts use its real
        // height and depth and no italic correction.
        if (!n.name.empty()) {
            Box b = list(n.name, style);
            b.atom = AtomClass::Op;
            b.single_glyph = false;
            b.italic = 0;
            return b;
        }
        const float s = scale(style);
        std::uint32_t glyph = glyph_of(n.codepoint);
        if (style.is_display()) {
            // In display style, takes the first variant that reaches the font's minimum height, or
            // the last one listed if none does. The comparison is in unscaled em, so the same
            // variant is chosen at each size. Without variants the plain glyph stays.
            for (const auto& [variant, advance] : font_.variants(glyph, StretchAxis::Vertical)) {
                glyph = variant;
                if (advance >= k_.display_operator_min_height)
                    break;
            }
        }
        Box b = glyph_box(glyph, s);
        center_on_axis(b, s);
        b.atom = AtomClass::Op;
        b.large_operator = true;
        b.single_glyph = false;
        return b;
    }

    // Moves the box so that its middle lies on the math axis, the height at which fraction rules
    // are drawn. With height 1.0, depth 0.2 and the axis at 0.25, the shift is 0.4 - 0.25 = 0.15
    // downwards, giving 0.85 and 0.35, whose midpoint is 0.25 again. The items and the metrics
    // have to move together.
    void center_on_axis(Box& b, float s)
    {
        const float shift = (b.height - b.depth) / 2 - k_.axis_height * s;
        for (DrawItem& item : b.items)
            std::visit([shift](auto& i) { i.y += shift; }, item);
        b.height -= shift;
        b.depth += shift;
    }

    Box layout_node(const FractionNode& n, Style outer)
    {
        // An explicit level changes the fraction as a whole, so its constants, its rule and its
        // delimiters follow it too, not just the numerator and denominator.
        Style style = outer;
        if (n.level)
            style = outer.with_level(*n.level);
        const float s = scale(style);
        // Continued fractions keep both parts in display style, so they do not shrink from one
        // nesting level to the next.
        const Style num_style = n.continued ? Style{Level::Display, false, style.size} : style.numerator();
        const Style den_style = n.continued ? Style{Level::Display, true, style.size} : style.denominator();
        Box num = list(n.numerator, num_style);
        Box den = list(n.denominator, den_style);
        const bool display = style.is_display();
        float up = 0;
        float down = 0;
        const float axis = k_.axis_height * s;
        const float thickness = !n.has_rule ? 0.0F
            : n.rule_thickness              ? *n.rule_thickness * s
                                            : k_.fraction_rule_thickness * s;
        if (n.has_rule) {
            up = (display ? k_.numerator_display_shift_up : k_.numerator_shift_up) * s;
            down = (display ? k_.denominator_display_shift_down : k_.denominator_shift_down) * s;
            const float gap_num = (display ? k_.numerator_display_gap_min : k_.numerator_gap_min) * s;
            const float gap_den = (display ? k_.denominator_display_gap_min : k_.denominator_gap_min) * s;
            // Starts from the font's shift and increases it until the part clears the rule by the
            // minimum gap. The rule lies on the axis, so its edges are at `axis` plus and minus
            // half the thickness; a deep numerator or a tall denominator moves away from them.
            up = std::max(up, axis + thickness / 2 + gap_num + num.depth);
            down = std::max(down, den.height + gap_den - (axis - thickness / 2));
        } else {
            up = (display ? k_.stack_top_display_shift_up : k_.stack_top_shift_up) * s;
            down = (display ? k_.stack_bottom_display_shift_down : k_.stack_bottom_shift_down) * s;
            const float gap_min = (display ? k_.stack_display_gap_min : k_.stack_gap_min) * s;
            // Without a rule the two parts are measured against each other. What is missing is
            // shared equally: a gap of 0.1 against a minimum of 0.3 moves each part by 0.1.
            const float gap = (up - num.depth) - (den.height - down);
            if (gap < gap_min) {
                up += (gap_min - gap) / 2;
                down += (gap_min - gap) / 2;
            }
        }
        const float width = std::max(num.width, den.width);
        // A fraction without delimiters has a small space on both sides. With a delimiter on
        // either side that space is left out, and an absent partner brings it back through
        // `delimiter_of_size`.
        const float side = (n.left || n.right) ? 0.0F : null_delimiter_space * s;
        Box b;
        b.atom = AtomClass::Inner;
        b.add(num, side + (width - num.width) / 2, -up);
        b.add(den, side + (width - den.width) / 2, down);
        if (n.has_rule)
            b.items.push_back(RuleItem{side, -axis, width, thickness, color_});
        b.width = width + 2 * side;
        b.height = up + num.height;
        b.depth = down + den.depth;
        if (!n.left && !n.right)
            return b;
        // \binom: parentheses sized like \left…\right but to the display sizes.
        const float size = display ? 2.39F : 1.2F;
        std::vector<Box> parts;
        parts.push_back(delimiter_of_size(n.left, std::max(size * s, total(b)), style));
        parts.push_back(std::move(b));
        // The size comes from `parts[1]` because the fraction has been moved there. Both calls see
        // the same total, so the two delimiters match.
        parts.push_back(delimiter_of_size(n.right, std::max(size * s, total(parts[1])), style));
        Box result = hconcat(parts);
        result.atom = AtomClass::Inner;
        return result;
    }

    // Sets boxes side by side without atom spacing or italic correction, for delimiters and their
    // content. The metrics are read before the items are moved out.
    static Box hconcat(std::vector<Box>& parts)
    {
        Box result;
        for (Box& p : parts) {
            const float x = result.width;
            result.width += p.width;
            result.height = std::max(result.height, p.height);
            result.depth = std::max(result.depth, p.depth);
            result.add_moved(std::move(p), x, 0);
        }
        return result;
    }

    // Builds the sign to fit the cramped body, then aligns sign, rule and body on the body's
    // baseline. The body does not move vertically; the sign is shifted to meet the rule.
    Box layout_node(const RadicalNode& n, Style style)
    {
        const float s = scale(style);
        Box body = list(n.body, style.with_cramped());
        float gap = (style.is_display() ? k_.radical_display_vertical_gap : k_.radical_vertical_gap) * s;
        const float thickness = k_.radical_rule_thickness * s;
        const float target = total(body) + gap + thickness;
        Box sign = stretch_vertical(0x221A, target, s);
        // Shift the sign so its top meets the rule; spread any excess evenly.
        const float excess = total(sign) - target;
        // The sign comes in discrete sizes and is often taller than asked for. Half of the excess
        // widens the gap above the body and the other half hangs below it: a target of 1.2 and a
        // sign of 1.4 raise the rule by 0.1.
        if (excess > 0)
            gap += excess / 2;
        const float rule_top = body.height + gap + thickness;
        const float sign_shift = sign.height - rule_top; // move down by this
        Box b;
        float x = 0;
        if (n.degree) {
            Box degree = list(*n.degree, Style{Level::ScriptScript, false, style.size});
            const float kern_before = k_.radical_kern_before_degree * s;
            const float kern_after = k_.radical_kern_after_degree * s;
            // The raise is a fraction of the sign's total height, measured from the sign's bottom
            // after its shift. The degree's lower edge ends up at that level, hence the
            // subtraction of its depth from the y position.
            const float raise = k_.radical_degree_bottom_raise * total(sign);
            const float sign_bottom = sign.depth + sign_shift;
            b.add(degree, kern_before, sign_bottom - raise - degree.depth);
            b.height = std::max(b.height, raise - sign_bottom + total(degree));
            // The kern after the degree is usually negative and pulls the sign under it. Limiting
            // x to 0 keeps a narrow degree from pushing the sign left of the box's origin.
            x = std::max(0.0F, kern_before + degree.width + kern_after);
        }
        b.add(sign, x, sign_shift);
        x += sign.width;
        b.items.push_back(RuleItem{x, -(rule_top - thickness / 2), body.width, thickness, color_});
        b.add(body, x, 0);
        b.width = x + body.width;
        b.height = std::max(b.height, rule_top + k_.radical_extra_ascender * s);
        b.depth = std::max(body.depth, sign.depth + sign_shift);
        return b;
    }

    // The smallest size variant reaching `target` along `axis`, else an
    // assembly, else the largest variant. The box keeps the glyph's own baseline.
    Box stretch(char32_t c, float target, float s, StretchAxis axis)
    {
        // Variants are tried in the order the font lists them, and the first that is long enough
        // wins. `advance` is the length along the axis in em, hence the scaling before it is
        // compared with `target`. An assembly is considered only when all variants are too short.
        const std::uint32_t glyph = glyph_of(c);
        std::uint32_t chosen = glyph;
        for (const auto& [variant, advance] : font_.variants(glyph, axis)) {
            chosen = variant;
            if (advance * s >= target)
                return glyph_box(variant, s);
        }
        std::vector<GlyphPart> parts = font_.assembly(glyph, axis);
        if (parts.empty())
            return glyph_box(chosen, s);
        return assemble(parts, target, s, axis);
    }

    Box stretch_vertical(char32_t c, float target, float s) { return stretch(c, target, s, StretchAxis::Vertical); }
    Box stretch_horizontal(char32_t c, float target, float s) { return stretch(c, target, s, StretchAxis::Horizontal); }

    // Glues the parts with as many extenders as needed, sharing the slack
    // among the joints within what the connectors allow.
    Box assemble(const std::vector<GlyphPart>& parts, float target, float s, StretchAxis axis)
    {
        const float min_overlap = font_.min_connector_overlap(axis) * s;
        // The length for a given number of repeats of each extender, with the joints at their
        // minimum overlap, which is the longest that sequence can be. With `out` it also writes
        // down the sequence, so that measuring and building follow the same order.
        const auto size_with = [&](int repeats, std::vector<GlyphPart>* out) {
            float size = 0;
            int count = 0;
            for (const GlyphPart& p : parts) {
                const int n = p.extender ? repeats : 1;
                for (int i = 0; i < n; ++i) {
                    size += p.full_advance * s;
                    ++count;
                    if (out)
                        out->push_back(p);
                }
            }
            return size - static_cast<float>(std::max(0, count - 1)) * min_overlap;
        };
        // Starting from zero repeats lets a short target be met without extenders. With ends of
        // 1.0 each, an extender of 0.5, an overlap of 0.1 and a target of 2.5, the lengths are
        // 1.9, 2.3 and 2.7, so two repeats are used.
        int repeats = 0;
        while (repeats < max_extender_repeats && size_with(repeats, nullptr) < target)
            ++repeats;
        std::vector<GlyphPart> sequence;
        const float longest = size_with(repeats, &sequence);
        const std::size_t joints = sequence.size() > 1 ? sequence.size() - 1 : 0;
        // The surplus over the target, which is removed by overlapping more at the joints. In the
        // example above 0.2 is spread over three joints, so each overlaps by about 0.167 and the
        // total comes to 2.5.
        const float slack = std::max(0.0F, longest - target);
        Box b;
        float position = 0;
        for (std::size_t i = 0; i < sequence.size(); ++i) {
            const GlyphPart& p = sequence[i];
            const GlyphMetrics m = font_.metrics(p.glyph);
            if (axis == StretchAxis::Vertical) {
                // Parts are stacked from the baseline upwards, and `position` is the lower edge of
                // the current one. Adding the glyph's depth puts its ink bottom, not its baseline,
                // on that edge.
                b.items.push_back(
                    GlyphItem{0, -(position + m.depth * s), p.glyph, 0, s, m.advance, m.height, m.depth, color_});
                b.width = std::max(b.width, m.advance * s);
            } else {
                b.items.push_back(GlyphItem{position, 0, p.glyph, 0, s, m.advance, m.height, m.depth, color_});
                b.height = std::max(b.height, m.height * s);
                b.depth = std::max(b.depth, m.depth * s);
            }
            position += p.full_advance * s;
            if (i + 1 < sequence.size()) {
                // Two parts can overlap no further than the shorter of their facing connectors.
                // When that limit is reached the result stays longer than the target. The inner
                // maximum keeps the clamp's upper bound from falling below its lower one, which
                // `std::clamp` requires.
                const float most = std::min(p.end_connector, sequence[i + 1].start_connector) * s;
                const float extra = joints ? slack / static_cast<float>(joints) : 0.0F;
                position -= std::clamp(min_overlap + extra, min_overlap, std::max(min_overlap, most));
            }
        }
        if (axis == StretchAxis::Vertical) {
            // The vertical assembly stands on the baseline with no depth. Callers that need it
            // elsewhere shift it afterwards, as `center_on_axis` and the radical do.
            b.height = position;
            b.depth = 0;
        } else {
            b.width = position;
        }
        return b;
    }

    // A delimiter of at least `size`, centred on the axis; 0 is the empty one.
    Box delimiter_of_size(char32_t c, float size, Style style)
    {
        const float s = scale(style);
        // The empty delimiter still takes the null delimiter space, so a one-sided pair does not
        // touch its neighbour.
        if (c == 0) {
            Box empty;
            empty.width = null_delimiter_space * s;
            return empty;
        }
        Box b = stretch_vertical(c, size, s);
        center_on_axis(b, s);
        b.single_glyph = false;
        return b;
    }

    // What \left and \right grow to for content of this height and depth.
    float delimiter_size(float height, float depth, Style style) const
    {
        const float s = scale(style);
        const float axis = k_.axis_height * s;
        // Delimiters are symmetric about the axis, so the side reaching further from it counts
        // twice. Height 1.45 and depth 0.95 with the axis at 0.25 give 1.2 for both sides. The
        // size is then the larger of 2.4 × 0.901 = 2.16 and 2.4 - 0.5 = 1.9. From about 5 em on
        // the second term takes over.
        const float half = std::max(height - axis, depth + axis);
        return std::max(2 * half * delimiter_factor, 2 * half - delimiter_shortfall * s);
    }

    Box layout_node(const DelimitedNode& n, Style style)
    {
        std::vector<Box> parts;
        float height = 0;
        float depth = 0;
        // The parts are all set before any delimiter, because outer and middle delimiters share
        // one size taken from the tallest and deepest part.
        for (const NodeList& part : n.parts) {
            parts.push_back(list(part, style));
            height = std::max(height, parts.back().height);
            depth = std::max(depth, parts.back().depth);
        }
        const float size = delimiter_size(height, depth, style);
        std::vector<Box> row;
        // Alternates delimiter and part, beginning with a delimiter. There is normally one
        // delimiter more than parts, and the check lets the last one close the row with nothing
        // after it.
        for (std::size_t i = 0; i < n.delimiters.size(); ++i) {
            row.push_back(delimiter_of_size(n.delimiters[i], size, style));
            if (i < parts.size())
                row.push_back(std::move(parts[i]));
        }
        Box b = hconcat(row);
        b.atom = AtomClass::Inner;
        return b;
    }

    Box layout_node(const SizedDelimiterNode& n, Style style)
    {
        // The requested size is in em and is scaled here, since `delimiter_of_size` expects a
        // final length. The content around it plays no role, unlike for a delimited group.
        Box b = delimiter_of_size(n.codepoint, n.size * scale(style) * 0.97F, style);
        b.atom = n.atom;
        return b;
    }

    // Separates real accents, which the font positions by attachment points, from arrows, braces
    // and similar marks that are simply stacked on the base.
    static bool is_combining(char32_t c) { return (c >= 0x300 && c < 0x370) || (c >= 0x20D0 && c < 0x2100); }

    // Marks that are not combining characters, and anything placed below, go through `stack_mark`.
    // A combining accent is aligned by attachment points instead and is lifted only as far as the
    // base needs.
    Box layout_node(const AccentNode& n, Style style)
    {
        const float s = scale(style);
        Box base = list(n.body, style.with_cramped());
        if (n.under || !is_combining(n.codepoint)) {
            Box mark = n.stretchy ? stretch_horizontal(n.codepoint, base.width, s) : char_box(n.codepoint, style);
            return stack_mark(base, mark, !n.under, 0.08F * s);
        }
        Box accent = n.stretchy ? stretch_horizontal(n.codepoint, base.width, s) : char_box(n.codepoint, style);
        // Lining up the two attachment points puts the accent over the visual top of a slanted
        // letter. A base without such a point, like a group of several atoms, uses its middle.
        const float base_attach = base.top_accent.value_or(base.width / 2);
        const float accent_attach = accent.top_accent.value_or(accent.width / 2);
        // Accent glyphs are drawn for a base of `accent_base_height`, so only the height beyond it
        // is added. For a base of 0.7 em and a constant of 0.45 em the lift is 0.25 em, and lower
        // bases leave the accent where the glyph has it.
        const float lift = std::max(0.0F, base.height - k_.accent_base_height * s);
        Box b;
        // The width is the base's alone, so a wide accent overhangs and does not change the
        // spacing to the neighbours.
        b.width = base.width;
        b.depth = base.depth;
        b.height = std::max(base.height, accent.height + lift);
        b.italic = base.italic;
        b.add(accent, base_attach - accent_attach, -lift);
        b.add_moved(std::move(base), 0, 0);
        return b;
    }

    // Puts a mark (arrow, brace, bracket) centred over or under a base.
    static Box stack_mark(const Box& base, const Box& mark, bool over, float gap)
    {
        Box b;
        b.width = std::max(base.width, mark.width);
        const float base_x = (b.width - base.width) / 2;
        const float mark_x = (b.width - mark.width) / 2;
        if (over) {
            // The distance between baselines that leaves exactly `gap` between the base's top and
            // the mark's bottom. The branch below mirrors it with depth and height swapped. The
            // base keeps its baseline in both cases, so the result lines up with the surrounding
            // formula.
            const float shift = base.height + gap + mark.depth;
            b.add(mark, mark_x, -shift);
            b.height = shift + mark.height;
            b.depth = base.depth;
        } else {
            const float shift = base.depth + gap + mark.height;
            b.add(mark, mark_x, shift);
            b.depth = shift + mark.depth;
            b.height = base.height;
        }
        b.add(base, base_x, 0);
        return b;
    }

    Box layout_node(const BarNode& n, Style style)
    {
        const float s = scale(style);
        // A bar above makes the body cramped, which keeps superscripts lower beneath it; a bar
        // below does not affect them.
        Box base = list(n.body, n.over ? style.with_cramped() : style);
        Box b;
        b.width = base.width;
        if (n.over) {
            const float t = k_.overbar_rule_thickness * s;
            const float gap = k_.overbar_vertical_gap * s;
            // The rule's y is its centre, hence half the thickness. The extra ascender is blank
            // space above the bar, which counts in the height but is not drawn.
            b.items.push_back(RuleItem{0, -(base.height + gap + t / 2), base.width, t, color_});
            b.height = base.height + gap + t + k_.overbar_extra_ascender * s;
            b.depth = base.depth;
        } else {
            const float t = k_.underbar_rule_thickness * s;
            const float gap = k_.underbar_vertical_gap * s;
            b.items.push_back(RuleItem{0, base.depth + gap + t / 2, base.width, t, color_});
            b.depth = base.depth + gap + t + k_.underbar_extra_descender * s;
            b.height = base.height;
        }
        b.add_moved(std::move(base), 0, 0);
        return b;
    }

    // Stretches the brace to the width of the laid-out body. The body is returned through `base`,
    // and the combined box keeps the body's baseline.
    Box brace_box(const BraceNode& n, Style style, Box& base)
    {
        const float s = scale(style);
        base = list(n.body, style);
        Box brace = stretch_horizontal(n.codepoint, base.width, s);
        return stack_mark(base, brace, n.over, k_.stretch_stack_gap_below_min * s);
    }

    Box layout_node(const BraceNode& n, Style style)
    {
        Box base;
        Box b = brace_box(n, style, base);
        b.atom = AtomClass::Op;
        return b;
    }

    Box annotated_brace(const BraceNode& n, const ScriptsNode& scripts, Style style)
    {
        const float s = scale(style);
        Box base;
        Box braced = brace_box(n, style, base);
        braced.atom = AtomClass::Op;
        // The script on the brace's side becomes its label: the superscript for a brace above, the
        // subscript for one below. The script on the other side, if there is one, is attached as
        // an ordinary script at the end.
        const NodeList* note =
            n.over ? (scripts.sup ? &*scripts.sup : nullptr) : (scripts.sub ? &*scripts.sub : nullptr);
        const NodeList* other =
            n.over ? (scripts.sub ? &*scripts.sub : nullptr) : (scripts.sup ? &*scripts.sup : nullptr);
        if (note) {
            Box annotation = list(*note, style.superscript());
            braced = stack_mark(braced, annotation, n.over, k_.stretch_stack_gap_above_min * s);
            // `stack_mark` returns a fresh box of class Ord, so the operator class has to be set
            // again after the label is added.
            braced.atom = AtomClass::Op;
        }
        if (!other)
            return braced;
        braced.single_glyph = false;
        return attach_scripts(std::move(braced), n.over ? nullptr : other, n.over ? other : nullptr, style);
    }

    // Puts material above and below a base, or above and below an arrow stretched to fit it. The
    // labels are set first, since the arrow's length depends on them.
    Box layout_node(const StackNode& n, Style style)
    {
        const float s = scale(style);
        std::optional<Box> over;
        std::optional<Box> under;
        if (n.over)
            over = list(*n.over, style.superscript());
        if (n.under)
            under = list(*n.under, style.subscript());
        Box base;
        if (n.arrow) {
            // Half an em on each side of the wider label: a label of 0.6 asks for an arrow of 1.6
            // at scale 1, and an arrow without labels is asked to be 1 em long.
            const float pad = 0.5F * s;
            const float width = std::max({over ? over->width : 0.0F, under ? under->width : 0.0F}) + 2 * pad;
            base = stretch_horizontal(n.arrow, std::max(width, 1.0F * s), s);
        } else {
            base = list(n.base, style);
        }
        const float gap = (n.arrow ? 0.1F : k_.upper_limit_gap_min) * s;
        if (over)
            base = stack_mark(base, *over, true, gap);
        if (under)
            base = stack_mark(base, *under, false, gap);
        base.atom = n.atom;
        base.single_glyph = false;
        if (n.arrow) { // a little room on both sides, as a relation gets
            // Moves the items right by 0.08 em and widens the box by twice that, so the room is
            // the same on both sides.
            for (DrawItem& item : base.items)
                std::visit([s](auto& i) { i.x += 0.08F * s; }, item);
            base.width += 0.16F * s;
        }
        return base;
    }

    // Works in passes: set the cells and take the maxima of each column and row, turn those into
    // column positions and baselines, place the cells and rules, then centre the body on the axis
    // and add delimiters. Until the centring step, y is measured from the top of the array.
    Box layout_node(const ArrayNode& n, Style style)
    {
        const bool aligned = n.kind == ArrayKind::Aligned;
        // Aligned and gathered rows are displays of their own, and substacks keep the style they
        // are given. Other kinds use text style, or script style when small, so a matrix in a
        // display does not get display-sized cells.
        Style cell_style = style;
        if (n.kind == ArrayKind::Aligned || n.kind == ArrayKind::Gathered || n.display_cells)
            cell_style = style.with_level(Level::Display);
        else if (n.kind != ArrayKind::Substack)
            cell_style = style.with_level(n.small ? Level::Script : Level::Text);
        // `s` belongs to the cells and governs gaps and struts. `outer` belongs to the surrounding
        // formula and governs what has to match it: rule thickness, the axis and the room after a
        // brace.
        const float s = scale(cell_style);
        const float outer = scale(style);

        // The column count covers both the declared alignments and the longest row, so rows may
        // have different lengths, and declared columns without cells still get their gaps.
        std::size_t columns = n.align.size();
        for (const auto& row : n.rows)
            columns = std::max(columns, row.size());
        std::vector<std::vector<Box>> cells(n.rows.size());
        std::vector<float> widths(columns, 0.0F);
        std::vector<float> heights(n.rows.size(), 0.0F);
        std::vector<float> depths(n.rows.size(), 0.0F);
        const bool strut = n.kind != ArrayKind::Substack;
        for (std::size_t r = 0; r < n.rows.size(); ++r) {
            for (std::size_t c = 0; c < n.rows[r].size(); ++c) {
                Box cell;
                if (aligned && c % 2 == 1) { // "&=" spaces the relation as after an ordinary atom
                    NodeList with_lead;
                    // The empty group also gives a leading plus or minus a left operand, so
                    // `resolve_binaries` keeps it a binary and its spacing survives at the start
                    // of a cell.
                    with_lead.push_back(Node{GroupNode{}});
                    with_lead.insert(with_lead.end(), n.rows[r][c].begin(), n.rows[r][c].end());
                    cell = list(with_lead, cell_style);
                } else {
                    cell = list(n.rows[r][c], cell_style);
                }
                widths[c] = std::max(widths[c], cell.width);
                heights[r] = std::max(heights[r], cell.height);
                depths[r] = std::max(depths[r], cell.depth);
                cells[r].push_back(std::move(cell));
            }
            // A minimum height and depth, so that rows of low characters are still 1.2 em apart
            // from baseline to baseline. Taller rows grow beyond it. Substacks go without and pack
            // tightly.
            if (strut) {
                heights[r] = std::max(heights[r], 0.7F * baseline_skip * s);
                depths[r] = std::max(depths[r], 0.3F * baseline_skip * s);
            }
        }

        const float row_gap = (aligned || n.kind == ArrayKind::Gathered) ? jot * s : 0.0F;
        const float column_gap = n.kind == ArrayKind::Substack || aligned ? 0.0F : 1.0F * s;
        const float padding = n.kind == ArrayKind::Array ? 0.5F * s : 0.0F;
        std::vector<float> column_x(columns + 1, 0.0F);
        float x = padding;
        for (std::size_t c = 0; c < columns; ++c) {
            column_x[c] = x;
            x += widths[c];
            // Aligned columns form pairs of right and left sides that meet without a gap, with 2
            // em between pairs. Widths 1, 2, 1, 2 at scale 1 start at 0, 1, 5 and 6, and the total
            // is 8.
            if (c + 1 < columns)
                x += aligned ? (c % 2 == 1 ? 2.0F * s : 0.0F) : column_gap;
        }
        column_x[columns] = x;
        const float width = x + padding;

        float y = 0; // running top of the current row
        Box body;
        body.width = width;
        const float rule = k_.fraction_rule_thickness * outer;
        std::vector<float> row_baseline(n.rows.size());
        for (std::size_t r = 0; r < n.rows.size(); ++r) {
            if (r > 0)
                y += row_gap;
            // A baseline lies below the row's top by the height of its tallest cell, so the cells
            // of a row line up on their baselines and not on their tops.
            row_baseline[r] = y + heights[r];
            y += heights[r] + depths[r];
        }
        const float full = y;
        for (std::size_t r = 0; r < n.rows.size(); ++r) {
            for (std::size_t c = 0; c < cells[r].size(); ++c) {
                const char align = column_alignment(n, c, aligned);
                // The room left in the column by this cell. Left alignment uses none of it, right
                // alignment all of it, and any other letter centres the cell.
                const float free = widths[c] - cells[r][c].width;
                const float dx = align == 'l' ? 0.0F : align == 'r' ? free : free / 2;
                body.add(cells[r][c], column_x[c] + dx, row_baseline[r]);
            }
        }
        // Rules: horizontal ones at row boundaries, vertical ones at columns.
        for (std::size_t r = 0; r < n.hline_before.size() && r <= n.rows.size(); ++r) {
            if (!n.hline_before[r])
                continue;
            const float at = r == 0 ? 0.0F : r == n.rows.size() ? full : row_baseline[r] - heights[r] - row_gap / 2;
            body.items.push_back(RuleItem{0, at, width, rule, color_});
        }
        for (int boundary : n.vlines) {
            // Boundary `b` is the position before column `b`. The outer ones sit on the edges of
            // the array and the inner ones halfway between the end of one column and the start of
            // the next.
            const std::size_t b = static_cast<std::size_t>(boundary);
            float at = 0;
            if (b == 0)
                at = 0;
            else if (b >= columns)
                at = width;
            else
                at = (column_x[b - 1] + widths[b - 1] + column_x[b]) / 2;
            // A rule's x is its left edge while its y is its centre, so only x is corrected by
            // half the thickness here.
            body.items.push_back(RuleItem{at - rule / 2, full / 2, rule, full, color_});
        }
        // Centre the whole on the axis.
        const float axis = k_.axis_height * outer;
        // Switches from coordinates below the top edge to coordinates about the baseline. For a
        // full height of 2.4 and an axis at 0.25, the height becomes 1.45 and the depth 0.95,
        // which puts the middle at 0.25. The rules are already among the items and move along.
        const float top = full / 2 + axis;
        for (DrawItem& item : body.items)
            std::visit([top](auto& i) { i.y -= top; }, item);
        body.height = top;
        body.depth = full - top;
        if (!n.left && !n.right)
            return body;

        const float size = delimiter_size(body.height, body.depth, style);
        std::vector<Box> row;
        // The delimiters use the outer style, so the cells' smaller size does not affect them
        // except through the body's height. If just one side is given, the other becomes the empty
        // delimiter.
        row.push_back(delimiter_of_size(n.left, size, style));
        if (n.kind == ArrayKind::Cases && n.left) { // a little room after the brace
            Box gap;
            gap.width = 0.17F * outer;
            row.push_back(std::move(gap));
        }
        row.push_back(std::move(body));
        row.push_back(delimiter_of_size(n.right, size, style));
        Box b = hconcat(row);
        b.atom = AtomClass::Inner;
        return b;
    }

    // Aligned arrays ignore the declared letters: even columns are set right and odd ones left, so
    // they meet at the alignment point. Other kinds fall back to the default for columns beyond
    // the declared ones.
    static char column_alignment(const ArrayNode& n, std::size_t column, bool aligned)
    {
        if (aligned)
            return column % 2 == 0 ? 'r' : 'l';
        if (column < n.align.size())
            return n.align[column];
        return n.default_align;
    }

    Box layout_node(const PhantomNode& n, Style style)
    {
        // The body is laid out in full only to measure it; its items are then discarded. Dropping
        // the width or the height gives the one-directional phantoms.
        Box body = list(n.body, style);
        Box b;
        b.width = n.keep_width ? body.width : 0.0F;
        b.height = n.keep_height ? body.height : 0.0F;
        b.depth = n.keep_height ? body.depth : 0.0F;
        return b;
    }

    // The opposite of a phantom: the items stay and the metrics are cleared, so neighbours and
    // enclosing boxes do not make room for the hidden extent.
    Box layout_node(const SmashNode& n, Style style)
    {
        Box b = list(n.body, style);
        if (n.top)
            b.height = 0;
        if (n.bottom)
            b.depth = 0;
        return b;
    }

    Box layout_node(const LapNode& n, Style style)
    {
        Box body = list(n.body, style);
        Box b;
        // The width stays 0, so what follows starts at the same point. A positive side lets the
        // body extend to the right, a negative one to the left, and 0 centres it on that point.
        const float dx = n.side > 0 ? 0.0F : n.side < 0 ? -body.width : -body.width / 2;
        b.height = body.height;
        b.depth = body.depth;
        b.add(body, dx, 0);
        return b;
    }

    Box layout_node(const BoxedNode& n, Style style)
    {
        const float pad = box_padding * scale(style);
        Box body = list(n.body, style);
        Box b;
        b.width = body.width + 2 * pad;
        b.height = body.height + pad;
        b.depth = body.depth + pad;
        // Unlike a rule, the rectangle is placed by its top left corner. It goes into the list
        // before the body, so a background precedes the content it lies behind. Without an
        // explicit frame colour the current one is used.
        RectItem rect{0, -b.height, b.width, b.height + b.depth, n.frame.value_or(color_), n.framed, n.background};
        b.items.push_back(rect);
        b.add(body, pad, 0);
        return b;
    }

    // Adds lines over the body without changing the box's metrics. The diagonals overhang it by
    // half of `pad` at each end, so cancelling a term does not shift its neighbours.
    Box layout_node(const CancelNode& n, Style style)
    {
        Box b = list(n.body, style);
        const float pad = 0.1F * scale(style);
        const float left = -pad / 2;
        const float right = b.width + pad / 2;
        const float top = -(b.height + pad / 2);
        const float bottom = b.depth + pad / 2;
        const auto stroke = [&](PathItem::Point from, PathItem::Point to) {
            PathItem line;
            // Moving a box changes just the item's x and y, so the points have to be offsets from
            // these, given here relative to the box's origin.
            line.points = {from, to};
            line.color = color_;
            b.items.push_back(std::move(line));
        };
        if (n.forward)
            stroke({left, bottom}, {right, top});
        if (n.backward)
            stroke({left, top}, {right, bottom});
        if (n.strike) {
            const float axis = -k_.axis_height * scale(style);
            stroke({0, axis}, {b.width, axis});
        }
        return b;
    }

    const MathFont& font_;
    const Constants& k_;
    Rgba color_;
};

} // namespace

// Lays out the formula uncramped at size 1 and converts from the baseline origin of the boxes to
// one at the top edge: adding the height puts the top at y = 0 and the baseline at y = `height`.
// Lengths are still in em of the base size.
DrawList layout_formula(const NodeList& formula, const MathFont& font, bool display, Rgba color)
{
    Layout layout(font, color);
    Box box = layout.list(formula, Style{display ? Level::Display : Level::Text, false, 1.0F});
    DrawList out;
    out.width = box.width;
    out.height = box.height;
    out.depth = box.depth;
    out.items = std::move(box.items);
    for (DrawItem& item : out.items)
        std::visit([&out](auto& i) { i.y += out.height; }, item);
    return out;
}

} // namespace scrivlet::texmath
