#include "src/preview/markdown/markdown_view.h"

#include "src/kit/repaints_held.h"
#include "src/markup/markdown/markdown_blocks.h"
#include "src/markup/markdown/markdown_tree.h"
#include "src/markup/table_metrics.h"
#include "src/preview/markdown/markdown_builder.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>
#include <QTextTable>

#include <cmath>

namespace scrivlet::preview {

// Sizes and paints the view's object characters from its object table.
class NodeObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit NodeObjectHandler(MarkdownView& view) : view_(view) {}

    // The element is built once per state of its drawing and measured once
    // per width: a layout asks two or three times per paint, and a diagram's
    // code box took tens of milliseconds to build and measure each time.
    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        auto* item = item_for(format);
        if (!item)
            return {};
        const QSizeF size = measured(*item);
        // Only the part above the baseline counts as the object's height;
        // the rest is painted below the baseline, into the line's descent.
        if (!item->block && item->element && item->element->baseline)
            return {size.width(), std::min(size.height(), *item->element->baseline)};
        return size;
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        auto* item = item_for(format);
        if (!item || !item->element)
            return;
        QRectF target(rect.topLeft(), measured(*item));
        if (!item->block && item->element->baseline)
            target.moveTop(rect.bottom() - *item->element->baseline);
        item->element->paint(*painter, target);
    }

private:
    MarkdownView::ObjectItem* item_for(const QTextFormat& format)
    {
        const auto it = view_.objects_.find(format.intProperty(object_index_property));
        return it == view_.objects_.end() ? nullptr : &it->second;
    }

    QSizeF measured(MarkdownView::ObjectItem& item)
    {
        if (!item.element || item.built_in != view_.drawings_) {
            item.element = view_.element_for(item);
            item.built_in = view_.drawings_;
            item.measured_width = -1;
        }
        if (!item.element)
            return {};
        const qreal width = available_width();
        if (width != item.measured_width) {
            item.measured = item.element->measure(width);
            item.measured_width = width;
        }
        return item.measured;
    }

    qreal available_width() const
    {
        const QTextFrameFormat root = view_.document()->rootFrame()->frameFormat();
        return std::max<qreal>(1, view_.document()->textWidth() - root.leftMargin() - root.rightMargin());
    }

    MarkdownView& view_;
};

namespace {

// Source bytes laid out per turn of the event loop, beyond the first block:
// a few milliseconds of layout, parse included, on a busy machine.
constexpr std::uint64_t slice_bytes = 8 * 1024;
// Laid-out blocks kept beyond this many are folded back into placeholders
// once they are far out of sight, so memory follows the visible part.
constexpr std::size_t max_built_regions = 300;
// Source bytes parsed again at once for the blocks about to be laid out,
// and how many such runs are kept: the one below the view and the one above.
constexpr std::uint64_t run_bytes = 16 * 1024;
constexpr std::size_t kept_runs = 2;

// What a block's estimated height depends on: the height of a line and the
// gap after a block.
struct LineMetrics {
    qreal line = 0;
    qreal gap = 0;
};

qreal estimated_height(const markdown::MarkdownBlock& block, LineMetrics metrics)
{
    // About 80 bytes fill a line of the column; each source line is one at least.
    const qreal lines = std::max<qreal>(block.lines, static_cast<qreal>(block.end - block.start) / 80.0);
    return lines * metrics.line + metrics.gap;
}

} // namespace

struct MarkdownView::Parsed {
    markdown::MarkdownModel model;
    std::vector<Region> regions;
    std::vector<std::shared_ptr<markdown::MarkdownRun>> runs;
};

namespace {

// The blocks laid out first after a parse, parsed again for it beside the
// model: a long table's rows cost the UI thread no parse as it is built.
// They are the runs from the first block that differs from the shown ones,
// the first of a text shown for the first time, as many as the view keeps.
std::vector<std::shared_ptr<markdown::MarkdownRun>> first_changed_runs(
    const std::vector<markdown::MarkdownBlock>& shown, const markdown::MarkdownModel& model)
{
    const std::vector<markdown::MarkdownBlock>& blocks = model.blocks;
    std::size_t changed = 0;
    while (changed < shown.size() && changed < blocks.size() && shown[changed].hash == blocks[changed].hash)
        ++changed;
    std::vector<std::shared_ptr<markdown::MarkdownRun>> runs;
    while (changed < blocks.size() && runs.size() < kept_runs) {
        // The front matter is laid out from the text, without a node.
        if (blocks[changed].type == 0) {
            ++changed;
            continue;
        }
        const auto [first, end] = markdown::markdown_run_around(blocks, changed, run_bytes);
        runs.push_back(std::make_shared<markdown::MarkdownRun>(
            markdown::parse_markdown_run(*model.text, blocks, *model.loans, first, end)));
        changed = std::max(end, changed + 1);
    }
    return runs;
}

} // namespace

QString MarkdownView::truncation_note()
{
    return QStringLiteral("（此处内容过长，预览只显示了开头部分）");
}

MarkdownView::MarkdownView(QWidget* parent)
    : QTextBrowser(parent),
      model_source_(text_),
      model_text_(std::make_shared<const std::string>()),
      object_handler_(std::make_unique<NodeObjectHandler>(*this))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    // Only a diagram too wide to shrink legibly reaches past the column.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setDocument(new_document());
    setMouseTracking(true);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { schedule_fill(); });
}

