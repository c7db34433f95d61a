#include "src/preview/markdown/markdown_preview_pane.h"

#include "src/document/text_document.h"
#include "src/kit/first_paint.h"
#include "src/kit/notification_stack.h"
#include "src/kit/theme_registry.h"
#include "src/preview/images/doc_image_cache.h"
#include "src/preview/markdown/markdown_view.h"
#include "src/preview/markdown/mermaid_prerender.h"
#include "src/preview/markdown/preview_links.h"
#include "src/preview/markdown/preview_nodes.h"
#include "src/preview/markdown/preview_style.h"
#include "src/preview/mermaid/mermaid_cache_key.h"

#include <QLabel>
#include <QStackedLayout>

namespace scrivlet::preview {
namespace {

std::optional<std::filesystem::path> folder_of(const DocumentView& view)
{
    const auto& path = view.file().path;
    if (!path || !path->has_parent_path())
        return std::nullopt;
    return path->parent_path();
}

bool dark_theme()
{
    return kit::ThemeRegistry::instance().appearance() == kit::Appearance::Dark;
}

} // namespace

MarkdownPreviewPane::MarkdownPreviewPane(TextDocument& view, QWidget* parent)
    : QWidget(parent),
      view_(&view),
      stack_(new QStackedLayout(this)),
      placeholder_(new QLabel(QStringLiteral("输入 Markdown 后在此预览"), this)),
      markdown_(new MarkdownView(this)),
      image_cache_(new DocImageCache(folder_of(view), this)),
      taken_text_(view.preview_text()),
      jumps_taken_(view.last_outline_jump().count)
{
    setObjectName(QStringLiteral("markdown-preview"));
    placeholder_->setObjectName(QStringLiteral("preview-empty"));
    placeholder_->setAlignment(Qt::AlignCenter);
    markdown_->setObjectName(QStringLiteral("preview-scroll"));
    markdown_->set_image_cache(image_cache_);
    stack_->addWidget(placeholder_);
    stack_->addWidget(markdown_);

    // A new document folder empties the cache: images are asked for again
    // (one missing before may be there now) without waiting for an edit.
    connect(image_cache_, &kit::Entity::render_requested, markdown_, &MarkdownView::remeasure);
    // Everything the document hands over (the text of a pause, a heading
    // jumped to) is its state, taken at its render request.
    connect(&view, &kit::Entity::render_requested, this, &MarkdownPreviewPane::render);
    connect(markdown_, &MarkdownView::parsed, this, &MarkdownPreviewPane::prerender);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, [this] {
        render();
        prerender();
    });
    render();
    // Built when first shown: a document in edit mode never pays for it.
    pending_text_ = true;
}

MarkdownPreviewPane::~MarkdownPreviewPane() = default;

bool MarkdownPreviewPane::shows_placeholder() const
{
    return stack_->currentWidget() == placeholder_;
}

void MarkdownPreviewPane::take_document_state()
{
    if (!taken_text_.same_version(view_->preview_text())) {
        taken_text_ = view_->preview_text();
        if (isVisible())
            show_text(taken_text_);
        else
            pending_text_ = true;
    }
    const TextDocument::OutlineJump& jump = view_->last_outline_jump();
    if (jump.count != jumps_taken_) {
        jumps_taken_ = jump.count;
        reveal_source_range(jump.start, jump.end);
    }
}

void MarkdownPreviewPane::show_text(TextSnapshot text)
{
    pending_text_ = false;
    text_revision_ = view_->revision();
    markdown_->set_text(std::move(text));
}

void MarkdownPreviewPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // At start-up the window paints before the preview is built.
    kit::after_first_paint(this, [this] {
        if (pending_text_ && view_ && isVisible())
            show_text(view_->text_snapshot());
    });
}

void MarkdownPreviewPane::reveal_source_range(std::uint64_t start, std::uint64_t end)
{
    if (const auto range = markdown_->map_source_range(start, end))
        markdown_->set_range_highlight(*range);
}

void MarkdownPreviewPane::render()
{
    if (!view_)
        return;
    image_cache_->set_base_dir(folder_of(*view_));
    configure();
    const QColor muted = kit::ThemeRegistry::instance().colour("muted.foreground");
    const QColor background = kit::ThemeRegistry::instance().colour("background");
    const QString sheet =
        QStringLiteral("background: %1; color: %2; font-size: 14px;").arg(background.name(), muted.name());
    if (placeholder_->styleSheet() != sheet)
        placeholder_->setStyleSheet(sheet);
    stack_->setCurrentWidget(view_->file().stats.chars == 0 ? static_cast<QWidget*>(placeholder_) : markdown_);
    take_document_state();
}

