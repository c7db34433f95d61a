#pragma once

#include "src/markup/markdown/markdown_blocks.h"
#include "src/preview/markdown/markdown_nodes.h"
#include "src/preview/markdown/region_heights.h"

#include "src/kit/executor.h"
#include "src/util/text_snapshot.h"

#include <QTextBrowser>

class QTextFrame;

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct cmark_node;

namespace scrivlet::markdown {
class MarkdownTree;
struct MarkdownModel;
struct MarkdownBlock;
struct MarkdownLoans;
struct MarkdownRun;
} // namespace scrivlet::markdown

namespace scrivlet::preview {

// The text style of a heading level; unset fields keep the view's defaults.
struct HeadingStyle {
    std::optional<qreal> size;
    std::optional<int> weight;
    std::optional<qreal> bottom_margin;
};

// How the view dresses the Markdown: six colour slots, code boxes, spacing.
struct MarkdownStyle {
    QColor text = QColor(0x33, 0x33, 0x33);
    QColor muted = QColor(0x73, 0x73, 0x73);
    QColor primary = QColor(0x25, 0x63, 0xEB);
    QColor selection = QColor(0xBF, 0xDB, 0xFE);
    QColor code_background = QColor(0xF5, 0xF5, 0xF5);
    QColor border = QColor(0xDD, 0xDD, 0xDD);
    QColor background = Qt::white;
    qreal font_size = 15;
    qreal line_height = 1.75;
    qreal spacing = 0.75; // paragraph gap in ems
    qreal code_block_padding_x = 16;
    qreal code_block_padding_y = 14;
    qreal inline_code_size = 12.5;
    qreal column_width = 760; // the reading column, centred
    qreal column_padding_x = 24;
    qreal column_padding_y = 32;
    bool dark = false;
    std::function<HeadingStyle(std::uint8_t level)> heading_style;
};

// A source byte range and the document range it was rendered to.
struct SourceSpan {
    std::uint64_t source_start = 0;
    std::uint64_t source_end = 0;
    int doc_start = 0;
    int doc_end = 0;
};

class NodeObjectHandler;

// Read-only Markdown view: the text parsed by cmark-gfm (tables,
// strikethrough, autolinks, task lists, footnotes, "$" math, front matter)
// and laid out as a QTextDocument. Named custom nodes stand in for chosen
// nodes; links and task checkboxes call hooks instead of acting.
//
// Parsing runs on the background pool into an immutable block model. The
// UI thread compares it with the shown one block by block and lays out only
// the top-level blocks within a screen of the visible area, a slice of work
// per turn of the event loop; every other run of blocks is one empty block
// of their estimated (or last measured) height. A block too large to lay
// out in one slice is cut short with a visible note. The widths a container
// passes through in one turn are laid out as one, the last; a view hidden
// in a shown window lays out nothing until it is shown.
class MarkdownView : public QTextBrowser {
    Q_OBJECT

public:
    // Deeper block or inline nesting is shown as plain text.
    static constexpr int max_nesting = 32;
    // Characters one top-level block may fill before it is cut short.
    static constexpr int max_block_characters = 40'000;
    // Inlines (formulas, links, emphasis, code, text runs) one top-level
    // block may lay out before it is cut short: each costs the layout a
    // format run or an object, so a paragraph of tens of thousands of
    // formulas held the window for seconds within its characters.
    static constexpr int max_block_inlines = 1'000;
    // Rows one table may show; the rest is left out with the same note.
    static constexpr int max_table_rows = markdown::max_table_rows;
    // Cells one table may show, in whole rows: the text layout places each
    // cell of a table at every new width, some tens of microseconds apiece.
    static constexpr int max_table_cells = 1'000;
    // The note that ends a block cut short.
    static QString truncation_note();

    explicit MarkdownView(QWidget* parent = nullptr);
    ~MarkdownView() override;

