#pragma once

#include <QString>
#include <QStringList>

namespace scrivlet::kit {

// The font families the design names are Windows families. Here each stands
// for an installed family of the same kind, the way the platform layer
// stands in for other Windows facilities; the settings keep the name.

// `family` when it is installed; for "Consolas" and "JetBrains Mono" the
// system's fixed-pitch family, for "Microsoft YaHei UI" and "Microsoft YaHei"
// an installed Simplified Chinese family; any other family as written, for
// the font matching to resolve. UI thread only.
QString installed_family(const QString& family);

// The installed families that write Latin text, for choosing one.
struct InstalledFamilies {
    QStringList fixed_pitch;
    QStringList proportional;
};
InstalledFamilies installed_families();

} // namespace scrivlet::kit
