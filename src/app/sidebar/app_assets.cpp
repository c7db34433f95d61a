/*
 * Serves embedded icon bytes from two resource roots, the program's own and the kit's. A lookup
 * tries the program's root first and falls back to the kit's, while a listing merges both. Each
 * public call registers the resources itself, so none depends on install() having run.
 */
#include "src/app/sidebar/app_assets.h"

#include <QDirIterator>
#include <QFile>

#include <algorithm>

// Resources of static libraries are registered by hand, from the global
// namespace where the resource compiler defines their functions.
static void register_asset_resources()
{
    // A function-local static is initialised once, even when several threads arrive together, so
    // repeated calls cost almost nothing.
    static const bool registered = [] {
        Q_INIT_RESOURCE(sidebar_assets);
        Q_INIT_RESOURCE(icons);
        return true;
    }();
    (void)registered;
}

namespace scrivlet::sidebar {
namespace {

const QString own_root = QStringLiteral(":/scrivlet-assets/");
const QString kit_root = QStringLiteral(":/");

std::optional<QByteArray> read_resource(const QString& resource)
{
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// The asset paths below one resource root, relative to it.
void collect(const QString& root, const QString& folder, const QString& prefix, std::vector<QString>& out)
{
    QDirIterator it(root + folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cutting off the root turns ":/scrivlet-assets/icons/close.svg" into "icons/close.svg",
        // the form load() accepts.
        const QString path = it.next().mid(root.size());
        if (path.startsWith(prefix))
            out.push_back(path);
    }
}

} // namespace

void AppAssets::install()
{
    register_asset_resources();
}

tl::expected<std::optional<QByteArray>, QString> AppAssets::load(const QString& path)
{
    register_asset_resources();
    // The program's own assets answer only to forward slashes, as asked.
    const bool own = path.startsWith(QStringLiteral("file-icons/")) || path.startsWith(QStringLiteral("icons/"));
    // Paths with ".." are refused, so a lookup cannot climb out of its root. A miss here still
    // goes on to the kit's icons.
    if (own && !path.contains(QStringLiteral(".."))) {
        if (auto bytes = read_resource(own_root + path))
            return bytes;
    }
    if (path.isEmpty())
        return std::optional<QByteArray>();
    QString kit_path = path;
    // Here "icons\close.svg" is looked up as "icons/close.svg"; the error below still quotes the
    // path as it was asked for.
    kit_path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (kit_path.startsWith(QStringLiteral("icons/")) && !kit_path.contains(QStringLiteral(".."))) {
        if (auto bytes = read_resource(kit_root + kit_path))
            return bytes;
    }
    return tl::unexpected(QStringLiteral("could not find asset at path \"%1\"").arg(path));
}

std::vector<QString> AppAssets::list(const QString& prefix)
{
    register_asset_resources();
    std::vector<QString> paths;
    collect(kit_root, QStringLiteral("icons"), prefix, paths);
    collect(own_root, QStringLiteral("icons"), prefix, paths);
    collect(own_root, QStringLiteral("file-icons"), prefix, paths);
    // unique() drops only adjacent repeats, so the sort must come first; an icon present under
    // both roots is then listed once.
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

} // namespace scrivlet::sidebar