    // Configuration; each change takes effect at the next build.
    void set_style(MarkdownStyle style);
    const MarkdownStyle& style() const { return style_; }
    void set_code_highlighter(CodeHighlighter highlighter) { highlighter_ = std::move(highlighter); }
    // Adds the mapper at the end of the list and stores the renderer under
    // `name`, replacing one of the same name.
    void register_node(const QString& name, NodeMapper mapper, NodeRenderer renderer);
    void clear_nodes();
    void set_link_hook(std::function<void(const QString& target)> hook) { link_hook_ = std::move(hook); }
    void set_task_hook(std::function<void(std::uint64_t start, std::uint64_t end, bool checked)> hook)
    {
        task_hook_ = std::move(hook);
    }
    void set_image_cache(ImageCache* cache) { image_cache_ = cache; }
    // Tables take the text layout's own collapsed rules instead of those the
    // view draws, which look the same; for tests that compare the two.
    void set_layout_table_rules(bool on) { layout_table_rules_ = on; }

    // Replaces the text; an equal text costs one comparison, which skips
    // the chunks both texts share. The text is put in one piece and parsed
    // in the background; blocks that did not change keep their layout.
    void set_text(std::string text);
    void set_text(TextSnapshot text);
    const TextSnapshot& text() const { return text_; }
    // The Mermaid sources of the newest parsed text; `parsed` is emitted
    // when they were found again.
    const std::vector<std::string>& mermaid_sources() const { return mermaid_sources_; }
    // The shown blocks belong to the current text and everything in sight
    // is laid out; `caught_up` is emitted when this becomes true.
    bool is_current() const;
    // Lays the shown blocks out again from the current configuration.
    void rebuild();
    // Lays every block out again, so that nodes whose drawing changed size
    // (a diagram that finished) take their new room.
    void remeasure();

    // The rendered range of a source byte range: both ends must lie on
    // character boundaries inside rendered text of the current text. Blocks
    // out of sight are laid out for it.
    std::optional<std::pair<int, int>> map_source_range(std::uint64_t start, std::uint64_t end);
    // Marks a rendered range and scrolls it into view.
    void set_range_highlight(std::pair<int, int> range);
    // Scrolls so that the block holding `doc_position` starts at the top, as
    // far as the end of the document allows.
    void scroll_block_to_top(int doc_position);
    std::optional<std::pair<int, int>> range_highlight() const { return highlight_; }
    // The spans of the laid-out blocks, in document order.
    std::vector<SourceSpan> source_spans() const;
    // How many partial sums of the blocks' heights the layout has read so
    // far: what placing the laid-out blocks among the others costs.
    std::uint64_t height_sums_read() const { return heights_.sums_read(); }

    // Task markers by document position of their list item block; for tests
    // and for the click handling.
    struct TaskMarker {
        std::uint64_t source_start = 0;
        std::uint64_t source_end = 0;
        bool checked = false;
    };
    std::optional<TaskMarker> task_marker_at_block(int block_number) const;
    void click_task(int block_number);
    // The link target stored at a document position.
    std::optional<QString> link_at(int position) const;

signals:
    void caught_up();
    void parsed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Copies custom nodes and images as their fallback texts.
    QMimeData* createMimeDataFromSelection() const override;

private:
    friend class MarkdownBuilder;
    friend class NodeObjectHandler;

    struct Registration {
        QString name;
        NodeMapper mapper;
    };
    // One object character of the document: a custom node or an image.
    struct ObjectItem {
        std::optional<CustomNode> node;
        std::optional<ImageResource> image;
        QString alt;
        NodeContext context;
        bool block = false;
        std::optional<NodeElement> element; // as last built
        std::uint64_t built_in = 0; // the view's `drawings_` then
        qreal measured_width = -1;
        QSizeF measured;
    };

    // One top-level block as shown (its source is the block of the same
    // index). Offsets of a laid-out block's spans are relative to its source
    // start and to its segment's first position.
    struct Region {
        qreal height = 0;
        std::vector<SourceSpan> spans;
        std::vector<int> objects;
        bool uncoloured_code = false;
    };
    // A stretch of the document: one laid-out region, or a run of regions
    // shown as one empty block of their summed height.
    struct Segment {
        std::size_t first = 0;
        std::size_t end = 0;
        bool built = false;
        int length = 0; // characters of the document
    };
    struct Item {
        std::size_t first = 0;
        std::size_t end = 0;
        bool built = false;
    };

