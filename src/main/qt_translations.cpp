/*
 * Loads Qt's base catalogue from the toolkit's translations folder and hands it to the application
 * object, which must already exist.
 */
#include "src/main/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <spdlog/spdlog.h>

namespace scrivlet {

bool install_qt_translations()
{
    // Owned by the application, which outlives every window.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        spdlog::warn("qt translations not found");
        // Deleting it also takes it off the application's list of children.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace scrivlet