MarkdownView::~MarkdownView()
{
    // The handler must outlive the document's layout, which asks it to paint.
    document()->documentLayout()->unregisterHandler(markdown_object_type, object_handler_.get());
}

QTextDocument* MarkdownView::new_document()
{
    auto* document = new QTextDocument(this);
    document->setUndoRedoEnabled(false);
    document->setDocumentMargin(0);
    document->documentLayout()->registerHandler(markdown_object_type, object_handler_.get());
    place_column(document);
    return document;
}

void MarkdownView::set_style(MarkdownStyle style)
{
    style_ = std::move(style);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, style_.background);
    colours.setColor(QPalette::Text, style_.text);
    colours.setColor(QPalette::Highlight, style_.selection);
    colours.setColor(QPalette::HighlightedText, style_.text);
    colours.setColor(QPalette::Link, style_.primary);
    setPalette(colours);
}

void MarkdownView::register_node(const QString& name, NodeMapper mapper, NodeRenderer renderer)
{
    mappers_.push_back({name, std::move(mapper)});
    renderers_[name] = std::move(renderer);
}

void MarkdownView::clear_nodes()
{
    mappers_.clear();
    renderers_.clear();
}

void MarkdownView::set_text(std::string text)
{
    set_text(TextSnapshot(std::move(text)));
}

void MarkdownView::set_text(TextSnapshot text)
{
    if (text == text_)
        return;
    give_back_slot_.clear();
    text_ = std::move(text);
    // A parse under way finishes first; its result is shown and the newest
    // text is parsed after it, so that steady typing still shows progress.
    if (!parsing_)
        start_parse();
}

bool MarkdownView::is_current() const
{
    return !width_pending_ && !parsing_ && model_is_current() && !filling_needed_ && !code_waits_for_colour();
}

bool MarkdownView::code_waits_for_colour() const
{
    return std::any_of(segments_.begin(), segments_.end(),
        [this](const Segment& segment) { return segment.built && regions_[segment.first].uncoloured_code; });
}

bool MarkdownView::model_is_current() const
{
    return model_source_.same_version(text_);
}

void MarkdownView::start_parse()
{
    parsing_ = true;
    parse_slot_.replace(kit::run_in_background(
        this,
        // After an edit only the blocks around it are parsed again.
        [text = text_, base = markdown::MarkdownBase{model_text_, blocks_, !mermaid_sources_.empty()},
            metrics = LineMetrics{style_.font_size * style_.line_height, style_.font_size * style_.spacing}](
            const std::stop_token&) {
            Parsed parsed{
                markdown::update_markdown_model(base, std::make_shared<const std::string>(text.flatten())), {}, {}};
            parsed.runs = first_changed_runs(*base.blocks, parsed.model);
            // A text shown for the first time needs a region for every
            // block: made here, a long text's cost the UI thread no time.
            if (base.blocks->empty()) {
                parsed.regions.reserve(parsed.model.blocks.size());
                for (const markdown::MarkdownBlock& block : parsed.model.blocks)
                    parsed.regions.push_back(Region{estimated_height(block, metrics)});
            }
            return parsed;
        },
        [this, source = text_](Parsed result) {
            parsing_ = false;
            model_source_ = source;
            mermaid_sources_ = std::move(result.model.mermaid_sources);
            apply_model(std::move(result.model), std::move(result.regions), std::move(result.runs));
            if (!model_is_current())
                start_parse();
            emit parsed();
        },
        kit::AtExit::Leave));
}

qreal MarkdownView::estimate_height(const markdown::MarkdownBlock& block) const
{
    return estimated_height(block, {style_.font_size * style_.line_height, style_.font_size * style_.spacing});
}

