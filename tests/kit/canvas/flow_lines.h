#pragma once

#include "src/kit/canvas/element.h"

#include <map>
#include <vector>

namespace scrivlet::kit::canvas::test {

inline void collect_runs(const Element& element, std::vector<const Element*>& runs)
{
    if (element.kind == Element::Kind::Text)
        runs.push_back(&element);
    for (const auto& child : element.children)
        collect_runs(*child, runs);
}

// The flowed text on each line of a laid-out tree, top to bottom: its
// fragments grouped by baseline, spaces at the ends trimmed.
inline std::vector<QString> lines(const Element& root)
{
    std::vector<const Element*> runs;
    collect_runs(root, runs);
    std::map<float, std::map<qreal, QString>> by_line;
    for (const Element* run : runs)
        for (const Fragment& fragment : run->fragments)
            by_line[fragment.baseline][fragment.rect.left()] +=
                run->text.mid(fragment.start, fragment.end - fragment.start);
    std::vector<QString> out;
    for (const auto& [baseline, pieces] : by_line) {
        QString line;
        for (const auto& [x, text] : pieces)
            line += text;
        out.push_back(line.trimmed());
    }
    return out;
}

} // namespace scrivlet::kit::canvas::test
