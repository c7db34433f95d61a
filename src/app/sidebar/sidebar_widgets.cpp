/*
 * Builds the labels and empty-state boxes that side-bar views share. empty_state() makes its text
 * line through styled_label(). Colours are fixed when a widget is built, so after a theme change
 * the caller has to build it again or set a new style sheet.
 */
#include "src/app/sidebar/sidebar_widgets.h"

#include "src/app/sidebar/chrome.h"
#include "src/app/sidebar/file_icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace scrivlet::sidebar {

QLabel* styled_label(const QString& text, int pixel_size, int weight, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixel_size);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css_colour(colour)));
    return label;
}

QWidget* empty_state(const QString& id, const QString& icon_path, const QString& text, QWidget* parent)
{
    // Both labels are children of the box, so deleting the box removes the whole empty state.
    auto* box = new QWidget(parent);
    box->setObjectName(id);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 32, 0, 32);
    stack->setSpacing(12);
    const QColor muted = theme_colour("muted.foreground");
    auto* picture = new QLabel(box);
    picture->setObjectName(id + QStringLiteral("-icon"));
    // The label itself holds only the rendered pixmap; the property keeps the asset path readable
    // from the widget.
    picture->setProperty("icon-path", icon_path);
    picture->setPixmap(asset_pixmap(icon_path, 48, with_alpha(muted, 0.5)));
    picture->setAlignment(Qt::AlignCenter);
    stack->addWidget(picture);
    QLabel* label = styled_label(text, 14, QFont::Normal, muted, box);
    label->setObjectName(id + QStringLiteral("-text"));
    label->setAlignment(Qt::AlignCenter);
    stack->addWidget(label);
    return box;
}

} // namespace scrivlet::sidebar
