/*
 * Lays out a toolbar above the viewport and connects both to one ImageView. Button clicks go
 * straight to the view's handlers; the view then asks for a render, which refreshes the status
 * text and repaints the viewport. The widget keeps no zoom or pan state of its own. Theme changes
 * take a separate path that rebuilds the style sheet.
 */
#include "src/document/image/image_view_widget.h"

#include "src/document/image/image_view.h"
#include "src/document/image/image_viewport.h"
#include "src/kit/theme_registry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace scrivlet::image {
namespace {

using kit::theme_colour;

constexpr int toolbar_height = 32;
constexpr int toolbar_padding = 8;
constexpr int toolbar_gap = 4;
// Multiplied with the theme colour's own alpha, not put in its place.
constexpr double toolbar_line_alpha = 0.6;

// Style sheets read eight hex digits as #AARRGGBB, so this form keeps the alpha that a plain
// #RRGGBB name would lose.
QString css_colour(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

// A small borderless button with a text label.
QPushButton* ghost_button(QWidget* parent, const QString& id, const QString& label)
{
    auto* button = new QPushButton(label, parent);
    button->setObjectName(id);
    button->setFlat(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// The label takes toolbar_ as its parent, so the class must declare toolbar_ before status_:
// members are initialised in declaration order, whatever the order written here. Child widgets are
// deleted by their Qt parents.
ImageViewWidget::ImageViewWidget(ImageView& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      toolbar_(new QWidget(this)),
      status_(new QLabel(toolbar_)),
      viewport_(new ImageViewport(view, this))
{
    // The object names set here and below are the selectors used in apply_theme; changing one
    // without the other silently drops its styling.
    setObjectName(QStringLiteral("image-view"));
    // A QWidget subclass does not paint a style sheet background by itself unless this attribute
    // is set.
    setAttribute(Qt::WA_StyledBackground);
    toolbar_->setObjectName(QStringLiteral("image-toolbar"));
    toolbar_->setAttribute(Qt::WA_StyledBackground);
    toolbar_->setFixedHeight(toolbar_height);
    status_->setObjectName(QStringLiteral("image-status"));

    auto* row = new QHBoxLayout(toolbar_);
    row->setContentsMargins(toolbar_padding, 0, toolbar_padding, 0);
    row->setSpacing(toolbar_gap);
    // One row for each button, in order from left to right; a new action needs only a row here and
    // a handler in ImageView without arguments.
    const struct {
        const char* id;
        QString label;
        void (ImageView::*handler)();
    } buttons[] = {
        {"img-fit", QStringLiteral("适应"), &ImageView::on_fit},
        {"img-1to1", QStringLiteral("1:1"), &ImageView::on_actual_size},
        {"img-out", QStringLiteral("\u2212"), &ImageView::on_zoom_out},
        {"img-in", QStringLiteral("+"), &ImageView::on_zoom_in},
    };
    for (const auto& spec : buttons) {
        QPushButton* button = ghost_button(toolbar_, QString::fromLatin1(spec.id), spec.label);
        // The view is the receiver, so Qt drops the connection when the view is destroyed and a
        // late click can't reach it.
        connect(button, &QPushButton::clicked, &view_, spec.handler);
        row->addWidget(button);
    }
    // The stretch takes the free width and pushes the status text to the right edge.
    row->addStretch(1);
    row->addWidget(status_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(toolbar_);
    // Only the viewport has a stretch factor, so it takes all the height left by the fixed
    // toolbar.
    column->addWidget(viewport_, 1);

    connect(&view_, &kit::Entity::render_requested, this, &ImageViewWidget::render);
    // The document may go before its body is deleted; hidden, the widget
    // neither paints nor takes input from the gone view.
    connect(&view_, &QObject::destroyed, this, &QWidget::hide);
    connect(&kit::ThemeRegistry::instance(), &kit::ThemeRegistry::changed, this, &ImageViewWidget::apply_theme);
    // The signals report later changes only, so the first style and status text are set by hand.
    apply_theme();
    render();
}

// Runs on every notification from the view, including each move of a drag, so it only sets the
// text and schedules a repaint; update() lets Qt merge several requests into one.
void ImageViewWidget::render()
{
    status_->setText(QString::fromStdString(view_.status_text()));
    viewport_->update();
}

void ImageViewWidget::apply_theme()
{
    QColor line = theme_colour("border");
    // An opaque border colour ends up at alpha 0.6, and one at 0.5 ends up at 0.3.
    line.setAlphaF(static_cast<float>(line.alphaF() * toolbar_line_alpha));
    // The colours fill %1 to %5 in the order of the arguments: background, toolbar line, status
    // text, button text and button hover. A new placeholder needs its argument at the matching
    // position.
    setStyleSheet(
        QStringLiteral("#image-view { background: %1; }"
                       "#image-toolbar { border-bottom: 1px solid %2; }"
                       "#image-status { font-size: 11px; color: %3; }"
                       "#image-toolbar QPushButton { border: none; padding: 2px 6px; color: %4; }"
                       "#image-toolbar QPushButton:hover { background: %5; }")
            .arg(css_colour(theme_colour("background")), css_colour(line), css_colour(theme_colour("muted.foreground")),
                css_colour(theme_colour("foreground")), css_colour(theme_colour("accent.background"))));
    // The viewport is repainted explicitly so that a theme change also reaches what it draws
    // itself.
    viewport_->update();
}

} // namespace scrivlet::image