    // A parse's model, with the regions of its blocks when the view showed
    // none before.
    struct Parsed;

    void start_parse();
    void apply_model(markdown::MarkdownModel model, std::vector<Region> regions,
        std::vector<std::shared_ptr<markdown::MarkdownRun>> runs);
    void replace_regions(std::size_t first, std::size_t old_end, std::size_t new_end);
    // The regions' heights, as `heights_` sums them.
    void sync_heights();
    void replace_segments(std::size_t first, std::size_t last, const std::vector<Item>& items);
    void release_region(Region& region);
    int segment_start(std::size_t segment) const;
    std::size_t segment_of_region(std::size_t region) const;
    std::optional<std::size_t> segment_at(int position, int* segment_start = nullptr) const;
    qreal region_top(std::size_t region) const;
    std::optional<std::size_t> region_at_y(qreal y) const;
    void build_region(std::size_t region);
    // The block's node, parsed again with its neighbours when no kept run
    // holds it; none for the front matter.
    struct BlockNode {
        cmark_node* node = nullptr;
        const markdown::MarkdownTree* tree = nullptr;
        bool cut = false; // only the start of the block was parsed
    };
    BlockNode node_of(std::size_t region);
    qreal estimate_height(const markdown::MarkdownBlock& block) const;
    void schedule_fill();
    void fill_slice();
    void evict_far_regions(qreal top, qreal bottom);
    // Turns built segment `k` back into a placeholder of its height, merged
    // with placeholders beside it; the index of the merged segment.
    std::size_t fold_segment(std::size_t k);
    // Lays out again the regions whose code waited for its language.
    void recolour_code();
    bool model_is_current() const;
    bool code_waits_for_colour() const;

    // Lays the document out for the view's width when a new one waits.
    void settle_width();
    void fit_tables(QTextFrame& frame);
    void paint_decorations(QPainter& painter);
    // Draws the rules of the tables in sight, over their cells.
    void paint_table_rules(QPainter& painter);
    void place_column(QTextDocument* document);
    QTextDocument* new_document();
    int position_at(const QPoint& viewport_point) const;
    void reveal(int doc_start, int doc_end);
    std::optional<NodeElement> element_for(ObjectItem& item);
    int add_object(ObjectItem item);

    MarkdownStyle style_;
    CodeHighlighter highlighter_;
    std::vector<Registration> mappers_;
    std::map<QString, NodeRenderer> renderers_;
    std::function<void(const QString&)> link_hook_;
    std::function<void(std::uint64_t, std::uint64_t, bool)> task_hook_;
    ImageCache* image_cache_ = nullptr;

    TextSnapshot text_;
    TextSnapshot model_source_; // the text the regions belong to
    std::shared_ptr<const std::string> model_text_; // that text in one piece
    // The blocks of that text, shared with the parse that reads them.
    std::shared_ptr<const std::vector<markdown::MarkdownBlock>> blocks_ =
        std::make_shared<const std::vector<markdown::MarkdownBlock>>();
    std::shared_ptr<const markdown::MarkdownLoans> loans_;
    std::vector<std::string> mermaid_sources_;
    std::vector<std::shared_ptr<markdown::MarkdownRun>> runs_; // blocks parsed again lately, newest first
    std::vector<Region> regions_;
    RegionHeights heights_;
    std::vector<Segment> segments_;
    std::map<int, ObjectItem> objects_;
    // Counts the calls of `remeasure`: an object's element built before the
    // last one is built again at its next layout.
    std::uint64_t drawings_ = 0;
    int next_object_ = 0;
    bool parsing_ = false;
    bool fill_scheduled_ = false;
    bool filling_needed_ = false;
    // A new width waits to be laid out; the document still has the one of
    // `laid_out_size_`.
    bool width_pending_ = false;
    QSize laid_out_size_;
    kit::TaskSlot parse_slot_;
    kit::TaskSlot give_back_slot_;
    std::optional<std::pair<int, int>> highlight_;
    std::unique_ptr<NodeObjectHandler> object_handler_;
    std::optional<QString> pressed_link_;
    bool layout_table_rules_ = false;
};

} // namespace scrivlet::preview
