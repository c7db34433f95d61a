/*
 * Shows Markdown as a QTextDocument and keeps tables that tie the document back to its source.
 * set_text either lays out only the part from the edit on or builds a whole new document; both
 * ways MarkdownBuilder does the layout and fills the tables. Custom nodes and images are object
 * characters whose format carries an index into objects_; NodeObjectHandler measures them first
 * and later paints the element it stored. Clicks on task markers and links go out through hooks.
 * Code boxes and quote bars are painted before the base class draws the text over them.
 */
#include "src/kit/markdown/markdown_view.h"

#include "src/kit/markdown/markdown_builder.h"
#include "src/kit/markdown/markdown_tree.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>

namespace scrivlet::kit {

// Sizes and paints the view's object characters from its object table.
class NodeObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit NodeObjectHandler(MarkdownView& view) : view_(view) {}

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override
    {
        auto* item = item_for(format);
        if (!item)
            return {};
        // Made anew at each measurement, so an image or renderer that has turned up in the
        // meantime is used; drawObject takes the stored one.
        item->element = view_.element_for(*item);
        if (!item->element)
            return {};
        const QSizeF size = item->element->measure(available_width());
        // Only the part above the baseline counts as the object's height;
        // the rest is painted below the baseline, into the line's descent.
        if (!item->block && item->element->baseline)
            return {size.width(), std::min(size.height(), *item->element->baseline)};
        return size;
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override
    {
        auto* item = item_for(format);
        if (!item || !item->element)
            return;
        const QSizeF size = item->element->measure(available_width());
        QRectF target(rect.topLeft(), size);
        // The rect has only the height that intrinsicSize gave, so the element is placed by its
        // baseline. With height 40 and baseline 30, a rect that ends at 100 puts the top at 70 and
        // the last 10 below the baseline.
        if (!item->block && item->element->baseline)
            target.moveTop(rect.bottom() - *item->element->baseline);
        item->element->paint(*painter, target);
    }

private:
    MarkdownView::ObjectItem* item_for(const QTextFormat& format)
    {
        const int index = format.intProperty(object_index_property);
        if (index < 0 || static_cast<std::size_t>(index) >= view_.objects_.size())
            return nullptr;
        return &view_.objects_[static_cast<std::size_t>(index)];
    }

    qreal available_width() const
    {
        const QTextFrameFormat root = view_.document()->rootFrame()->frameFormat();
        // textWidth() is -1 until a width is set, hence the lower bound of 1.
        return std::max<qreal>(1, view_.document()->textWidth() - root.leftMargin() - root.rightMargin());
    }

    MarkdownView& view_;
};

MarkdownView::MarkdownView(QWidget* parent)
    : QTextBrowser(parent), object_handler_(std::make_unique<NodeObjectHandler>(*this))
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDocument(new_document());
    setMouseTracking(true);
}

// The document is a child object, which the QObject base deletes after the members, the handler
// among them, are gone.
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
    // Mappers keep the order they were added in, while renderers go by name: the same name twice
    // leaves two mappers and the later renderer.
    mappers_.push_back({name, std::move(mapper)});
    renderers_[name] = std::move(renderer);
}

void MarkdownView::clear_nodes()
{
    // Nodes still in objects_ find no renderer after this and get an empty size when next
    // measured.
    mappers_.clear();
    renderers_.clear();
}

void MarkdownView::set_text(std::string text)
{
    if (text == text_)
        return;
    std::string previous = std::exchange(text_, std::move(text));
    if (!update_in_place(previous))
        rebuild();
}