// The new blocks that equal the shown ones at the start and at the end keep
// their layout; the run between them is replaced by one placeholder, which
// the next slices lay out where it is in sight.
void MarkdownView::apply_model(markdown::MarkdownModel model, std::vector<Region> regions,
    std::vector<std::shared_ptr<markdown::MarkdownRun>> runs)
{
    settle_width();
    const std::optional<std::size_t> anchor = region_at_y(verticalScrollBar()->value());
    const qreal anchor_offset = anchor ? verticalScrollBar()->value() - region_top(*anchor) : 0;

    const std::size_t old_n = regions_.size();
    const std::size_t new_n = model.blocks.size();
    std::size_t prefix = 0;
    while (prefix < old_n && prefix < new_n && (*blocks_)[prefix].hash == model.blocks[prefix].hash)
        ++prefix;
    std::size_t suffix = 0;
    while (suffix + prefix < old_n && suffix + prefix < new_n
        && (*blocks_)[old_n - 1 - suffix].hash == model.blocks[new_n - 1 - suffix].hash)
        ++suffix;
    const bool same_blocks = prefix == old_n && prefix == new_n;
    // Both sides of the replaced run hold a block, so that it has a place.
    while (!same_blocks && (prefix + suffix == old_n || prefix + suffix == new_n) && (prefix > 0 || suffix > 0)) {
        if (prefix > 0)
            --prefix;
        else
            --suffix;
    }

    // The blocks, the loans and the text are the new model's from here on;
    // runs parsed from the old text no longer fit, and those parsed with the
    // new model take their place. The old ones are large and freed on the pool.
    struct Spent {
        std::shared_ptr<const std::vector<markdown::MarkdownBlock>> blocks;
        std::shared_ptr<const markdown::MarkdownLoans> loans;
        std::shared_ptr<const std::string> text;
    };
    kit::free_in_background(Spent{
        std::exchange(blocks_, std::make_shared<const std::vector<markdown::MarkdownBlock>>(std::move(model.blocks))),
        std::exchange(loans_, std::move(model.loans)), std::exchange(model_text_, std::move(model.text))});
    runs_ = std::move(runs);

    if (same_blocks) {
        // Every region stays as it is.
    } else if (old_n == 0 || new_n == 0) {
        objects_.clear();
        highlight_.reset();
        setExtraSelections({});
        document()->clear();
        place_column(document());
        regions_.clear();
        if (regions.size() == new_n) {
            regions_ = std::move(regions);
            sync_heights();
        } else {
            replace_regions(0, 0, new_n);
        }
        segments_.clear();
        if (new_n > 0) {
            segments_.push_back(Segment{0, 0, false, document()->characterCount()});
            replace_segments(0, 0, {Item{0, new_n, false}});
        }
    } else {
        const std::size_t first = segment_of_region(prefix);
        const std::size_t last = segment_of_region(old_n - suffix - 1);
        const std::size_t covered_first = segments_[first].first;
        const std::size_t covered_end = segments_[last].end;
        // Kept blocks inside the replaced run remember the height they had.
        for (std::size_t k = first; k <= last; ++k) {
            if (!segments_[k].built)
                continue;
            const std::size_t r = segments_[k].first;
            const qreal top = region_top(r);
            const qreal bottom =
                k + 1 < segments_.size() ? region_top(segments_[k + 1].first) : document()->size().height();
            regions_[r].height = std::max<qreal>(0, bottom - top);
            heights_.set(r, regions_[r].height);
            release_region(regions_[r]);
            // Released here, while the numbering is still the old one.
            segments_[k].built = false;
        }
        replace_regions(prefix, old_n - suffix, new_n - suffix);
        const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(new_n) - static_cast<std::ptrdiff_t>(old_n);
        for (std::size_t k = last + 1; k < segments_.size(); ++k) {
            segments_[k].first = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(segments_[k].first) + shift);
            segments_[k].end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(segments_[k].end) + shift);
        }
        highlight_.reset();
        setExtraSelections({});
        replace_segments(first, last,
            {Item{covered_first, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(covered_end) + shift), false}});
        if (anchor) {
            std::size_t moved = *anchor;
            if (moved >= old_n - suffix)
                moved = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved) + shift);
            else if (moved >= prefix)
                moved = std::min(prefix, new_n - 1);
            verticalScrollBar()->setValue(static_cast<int>(region_top(moved) + anchor_offset));
        }
    }
    schedule_fill();
}

// Regions [first, old_end) make room for the new blocks [first, new_end),
// at their estimated heights; the rest keep theirs. In place, so that a
// long text's regions are neither copied nor allocated again.
void MarkdownView::replace_regions(std::size_t first, std::size_t old_end, std::size_t new_end)
{
    const auto at = [this](std::size_t i) { return regions_.begin() + static_cast<std::ptrdiff_t>(i); };
    regions_.erase(at(first), at(old_end));
    const std::size_t added = new_end - first;
    if (regions_.size() + added > regions_.capacity())
        regions_.reserve((regions_.size() + added) * 5 / 4);
    regions_.insert(at(first), added, Region{});
    for (std::size_t i = first; i < new_end; ++i)
        regions_[i].height = estimate_height((*blocks_)[i]);
    sync_heights();
}

void MarkdownView::sync_heights()
{
    std::vector<double> heights(regions_.size());
    std::transform(
        regions_.begin(), regions_.end(), heights.begin(), [](const Region& region) { return region.height; });
    heights_.assign(std::move(heights));
}

int MarkdownView::add_object(ObjectItem item)
{
    const int id = next_object_++;
    objects_.emplace(id, std::move(item));
    return id;
}

void MarkdownView::release_region(Region& region)
{
    for (const int id : region.objects)
        objects_.erase(id);
    region.objects.clear();
    region.spans.clear();
    region.uncoloured_code = false;
}

int MarkdownView::segment_start(std::size_t segment) const
{
    int position = 0;
    for (std::size_t k = 0; k < segment && k < segments_.size(); ++k)
        position += segments_[k].length;
    return position;
}

std::size_t MarkdownView::segment_of_region(std::size_t region) const
{
    const auto it = std::upper_bound(segments_.begin(), segments_.end(), region,
        [](std::size_t r, const Segment& segment) { return r < segment.first; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (it - segments_.begin()) - 1));
}

std::optional<std::size_t> MarkdownView::segment_at(int position, int* start) const
{
    int at = 0;
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        if (position < at + segments_[k].length) {
            if (start)
                *start = at;
            return k;
        }
        at += segments_[k].length;
    }
    return std::nullopt;
}

qreal MarkdownView::region_top(std::size_t region) const
{
    if (segments_.empty())
        return 0;
    const std::size_t k = segment_of_region(region);
    const QTextBlock block = document()->findBlock(segment_start(k));
    const qreal top = document()->documentLayout()->blockBoundingRect(block).top();
    return segments_[k].built ? top : top + heights_.sum(segments_[k].first, std::min(region, segments_[k].end));
}

