/*
 * Shows a document's front matter as a muted box of fixed-width text: the mapping step packs the
 * lines into a custom node's payload, and the rendering step unpacks them again.
 */
#include "src/preview/markdown/markdown_nodes.h"

#include "src/kit/theme_registry.h"

#include <QFontDatabase>

namespace scrivlet::preview {

std::optional<CustomNode> map_front_matter(const MarkdownNode& node)
{
    if (node.kind != MarkdownNode::Kind::FrontMatter)
        return std::nullopt;
    QString lines = QString::fromUtf8(node.text.data(), static_cast<qsizetype>(node.text.size()));
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    return CustomNode{QStringLiteral("frontmatter"), lines, lines, {}};
}

std::optional<NodeElement> render_front_matter(const CustomNode& node, const NodeContext& context)
{
    // A payload of another type gives a null pointer here rather than an exception, and the caller
    // gets no element.
    const auto* lines = std::any_cast<QString>(&node.payload);
    if (!lines)
        return std::nullopt;
    const kit::ThemeRegistry& theme = kit::ThemeRegistry::instance();
    BoxStyle style;
    style.background = theme.colour("muted.background");
    style.border = theme.colour("border");
    style.text = theme.colour("muted.foreground");
    style.radius = 6;
    style.padding_x = 14;
    style.padding_y = 10;
    // A surrounding size of 16 gives 14.
    style.font_size = context.font_size * 0.875;
    style.font_family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    NodeElement box = text_box(*lines, style);
    // Keep a little room below, like any other block.
    return column_element({std::move(box)}, 0, 4);
}

} // namespace scrivlet::preview
