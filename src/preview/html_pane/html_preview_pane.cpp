#include "src/preview/html_pane/html_preview_pane.h"

#include "src/document/text_document.h"
#include "src/kit/canvas/canvas_view.h"
#include "src/kit/theme_registry.h"
#include "src/markup/html/html_node.h"
#include "src/preview/html_pane/html_element_builder.h"
#include "src/preview/html_pane/html_link.h"
#include "src/preview/images/doc_image_cache.h"

#include <QLabel>
#include <QScrollBar>
#include <QStackedLayout>

namespace scrivlet::preview {
namespace {

html::HslaColor to_hsla(const QColor& colour)
{
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 1;
    colour.toHsl().getHslF(&h, &s, &l, &a);
    return {std::max(h, 0.0F), s, l, a};
}

QString css_colour(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

} // namespace

html::HtmlTheme current_html_theme()
{
    const auto& registry = kit::ThemeRegistry::instance();
    return html::HtmlTheme{.text = to_hsla(registry.colour("foreground")),
        .background = to_hsla(registry.colour("background")),
        .primary = to_hsla(registry.colour("primary.background")),
        .border = to_hsla(registry.colour("border")),
        .muted_surface = to_hsla(registry.colour("muted.background")),
        .muted_text = to_hsla(registry.colour("muted.foreground")),
        .dark = registry.appearance() == kit::Appearance::Dark};
}

HtmlPreviewPane::HtmlPreviewPane(TextDocument& document, QWidget* parent)
    : QWidget(parent),
      document_(&document),
      stack_(new QStackedLayout(this)),
      placeholder_(new QLabel(QStringLiteral("输入 HTML 后在此预览"))),
      canvas_(new kit::canvas::CanvasView),
      images_(new DocImageCache(std::nullopt, this))
{
    setObjectName(QStringLiteral("html-preview"));
    placeholder_->setObjectName(QStringLiteral("html-preview-placeholder"));
    placeholder_->setAlignment(Qt::AlignCenter);
    canvas_->setObjectName(QStringLiteral("html-preview-scroll"));
    canvas_->verticalScrollBar()->setObjectName(QStringLiteral("html-preview-scrollbar"));
    canvas_->set_image_lookup([this](const QString& source) { return image_for(source); });
    stack_->addWidget(placeholder_);
    stack_->addWidget(canvas_);

    connect(&document, &kit::Entity::render_requested, this, &HtmlPreviewPane::render);
    // Images found against another folder (after a save elsewhere) are looked up again.
    connect(images_, &kit::Entity::render_requested, canvas_, &kit::canvas::CanvasView::relayout);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, [this] {
        theme_changed_ = true;
        render();
    });
    render();
}

HtmlPreviewPane::~HtmlPreviewPane() = default;

void HtmlPreviewPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    render();
}

QImage HtmlPreviewPane::image_for(const QString& source)
{
    QPointer<kit::canvas::CanvasView> canvas(canvas_);
    const auto loaded =
        images_->load(ImageResource{ImageResource::Kind::Uri, source.trimmed().toStdString()}, canvas_, [canvas] {
            if (canvas)
                canvas->relayout();
        });
    // Still loading, or not an image: the element keeps no size.
    if (!loaded || !*loaded)
        return {};
    return **loaded;
}

void HtmlPreviewPane::apply_colours()
{
    const auto& registry = kit::ThemeRegistry::instance();
    const QString background = css_colour(registry.colour("background"));
    placeholder_->setStyleSheet(QStringLiteral("background: %1; color: %2; font-size: 14px;")
                                    .arg(background, css_colour(registry.colour("muted.foreground"))));
    canvas_->viewport()->setStyleSheet(QStringLiteral("background: %1;").arg(background));
    canvas_->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: %1; border: none; }").arg(background));
}

void HtmlPreviewPane::render()
{
    if (!document_)
        return;
    const auto& file_path = document_->file().path;
    images_->set_base_dir(
        file_path && file_path->has_parent_path() ? std::optional(file_path->parent_path()) : std::nullopt);
    // A hidden pane (edit mode) builds nothing until it is shown.
    if (!isVisible())
        return;
    const auto& tree = document_->html_tree();
    const float font_size = document_->look().preview_font_size;
    if (built_ && tree == built_from_ && font_size == built_font_size_ && !theme_changed_)
        return;
    // Style sheets are costly to apply: only the first build and a new theme need them.
    if (!built_ || theme_changed_)
        apply_colours();
    built_ = true;
    theme_changed_ = false;
    built_font_size_ = font_size;
    rebuild(tree);
}

bool HtmlPreviewPane::is_current() const
{
    return document_ && built_ && !building_ && !theme_changed_ && built_from_ == document_->html_tree()
        && built_font_size_ == document_->look().preview_font_size;
}

void HtmlPreviewPane::rebuild(const std::shared_ptr<const html::HtmlDocument>& tree)
{
    // The replaced tree is freed off the UI thread.
    kit::free_in_background(std::exchange(built_from_, tree));
    if (!tree) {
        build_slot_.clear();
        building_ = false;
        stale_ = false;
        canvas_->set_root(nullptr);
        stack_->setCurrentWidget(placeholder_);
        return;
    }
    // A build under way finishes and is shown first, so that steady typing
    // still shows progress and no finished element tree is dropped on the
    // UI thread; the newest one follows it.
    if (building_) {
        stale_ = true;
        return;
    }
    start_build();
}

void HtmlPreviewPane::start_build()
{
    QPointer<TextDocument> document = document_;
    QPointer<HtmlPreviewPane> pane = this;
    LinkHandler on_link = [document, pane](const std::string& target) {
        // A closed document's links do nothing.
        if (document)
            open_preview_link(*document, target, pane ? pane->window() : nullptr);
    };
    const float base_size = built_from_->body_font_size.value_or(built_font_size_);
    // The old elements stay in view until the new ones are built.
    building_ = true;
    // Heights estimated on the worker spare the first layout of a large page
    // the estimates of all it leaves outside its band, when the view is
    // still as wide then.
    const auto width = static_cast<float>(canvas_->viewport()->width());
    build_slot_.replace(kit::run_on_tree_thread(
        this,
        [tree = built_from_, base_size, theme = current_html_theme(), on_link = std::move(on_link), width](
            std::stop_token stop) {
            auto root = render_html_document(HtmlRenderContext{*tree, base_size, theme, on_link, stop});
            if (root && !stop.stop_requested())
                kit::canvas::estimate_tree(*root, width);
            return root;
        },
        [this](std::unique_ptr<kit::canvas::Element> root) {
            building_ = false;
            canvas_->set_root(std::move(root));
            stack_->setCurrentWidget(canvas_);
            if (std::exchange(stale_, false)) {
                start_build();
                return;
            }
            // Each build's trees are made and freed on the pool, and leave
            // their pages with its threads' heaps.
            kit::give_back_free_memory_after_pause(give_back_slot_, this);
        }));
}

} // namespace scrivlet::preview
