#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <cmath>

namespace scrivlet::test {

// The relative luminance of a colour, as contrast ratios are reckoned.
inline double luminance(QColor colour)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrast(QColor a, QColor b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The greatest contrast between a pixel of `before` and the same pixel of
// `after`: how visible the change between two pictures of one place is.
inline double greatest_change(const QImage& before, const QImage& after)
{
    double greatest = 1.0;
    const int width = std::min(before.width(), after.width());
    const int height = std::min(before.height(), after.height());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            greatest = std::max(greatest, contrast(before.pixelColor(x, y), after.pixelColor(x, y)));
    return greatest;
}

} // namespace scrivlet::test