std::optional<std::size_t> MarkdownView::region_at_y(qreal y) const
{
    if (segments_.empty())
        return std::nullopt;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    int position = 0;
    std::optional<std::size_t> found;
    for (const Segment& segment : segments_) {
        const qreal top = layout->blockBoundingRect(document()->findBlock(position)).top();
        if (top > y)
            break;
        found = segment.built ? segment.first : heights_.last_starting_by(segment.first, segment.end, y - top);
        position += segment.length;
    }
    return found;
}

// Replaces the document range of segments `first` to `last` by `items`.
// The range is removed up to its final block separator, which leaves one
// empty block to build in, and the segments after it keep their blocks.
void MarkdownView::replace_segments(std::size_t first, std::size_t last, const std::vector<Item>& items)
{
    const int start = segment_start(first);
    int end = start;
    for (std::size_t k = first; k <= last; ++k)
        end += segments_[k].length;
    const int count_before = document()->characterCount();
    // One edit block: the layout runs once, after the whole change.
    QTextCursor edit(document());
    edit.beginEditBlock();
    QTextCursor cursor(document());
    cursor.setPosition(start);
    if (end - 1 > start) {
        cursor.setPosition(end - 1, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    if (QTextList* list = cursor.currentList())
        list->remove(cursor.block());
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());
    for (std::size_t k = first; k <= last; ++k) {
        if (segments_[k].built)
            release_region(regions_[segments_[k].first]);
    }

    std::vector<Segment> replacement;
    std::vector<int> starts;
    {
        MarkdownBuilder builder(*this, cursor);
        for (const Item& item : items) {
            if (item.built) {
                const auto [node, tree, cut] = node_of(item.first);
                starts.push_back(builder.region(regions_[item.first], (*blocks_)[item.first], node, tree, cut));
            } else {
                starts.push_back(builder.placeholder(heights_.sum(item.first, item.end)));
            }
            replacement.push_back(Segment{item.first, item.end, item.built, 0});
        }
        builder.finish();
    }
    edit.endEditBlock();
    const int new_end = end + document()->characterCount() - count_before;
    for (std::size_t i = 0; i < replacement.size(); ++i)
        replacement[i].length = (i + 1 < starts.size() ? starts[i + 1] : new_end) - starts[i];
    segments_.erase(segments_.begin() + static_cast<std::ptrdiff_t>(first),
        segments_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(first), replacement.begin(), replacement.end());
}

void MarkdownView::build_region(std::size_t region)
{
    const std::size_t k = segment_of_region(region);
    const Segment segment = segments_[k];
    if (segment.built)
        return;
    std::vector<Item> items;
    if (segment.first < region)
        items.push_back({segment.first, region, false});
    items.push_back({region, region + 1, true});
    if (region + 1 < segment.end)
        items.push_back({region + 1, segment.end, false});
    replace_segments(k, k, items);
}

MarkdownView::BlockNode MarkdownView::node_of(std::size_t region)
{
    if ((*blocks_)[region].type == 0)
        return {};
    auto kept = std::find_if(runs_.begin(), runs_.end(), [region](const std::shared_ptr<markdown::MarkdownRun>& run) {
        return run->first <= region && region < run->end;
    });
    if (kept == runs_.end()) {
        const auto [first, end] = markdown::markdown_run_around(*blocks_, region, run_bytes);
        runs_.insert(runs_.begin(),
            std::make_shared<markdown::MarkdownRun>(
                markdown::parse_markdown_run(*model_text_, *blocks_, *loans_, first, end)));
        if (runs_.size() > kept_runs)
            runs_.pop_back();
        kept = runs_.begin();
    }
    const markdown::MarkdownRun& run = **kept;
    return {run.nodes[region - run.first], run.tree.get(), run.cut};
}

void MarkdownView::schedule_fill()
{
    filling_needed_ = true;
    if (fill_scheduled_)
        return;
    fill_scheduled_ = true;
    kit::post_to_ui(this, [this] { fill_slice(); });
}

// Lays out the blocks within a screen above and below the visible part,
// those in sight first, about `slice_bytes` of source per call; the scroll
// position follows the block at the top of the view.
void MarkdownView::fill_slice()
{
    fill_scheduled_ = false;
    // A view hidden in a shown window (the preview while the editor has the
    // whole pane) would lay out what it must lay out again at the width it
    // is shown at: a large table twice. Nothing is in sight, so nothing waits.
    if (!isVisible() && window()->isVisible()) {
        filling_needed_ = false;
        return;
    }
    settle_width();
    if (regions_.empty()) {
        filling_needed_ = false;
        if (is_current())
            emit caught_up();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    const qreal height = std::max(1, viewport()->height());
    const std::optional<std::size_t> anchor = region_at_y(bar->value());
    const qreal anchor_offset = anchor ? bar->value() - region_top(*anchor) : 0;
    std::uint64_t spent = 0;
    while (true) {
        const qreal top = bar->value();
        std::optional<std::size_t> wanted;
        for (const auto& [from, to] : {std::pair{top, top + height}, std::pair{top - height, top + 2 * height}}) {
            const std::optional<std::size_t> first = region_at_y(std::max<qreal>(0, from));
            for (std::size_t r = first.value_or(0); r < regions_.size() && !wanted; ++r) {
                if (region_top(r) >= to)
                    break;
                if (!segments_[segment_of_region(r)].built)
                    wanted = r;
            }
            if (wanted)
                break;
        }
        if (!wanted)
            break;
        build_region(*wanted);
        spent += (*blocks_)[*wanted].end - (*blocks_)[*wanted].start + 1;
        if (anchor)
            bar->setValue(static_cast<int>(region_top(*anchor) + anchor_offset));
        if (spent >= slice_bytes) {
            schedule_fill();
            return;
        }
    }
    evict_far_regions(bar->value() - 3 * height, bar->value() + 4 * height);
    filling_needed_ = false;
    if (is_current()) {
        // The parses leave freed pages with the allocator.
        kit::give_back_free_memory_after_pause(give_back_slot_, this);
        emit caught_up();
    }
}

void MarkdownView::evict_far_regions(qreal top, qreal bottom)
{
    std::size_t built = 0;
    for (const Segment& segment : segments_)
        built += segment.built ? 1 : 0;
    for (std::size_t k = 0; k < segments_.size() && built > max_built_regions; ++k) {
        if (!segments_[k].built)
            continue;
        const std::size_t r = segments_[k].first;
        const qreal region_y = region_top(r);
        const qreal next_y =
            k + 1 < segments_.size() ? region_top(segments_[k + 1].first) : document()->size().height();
        if (next_y > top && region_y < bottom)
            continue;
        k = fold_segment(k);
        --built;
    }
}

std::size_t MarkdownView::fold_segment(std::size_t k)
{
    const std::size_t r = segments_[k].first;
    const qreal next_y = k + 1 < segments_.size() ? region_top(segments_[k + 1].first) : document()->size().height();
    regions_[r].height = std::max<qreal>(0, next_y - region_top(r));
    heights_.set(r, regions_[r].height);
    const std::size_t from = k > 0 && !segments_[k - 1].built ? k - 1 : k;
    const std::size_t to = k + 1 < segments_.size() && !segments_[k + 1].built ? k + 1 : k;
    replace_segments(from, to, {Item{segments_[from].first, segments_[to].end, false}});
    return from;
}

void MarkdownView::recolour_code()
{
    const std::optional<std::size_t> anchor = region_at_y(verticalScrollBar()->value());
    const qreal anchor_offset = anchor ? verticalScrollBar()->value() - region_top(*anchor) : 0;
    bool folded = false;
    for (std::size_t k = 0; k < segments_.size(); ++k) {
        if (segments_[k].built && regions_[segments_[k].first].uncoloured_code) {
            k = fold_segment(k);
            folded = true;
        }
    }
    if (!folded)
        return;
    if (anchor)
        verticalScrollBar()->setValue(static_cast<int>(region_top(*anchor) + anchor_offset));
    schedule_fill();
}

void MarkdownView::rebuild()
{
    settle_width();
    if (regions_.empty())
        return;
    const std::optional<std::size_t> anchor = region_at_y(verticalScrollBar()->value());
    const qreal anchor_offset = anchor ? verticalScrollBar()->value() - region_top(*anchor) : 0;
    highlight_.reset();
    setExtraSelections({});
    place_column(document());
    replace_segments(0, segments_.size() - 1, {Item{0, regions_.size(), false}});
    if (anchor)
        verticalScrollBar()->setValue(static_cast<int>(region_top(*anchor) + anchor_offset));
    schedule_fill();
}

void MarkdownView::remeasure()
{
    ++drawings_;
    settle_width();
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

std::optional<std::pair<int, int>> MarkdownView::map_source_range(std::uint64_t start, std::uint64_t end)
{
    settle_width();
    const std::string& text = *model_text_;
    auto on_boundary = [&text](std::uint64_t at) {
        return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    };
    if (!model_is_current() || start > end || end > text.size() || !on_boundary(start) || !on_boundary(end))
        return std::nullopt;
    std::optional<std::size_t> first_region;
    std::optional<std::size_t> last_region;
    for (std::size_t r = 0; r < regions_.size(); ++r) {
        if (!first_region && (*blocks_)[r].start <= start && start < (*blocks_)[r].end)
            first_region = r;
        if ((*blocks_)[r].start < end && end <= (*blocks_)[r].end)
            last_region = r;
    }
    if (!first_region || !last_region)
        return std::nullopt;
    build_region(*first_region);
    build_region(*last_region);
    const SourceSpan* first = nullptr;
    const SourceSpan* last = nullptr;
    int first_base = 0;
    int last_base = 0;
    for (const std::size_t r : {*first_region, *last_region}) {
        const int base = segment_start(segment_of_region(r));
        for (const SourceSpan& span : regions_[r].spans) {
            const std::uint64_t span_start = (*blocks_)[r].start + span.source_start;
            const std::uint64_t span_end = (*blocks_)[r].start + span.source_end;
            if (r == *first_region && !first && span_start <= start && start < span_end) {
                first = &span;
                first_base = base;
            }
            if (r == *last_region && span_start < end && end <= span_end) {
                last = &span;
                last_base = base;
            }
        }
    }
    if (!first || !last || last_base + last->doc_end < first_base + first->doc_start)
        return std::nullopt;
    return std::pair{first_base + first->doc_start, last_base + last->doc_end};
}

std::vector<SourceSpan> MarkdownView::source_spans() const
{
    std::vector<SourceSpan> spans;
    int base = 0;
    for (const Segment& segment : segments_) {
        if (segment.built) {
            const Region& region = regions_[segment.first];
            const std::uint64_t start = (*blocks_)[segment.first].start;
            for (const SourceSpan& span : region.spans)
                spans.push_back(
                    {start + span.source_start, start + span.source_end, base + span.doc_start, base + span.doc_end});
        }
        base += segment.length;
    }
    return spans;
}

void MarkdownView::set_range_highlight(std::pair<int, int> range)
{
    settle_width();
    highlight_ = range;
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    selection.cursor.setPosition(std::clamp(range.first, 0, document()->characterCount() - 1));
    selection.cursor.setPosition(
        std::clamp(range.second, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    selection.format.setBackground(style_.selection);
    setExtraSelections({selection});
    reveal(range.first, range.second);
}

void MarkdownView::scroll_block_to_top(int doc_position)
{
    settle_width();
    QTextCursor cursor(document());
    cursor.setPosition(std::clamp(doc_position, 0, document()->characterCount() - 1));
    const qreal top = document()->documentLayout()->blockBoundingRect(cursor.block()).top();
    verticalScrollBar()->setValue(static_cast<int>(top));
}

// Scrolls the least distance that shows the span: its top when it lies
// above the visible area, else its bottom when it lies below.
void MarkdownView::reveal(int doc_start, int doc_end)
{
    QTextCursor start(document());
    start.setPosition(std::clamp(doc_start, 0, document()->characterCount() - 1));
    QTextCursor end(document());
    end.setPosition(std::clamp(doc_end, 0, document()->characterCount() - 1));
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const qreal top = layout->blockBoundingRect(start.block()).top();
    const qreal bottom = layout->blockBoundingRect(end.block()).bottom();
    QScrollBar* bar = verticalScrollBar();
    const int visible_top = bar->value();
    const int visible_bottom = visible_top + viewport()->height();
    if (top < visible_top)
        bar->setValue(static_cast<int>(top));
    else if (bottom > visible_bottom)
        bar->setValue(static_cast<int>(bottom) - viewport()->height());
}

std::optional<MarkdownView::TaskMarker> MarkdownView::task_marker_at_block(int block_number) const
{
    const QTextBlock block = document()->findBlockByNumber(block_number);
    if (!block.isValid() || !block.blockFormat().hasProperty(task_start_property))
        return std::nullopt;
    int start = 0;
    const auto segment = segment_at(block.position(), &start);
    if (!segment || !segments_[*segment].built)
        return std::nullopt;
    const std::uint64_t source_start = (*blocks_)[segments_[*segment].first].start;
    const QTextBlockFormat format = block.blockFormat();
    return TaskMarker{source_start + format.property(task_start_property).toULongLong(),
        source_start + format.property(task_end_property).toULongLong(), format.boolProperty(task_checked_property)};
}

void MarkdownView::click_task(int block_number)
{
    // A marker's range belongs to the text its block was parsed from.
    const auto marker = model_is_current() ? task_marker_at_block(block_number) : std::nullopt;
    if (marker && task_hook_)
        task_hook_(marker->source_start, marker->source_end, !marker->checked);
}

std::optional<QString> MarkdownView::link_at(int position) const
{
    const QTextBlock block = document()->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.contains(position))
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.hasProperty(link_target_property))
            return format.stringProperty(link_target_property);
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<NodeElement> MarkdownView::element_for(ObjectItem& item)
{
    if (item.node) {
        const auto renderer = renderers_.find(item.node->name);
        if (renderer == renderers_.end())
            return std::nullopt;
        // A node drawn when its block was built that has no drawing now (a
        // formula whose render failed once it ended) shows its fallback.
        if (auto element = renderer->second(*item.node, item.context))
            return element;
        return inline_text_element(item.node->fallback, item.context.text_colour, item.context.font_size);
    }
    if (!item.image)
        return std::nullopt;
    const QColor muted = style_.muted;
    const QString alt = item.alt.isEmpty() ? QStringLiteral("图片") : item.alt;
    if (!image_cache_)
        return text_element(alt, muted, item.context.font_size);
    QPointer<MarkdownView> self(this);
    const auto result = image_cache_->load(*item.image, this, [self] {
        if (self)
            self->remeasure();
    });
    if (!result || !*result)
        return text_element(alt, muted, item.context.font_size);
    const QImage& image = **result;
    return image_element(image, QSizeF(1e6, 1e6), 0);
}

void MarkdownView::place_column(QTextDocument* document)
{
    const qreal width = viewport()->width();
    const qreal content = std::max<qreal>(1, std::min(style_.column_width, width - 2 * style_.column_padding_x));
    // Whole pixels: a column set in by half a pixel made the laid-out page
    // a pixel wider than the pane, and a sideways scroll bar came with it.
    const qreal left = std::max<qreal>(0, std::floor((width - content) / 2));
    const qreal right = std::max<qreal>(0, width - content - left);
    QTextFrameFormat root = document->rootFrame()->frameFormat();
    if (qFuzzyCompare(root.leftMargin(), left) && qFuzzyCompare(root.rightMargin(), right)
        && qFuzzyCompare(root.topMargin(), style_.column_padding_y))
        return;
    root.setLeftMargin(left);
    root.setRightMargin(right);
    root.setTopMargin(style_.column_padding_y);
    root.setBottomMargin(style_.column_padding_y);
    document->rootFrame()->setFrameFormat(root);
}

// A container that settles its geometry in steps (a mode switch passes
// through a narrow width first) sends several widths in one turn, and each
// laid a large table out again. A new width is therefore taken up once, at
// the first paint, slice or query after it, at the width the view has then.
void MarkdownView::resizeEvent(QResizeEvent* event)
{
    if (event->oldSize().width() != event->size().width() || width_pending_) {
        if (!width_pending_) {
            laid_out_size_ = event->oldSize();
            width_pending_ = true;
        }
        schedule_fill();
        return;
    }
    QTextBrowser::resizeEvent(event);
    schedule_fill();
}

// The column's side margins and the page's width each lay the whole
// document out again as they change: a large table was laid out twice for
// each new width. Without a page size the layout waits, so at a new width
// the margins are set first and the page's new width lays it out once.
void MarkdownView::settle_width()
{
    if (!width_pending_)
        return;
    width_pending_ = false;
    QTextDocument* shown = document();
    const QSizeF page = shown->pageSize();
    // A view hidden and shown again hears of a resize from no size at all,
    // whatever width it kept: the page's width says what it is laid out at.
    QSize laid_out = laid_out_size_;
    if (page.width() == viewport()->width())
        laid_out.setWidth(viewport()->width());
    QResizeEvent event(viewport()->size(), laid_out);
    const bool new_width = event.oldSize().width() != event.size().width();
    if (new_width)
        shown->setPageSize(QSizeF(0, 0));
    place_column(shown);
    if (new_width)
        fit_tables(*shown->rootFrame());
    QTextBrowser::resizeEvent(&event);
    // The text browser sets the page's width whenever the width changes;
    // should it not, the page keeps the one it had.
    if (shown->pageSize().isNull())
        shown->setPageSize(page);
}

// Column widths depend on the width of the page: set while the layout waits
// for the page's new width, so the tables are laid out once.
void MarkdownView::fit_tables(QTextFrame& frame)
{
    const QTextFrameFormat root = document()->rootFrame()->frameFormat();
    const qreal available = viewport()->width() - root.leftMargin() - root.rightMargin();
    for (QTextFrame* child : frame.childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            fit_table_columns(*table, available);
        fit_tables(*child);
    }
}

void MarkdownView::showEvent(QShowEvent* event)
{
    QTextBrowser::showEvent(event);
    schedule_fill();
}

int MarkdownView::position_at(const QPoint& viewport_point) const
{
    const QPointF point = viewport_point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    return document()->documentLayout()->hitTest(point, Qt::ExactHit);
}

void MarkdownView::mousePressEvent(QMouseEvent* event)
{
    pressed_link_.reset();
    if (event->button() == Qt::LeftButton) {
        const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const QTextBlock marker = document()->documentLayout()->blockWithMarkerAt(point);
        if (marker.isValid() && marker.blockFormat().hasProperty(task_start_property)) {
            click_task(marker.blockNumber());
            event->accept();
            return;
        }
        const int position = position_at(event->position().toPoint());
        if (position >= 0)
            pressed_link_ = link_at(position);
    }
    QTextBrowser::mousePressEvent(event);
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event)
{
    const auto pressed = std::exchange(pressed_link_, std::nullopt);
    const int position = position_at(event->position().toPoint());
    const bool selecting = textCursor().hasSelection();
    QTextBrowser::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed || position < 0 || selecting)
        return;
    if (link_at(position) == pressed && link_hook_)
        link_hook_(*pressed);
}

QMimeData* MarkdownView::createMimeDataFromSelection() const
{
    const QTextCursor selection = textCursor();
    QString text = selection.selectedText();
    // selectedText() holds one replacement character per object, in order.
    int object = 0;
    std::vector<QString> fallbacks;
    for (QTextBlock block = document()->findBlock(selection.selectionStart());
         block.isValid() && block.position() < selection.selectionEnd(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int end = fragment.position() + fragment.length();
            if (end <= selection.selectionStart() || fragment.position() >= selection.selectionEnd())
                continue;
            if (fragment.charFormat().objectType() != markdown_object_type)
                continue;
            const int index = fragment.charFormat().intProperty(object_index_property);
            const auto found = objects_.find(index);
            if (found == objects_.end())
                continue;
            const ObjectItem& item = found->second;
            for (int i = std::max(fragment.position(), selection.selectionStart());
                 i < std::min(end, selection.selectionEnd()); ++i)
                fallbacks.push_back(item.node ? item.node->fallback : item.alt);
        }
    }
    QString copied;
    for (const QChar c : text) {
        if (c == QChar::ObjectReplacementCharacter && object < static_cast<int>(fallbacks.size()))
            copied += fallbacks[static_cast<std::size_t>(object++)];
        else if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            copied += QLatin1Char('\n');
        else
            copied += c;
    }
    auto* data = new QMimeData;
    data->setText(copied);
    return data;
}

void MarkdownView::paintEvent(QPaintEvent* event)
{
    {
        // The new width's layout asks for a repaint of what it moved; a
        // paint of the whole view draws all of it now.
        const kit::RepaintsHeld held(*viewport(), kit::paints_whole(*viewport(), *event));
        settle_width();
    }
    {
        QPainter painter(viewport());
        paint_decorations(painter);
    }
    QTextBrowser::paintEvent(event);
    QPainter painter(viewport());
    paint_table_rules(painter);
}

namespace {

// The edges of a table's cells in document coordinates: a cell's box
// reaches its padding beyond its blocks.
struct CellEdges {
    qreal left = 0;
    qreal right = 0;
    qreal top = 0;
    qreal bottom = 0;
};

CellEdges cell_edges(QAbstractTextDocumentLayout* layout, const QTextTableCell& cell, qreal padding)
{
    const QRectF first = layout->blockBoundingRect(cell.firstCursorPosition().block());
    const QRectF last = layout->blockBoundingRect(cell.lastCursorPosition().block());
    return {first.left() - padding, first.right() + padding, first.top() - padding, last.bottom() + padding};
}

} // namespace

// Each rule is one rule's width wide and stands just before the edge of
// the cells it follows, inside the last column's and row's, where the text
// layout's collapsed rules stand. Only the rows in sight are looked up.
void MarkdownView::paint_table_rules(QPainter& painter)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const qreal top = offset.y();
    const qreal bottom = top + viewport()->height();
    constexpr qreal rule = table_metrics::border_width;
    for (QTextFrame* frame : document()->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || !table->format().hasProperty(table_rules_property) || table->rows() == 0)
            continue;
        const QTextTableFormat format = table->format();
        const qreal padding = format.cellPadding();
        const int rows = table->rows();
        const int columns = table->columns();
        const auto row_top = [&](int row) { return cell_edges(layout, table->cellAt(row, 0), padding).top; };
        // The table's box holds its margins around its rows.
        const qreal rows_end =
            row_top(0) - format.topMargin() + layout->frameBoundingRect(table).height() - format.bottomMargin();
        const auto row_bottom = [&](int row) { return row + 1 < rows ? row_top(row + 1) : rows_end; };
        if (row_top(0) - rule > bottom || rows_end < top)
            continue;
        int first = 0; // the first row that reaches into sight
        for (int count = rows; count > 0;) {
            const int half = count / 2;
            if (row_bottom(first + half) < top) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        std::vector<qreal> lefts;
        for (int column = 0; column < columns; ++column)
            lefts.push_back(cell_edges(layout, table->cellAt(0, column), padding).left);
        lefts.push_back(cell_edges(layout, table->cellAt(0, columns - 1), padding).right);
        const QColor colour = format.property(table_rules_property).value<QColor>();
        const auto fill = [&](qreal x, qreal y, qreal width, qreal height) {
            painter.fillRect(QRectF(x, y, width, height).translated(-offset), colour);
        };
        const qreal width = lefts.back() - lefts.front() + rule;
        if (first == 0)
            fill(lefts.front() - rule, row_top(0) - rule, width, rule);
        for (int row = first; row < rows; ++row) {
            const qreal row_start = row_top(row);
            if (row_start - rule > bottom)
                break;
            const qreal row_end = row_bottom(row);
            fill(lefts.front() - rule, row_end - rule, width, rule);
            for (const qreal left : lefts)
                fill(left - rule, row_start - rule, rule, row_end - row_start + rule);
        }
    }
}

// What the text layout cannot draw: the rounded boxes behind the visible
// code blocks, padded around their text, and the bars of block quotes.
void MarkdownView::paint_decorations(QPainter& painter)
{
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const qreal bottom = offset.y() + viewport()->height();
    const int first = layout->hitTest(QPointF(0, offset.y()), Qt::FuzzyHit);
    const QTextFrameFormat root = document()->rootFrame()->frameFormat();
    const qreal right = document()->textWidth() - root.rightMargin();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (QTextBlock block = document()->findBlock(std::max(first, 0)); block.isValid(); block = block.next()) {
        const QTextLayout* lines = block.layout();
        if (!lines || lines->lineCount() == 0)
            continue;
        const QRectF text = lines->boundingRect().translated(lines->position());
        if (text.top() > bottom)
            break;
        const QTextBlockFormat format = block.blockFormat();
        if (format.hasProperty(quote_bars_property)) {
            painter.setBrush(style_.border);
            // A bar that goes on in the next block reaches down to its text.
            const QTextBlock next = block.next();
            const QList<QVariant> next_bars =
                next.isValid() ? next.blockFormat().property(quote_bars_property).toList() : QList<QVariant>();
            for (const QVariant& bar : format.property(quote_bars_property).toList()) {
                qreal end = text.bottom();
                if (next_bars.contains(bar) && next.layout() && next.layout()->lineCount() > 0)
                    end = next.layout()->boundingRect().translated(next.layout()->position()).top();
                painter.drawRect(
                    QRectF(root.leftMargin() + bar.toReal() + 2, text.top(), 3, end - text.top()).translated(-offset));
            }
        }
        if (!format.hasProperty(code_block_property))
            continue;
        const qreal left = root.leftMargin() + format.doubleProperty(code_block_property);
        const QRectF box(left, text.top() - style_.code_block_padding_y, right - left,
            text.height() + 2 * style_.code_block_padding_y);
        painter.setBrush(style_.code_background);
        painter.drawRoundedRect(box.translated(-offset), 6, 6);
    }
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event)
{
    QTextBrowser::mouseMoveEvent(event);
    const QPointF point = event->position() + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QTextBlock marker = document()->documentLayout()->blockWithMarkerAt(point);
    const int position = position_at(event->position().toPoint());
    const bool clickable = (marker.isValid() && marker.blockFormat().hasProperty(task_start_property))
        || (position >= 0 && link_at(position));
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace scrivlet::preview

#include "markdown_view.moc"