// Keeps the laid-out blocks that the new text leaves exactly as they were
// and lays out only the rest, so that typing in a long document costs the
// part after the edit. Link reference definitions can change any earlier
// block, so an edit near one rebuilds everything.
bool MarkdownView::update_in_place(const std::string& previous)
{
    if (blocks_.empty())
        return false;
    std::size_t common = 0;
    const std::size_t shorter = std::min(previous.size(), text_.size());
    while (common < shorter && previous[common] == text_[common])
        ++common;
    auto defines_references = [common](std::string_view text) { return text.substr(common).find("]:") != std::string_view::npos; };
    if (defines_references(previous) || defines_references(text_))
        return false;

    // The whole text is still parsed; what is saved is the layout of the kept blocks.
    const MarkdownTree tree = MarkdownTree::parse(text_);
    const auto ranges = MarkdownBuilder::top_level_ranges(tree);
    // A block must end strictly before the first difference, since a change right at its end may
    // extend it. From "a\n\nb\n\nc" to "a\n\nb\n\ncd" common is 7: the blocks ending at 1 and 4
    // are kept, and the third is laid out again.
    std::size_t kept = 0;
    // The last old block is never kept: text after it may belong to it.
    while (kept + 1 < blocks_.size() && kept < ranges.size() && ranges[kept].first == blocks_[kept].source_start
           && ranges[kept].second == blocks_[kept].source_end && ranges[kept].second < common)
        ++kept;
    // The document and its tables are still untouched here, so set_text can fall back to rebuild.
    if (kept == 0)
        return false;

    // The first block to go. It remembers the document position and the table sizes from where its
    // layout began, and everything is cut back to those.
    const TopLevelBlock cut = blocks_[kept];
    QTextCursor cursor(document());
    cursor.setPosition(cut.doc_position);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    // Removing the text leaves one block that may still belong to a list and carry old formats;
    // the builder expects an empty, unused one.
    if (QTextList* list = cursor.currentList())
        list->remove(cursor.block());
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(QTextCharFormat());

    highlight_.reset();
    setExtraSelections({});
    // The entries are dropped only now that their characters are gone, so the indexes left in the
    // document stay in range.
    objects_.resize(cut.objects);
    spans_.resize(cut.spans);
    const int first_block = cursor.block().blockNumber();
    // Tasks are keyed by block number, and the emptied block is the first to be filled anew.
    std::erase_if(tasks_, [first_block](const auto& task) { return task.first >= first_block; });
    blocks_.resize(kept);
    MarkdownBuilder(*this, tree, document()).build(kept);
    return true;
}

void MarkdownView::rebuild()
{
    const int scroll = verticalScrollBar()->value();
    highlight_.reset();
    setExtraSelections({});
    objects_.clear();
    spans_.clear();
    tasks_.clear();
    blocks_.clear();
    // Built apart and then shown, so that it is laid out once, not after
    // every insertion; the view deletes the document it replaces.
    QTextDocument* next = new_document();
    place_column(next);
    const MarkdownTree tree = MarkdownTree::parse(text_);
    MarkdownBuilder(*this, tree, next).build();
    setDocument(next);
    // The scroll bar limits the value to its range, so a shorter text cannot be scrolled past its
    // end.
    verticalScrollBar()->setValue(scroll);
}

void MarkdownView::remeasure()
{
    // Marking everything dirty makes the layout ask intrinsicSize again, and through it
    // element_for, which by then may find an image loaded.
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
}

std::optional<std::pair<int, int>> MarkdownView::map_source_range(std::uint64_t start, std::uint64_t end) const
{
    auto on_boundary = [this](std::uint64_t at) {
        // A byte of the form 10xxxxxx continues a UTF-8 character: in the pair C3 A9, offset 1 is
        // refused. The end of the text has no byte to test and counts as a boundary.
        return at == text_.size() || (static_cast<unsigned char>(text_[at]) & 0xC0) != 0x80;
    };
    if (start > end || end > text_.size() || !on_boundary(start) || !on_boundary(end))
        return std::nullopt;
    const SourceSpan* first = nullptr;
    const SourceSpan* last = nullptr;
    for (const SourceSpan& span : spans_) {
        // The result is rounded out to whole spans. start has to lie inside a span, while end may
        // touch a span's end; an offset that no span covers gives none.
        if (!first && span.source_start <= start && start < span.source_end)
            first = &span;
        if (span.source_start < end && end <= span.source_end)
            last = &span;
    }
    // Spans need not follow the source order in the document, as with footnotes moved to the end;
    // a pair that runs backwards is refused.
    if (!first || !last || last->doc_end < first->doc_start)
        return std::nullopt;
    return std::pair{first->doc_start, last->doc_end};
}

