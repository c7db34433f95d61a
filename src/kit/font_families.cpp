/*
 * Finds an installed font family to use where a Windows family is asked for, and lists the
 * installed Latin families for choosing one. A name that is installed is kept; one of the four
 * known Windows names leads to the system's fixed-pitch face or to a Chinese face. Nothing is
 * cached, so each call asks the font database afresh.
 */
#include "src/kit/font_families.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <array>

namespace scrivlet::kit {
namespace {

enum class Kind { FixedPitch, SimplifiedChinese };

struct WindowsFamily {
    const char* name;
    Kind kind;
};

constexpr std::array<WindowsFamily, 4> windows_families = {{
    {"Consolas", Kind::FixedPitch},
    {"JetBrains Mono", Kind::FixedPitch},
    {"Microsoft YaHei UI", Kind::SimplifiedChinese},
    {"Microsoft YaHei", Kind::SimplifiedChinese},
}};

// Chinese UI faces by preference; the first installed one stands in.
constexpr std::array<const char*, 4> chinese_ui_families = {
    "Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei"};

// Ignores case, so "consolas" finds "Consolas".
bool is_installed(const QString& family)
{
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QString fixed_pitch_family()
{
    // The generic fixed font names no face; the font matching picks one.
    return QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family();
}

// Tries the preferred faces in order, then the first family the database lists for Simplified
// Chinese, then the system's general font, so a family is named even where no Chinese font is
// installed.
QString chinese_family()
{
    for (const char* family : chinese_ui_families) {
        if (is_installed(QString::fromLatin1(family)))
            return QString::fromLatin1(family);
    }
    const QStringList writing = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    return writing.isEmpty() ? QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family()
                             : writing.front();
}

} // namespace

QString installed_family(const QString& family)
{
    if (is_installed(family))
        return family;
    // Reached only when the family is missing: "consolas" matches the first entry despite its case
    // and yields the fixed-pitch family.
    for (const WindowsFamily& windows : windows_families) {
        if (family.compare(QLatin1String(windows.name), Qt::CaseInsensitive) == 0)
            return windows.kind == Kind::FixedPitch ? fixed_pitch_family() : chinese_family();
    }
    return family;
}

InstalledFamilies installed_families()
{
    InstalledFamilies families;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        // Private families belong to the platform and are not meant to be offered for choosing.
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        (QFontDatabase::isFixedPitch(family) ? families.fixed_pitch : families.proportional).push_back(family);
    }
    return families;
}

} // namespace scrivlet::kit