// The view's configuration follows the theme and the preview font size;
// the document is laid out again only when one of them changed.
void MarkdownPreviewPane::configure()
{
    const kit::ThemeRegistry& theme = kit::ThemeRegistry::instance();
    const bool dark = dark_theme();
    const float font_size = view_->look().preview_font_size;
    MarkdownStyle style;
    style.text = theme.colour("foreground");
    style.muted = theme.colour("muted.foreground");
    style.primary = theme.colour("primary.background");
    style.selection = theme.colour("selection.background");
    style.code_background = preview_code_background(dark, theme.colour("muted.background"));
    style.border = theme.colour("border");
    style.background = theme.colour("background");
    style.font_size = font_size;
    style.line_height = 1.75;
    style.spacing = 1.0;
    style.dark = dark;
    style.heading_style = preview_heading_style;

    const int scale = mermaid_scale_for(markdown_->devicePixelRatioF());
    // Formula pictures are drawn at the screen's own density.
    QString signature = QString::number(font_size) + (dark ? QStringLiteral("d") : QStringLiteral("l"))
        + QString::number(scale) + QString::number(markdown_->devicePixelRatioF());
    for (const QColor& colour : {style.text, style.muted, style.primary, style.selection, style.code_background,
             style.border, style.background})
        signature += colour.name(QColor::HexArgb);
    if (signature == configured_for_)
        return;
    configured_for_ = signature;

    markdown_->set_style(style);
    markdown_->set_code_highlighter(preview_code_highlight(dark));
    markdown_->clear_nodes();
    const auto cache = view_->render_cache();
    markdown_->register_node(QStringLiteral("frontmatter"), map_front_matter, render_front_matter);
    QPointer<MarkdownView> markdown(markdown_);
    const FormulaInk ink{style.text, markdown_->devicePixelRatioF()};
    auto formulas = std::make_shared<MathRenderQueue>(markdown_, cache, ink, [markdown](bool new_sizes) {
        if (!markdown)
            return;
        if (new_sizes)
            markdown->remeasure();
        else
            markdown->viewport()->update();
    });
    markdown_->register_node(QStringLiteral("math_inline"), map_math_inline_node,
        [formulas](const CustomNode& node, const NodeContext& context) {
            return render_math_inline(node, context, *formulas);
        });
    markdown_->register_node(QStringLiteral("math_block"), map_math_block_node,
        [formulas, font_size](const CustomNode& node, const NodeContext&) {
            return std::optional(render_math_block(node, font_size, *formulas));
        });
    markdown_->register_node(QStringLiteral("mermaid"), map_mermaid_code_block,
        [cache, dark, scale, images = image_cache_, markdown](const CustomNode& node, const NodeContext&) {
            return std::optional(render_mermaid_block(node, dark, scale, cache, images, markdown, [markdown] {
                if (markdown)
                    markdown->remeasure();
            }));
        });
    // The hooks hold the document weakly: a closed document ignores clicks.
    markdown_->set_link_hook([this](const QString& target) { on_link(target); });
    markdown_->set_task_hook(
        [this](std::uint64_t start, std::uint64_t end, bool checked) { on_task(start, end, checked); });
    markdown_->rebuild();
}

// The diagrams come from the view's own parse, off the UI thread; only the
// cache look-ups and the render starts happen here.
void MarkdownPreviewPane::prerender()
{
    if (!view_ || pending_text_)
        return;
    QPointer<MarkdownView> markdown(markdown_);
    prerender_mermaid_sources(
        markdown_->mermaid_sources(), dark_theme(), view_->render_cache(), markdown_,
        [markdown] {
            if (markdown)
                markdown->remeasure();
        },
        mermaid_scale_for(markdown_->devicePixelRatioF()));
}

void MarkdownPreviewPane::on_link(const QString& target)
{
    if (!view_)
        return;
    follow_markdown_link(*view_, target, window(), [this](std::uint64_t start, std::uint64_t end) {
        // A followed anchor puts its heading at the top, where reading goes on.
        if (const auto range = markdown_->map_source_range(start, end)) {
            markdown_->set_range_highlight(*range);
            markdown_->scroll_block_to_top(range->first);
        }
    });
}

void MarkdownPreviewPane::on_task(std::uint64_t start, std::uint64_t end, bool checked)
{
    if (!view_)
        return;
    // The click's range belongs to the text the view shows; once the editor
    // moved on, it may point at other bytes.
    if (text_revision_ != view_->revision()) {
        kit::notify_user(window(), kit::NotificationKind::Warning, QStringLiteral("预览尚未更新，请稍后再试"));
        return;
    }
    toggle_task_checkbox(*view_, start, end, checked);
}

} // namespace scrivlet::preview