void MarkdownView::set_range_highlight(std::pair<int, int> range)
{
    highlight_ = range;
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(document());
    // characterCount() includes the final paragraph separator, so the last valid position is one
    // less. The first call sets the anchor, and the second stretches the selection from it.
    selection.cursor.setPosition(std::clamp(range.first, 0, document()->characterCount() - 1));
    selection.cursor.setPosition(std::clamp(range.second, 0, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    selection.format.setBackground(style_.selection);
    setExtraSelections({selection});
    reveal(range.first, range.second);
}

void MarkdownView::scroll_block_to_top(int doc_position)
{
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
    // With the bar at 100 and a viewport 400 high, blocks from 450 to 520 end below 500 and the
    // bar moves to 120. Whole blocks are measured, not single lines.
    if (top < visible_top)
        bar->setValue(static_cast<int>(top));
    else if (bottom > visible_bottom)
        bar->setValue(static_cast<int>(bottom) - viewport()->height());
}

std::optional<MarkdownView::TaskMarker> MarkdownView::task_marker_at_block(int block_number) const
{
    const auto it = tasks_.find(block_number);
    if (it == tasks_.end())
        return std::nullopt;
    return it->second;
}

void MarkdownView::click_task(int block_number)
{
    const auto marker = task_marker_at_block(block_number);
    // The hook gets the wanted state, the opposite of the current one; the text and the marker are
    // left as they are here.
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
        return renderer->second(*item.node, item.context);
    }
    if (!item.image)
        return std::nullopt;
    const QColor muted = style_.muted;
    const QString alt = item.alt.isEmpty() ? QStringLiteral("图片") : item.alt;
    if (!image_cache_)
        return text_element(alt, muted, item.context.font_size);
    // The image may arrive after the view is gone, hence the guarded pointer. On arrival
    // everything is measured again, and that calls this function once more.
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
    // With a column of 700 and padding of 20, a viewport of 1000 gives a content width of 700 and
    // sides of 150; one of 500 gives 460 and 20.
    const qreal content = std::max<qreal>(1, std::min(style_.column_width, width - 2 * style_.column_padding_x));
    const qreal side = std::max<qreal>(0, (width - content) / 2);
    QTextFrameFormat root = document->rootFrame()->frameFormat();
    // Setting a frame format lays the document out again, so an unchanged one is left alone.
    if (qFuzzyCompare(root.leftMargin(), side) && qFuzzyCompare(root.topMargin(), style_.column_padding_y))
        return;
    root.setLeftMargin(side);
    root.setRightMargin(side);
    root.setTopMargin(style_.column_padding_y);
    root.setBottomMargin(style_.column_padding_y);
    document->rootFrame()->setFrameFormat(root);
}

void MarkdownView::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    place_column(document());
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
        // Returning before the base handler keeps a click on a marker from starting a selection;
        // pressed_link_ stays empty, so the release opens no link.
        if (marker.isValid() && tasks_.count(marker.blockNumber())) {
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
    // The position and the selection are read before the base handler runs, because it may drop
    // the selection.
    const int position = position_at(event->position().toPoint());
    const bool selecting = textCursor().hasSelection();
    QTextBrowser::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed || position < 0 || selecting)
        return;
    // Targets are compared, not positions, so the pointer may move within a link between press and
    // release.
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
            const ObjectItem& item = objects_.at(static_cast<std::size_t>(index));
            // A fragment may be selected in part or hold several characters; one fallback goes in
            // for each selected character, to stay in step with the text.
            for (int i = std::max(fragment.position(), selection.selectionStart()); i < std::min(end, selection.selectionEnd()); ++i)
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
        // The inner scope ends this painter before the base class opens its own, since a widget
        // can have only one active painter at a time.
        QPainter painter(viewport());
        paint_decorations(painter);
    }
    QTextBrowser::paintEvent(event);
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
            const QList<QVariant> next_bars = next.isValid() ? next.blockFormat().property(quote_bars_property).toList() : QList<QVariant>();
            for (const QVariant& bar : format.property(quote_bars_property).toList()) {
                qreal end = text.bottom();
                // Bars are matched by their offset: after a block with bars at 0 and 20, a next
                // block with only 0 carries the outer bar across the gap, while the inner one
                // stops at its own text.
                if (next_bars.contains(bar) && next.layout() && next.layout()->lineCount() > 0)
                    end = next.layout()->boundingRect().translated(next.layout()->position()).top();
                painter.drawRect(QRectF(root.leftMargin() + bar.toReal() + 2, text.top(), 3, end - text.top()).translated(-offset));
            }
        }
        if (!format.hasProperty(code_block_property))
            continue;
        const qreal left = root.leftMargin() + format.doubleProperty(code_block_property);
        // One box is drawn for each text block, so the lines of a code block have to share one to
        // get a single box. Text at 100 with height 60 and padding 8 gives a box from 92 to 168.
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
    const bool clickable = (marker.isValid() && tasks_.count(marker.blockNumber())) || (position >= 0 && link_at(position));
    // Set after the base handler, which may choose a cursor of its own. The tests match those of
    // mousePressEvent, so the hand appears where a press would act.
    viewport()->setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace scrivlet::kit

#include "markdown_view.moc"
