#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::sidebar {

// The bytes of every SVG asset the program draws: its own file-type icons
// ("file-icons/…") and line icons ("icons/…"), then the chrome's built-in
// icon table. Stateless; safe from any thread.
class AppAssets {
public:
    // The asset's bytes; none for an empty path; the error
    // `could not find asset at path "<path>"` for an unknown one.
    static tl::expected<std::optional<QByteArray>, QString> load(const QString& path);

    // Every asset path that begins with `prefix`, sorted, each once.
    static std::vector<QString> list(const QString& prefix);

    // Makes the embedded assets reachable; the entry point calls it before
    // the window is built.
    static void install();
};

} // namespace scrivlet::sidebar
