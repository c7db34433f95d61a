#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include <optional>
#include <string>

struct cmark_node;
class QTextDocument;

namespace scrivlet::exporting {

// What the paper is set in, beyond the document's default font.
struct PaperMeasures {
    QStringList mono; // code, front matter and formulas
    double body_point_size = 11;
    double content_width = 0; // in format pixels; wider images are scaled down
};

// Fills an empty document from the parsed Markdown, the same tree the
// preview and the HTML page read: the front matter's lines first as a code
// block, then every block in the tree's order, footnotes numbered at the end
// where the parser puts their definitions. Code, formulas (as their TeX
// source) and text keep their bytes; images come from `images` by address,
// the others are frames with their alternative text. Set the document's
// paint device and default font first. Blocks nested deeper than a fixed
// depth are written as their plain text.
void build_paper_document(QTextDocument& document, cmark_node* root, const std::optional<std::string>& front_matter,
    const QHash<QString, QImage>& images, const PaperMeasures& measures);

} // namespace scrivlet::exporting
