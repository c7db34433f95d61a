/*
 * Feeds Qt's messages into a spdlog logger cloned from the default one, while a fatal message goes
 * to exit_fatal instead. The default logger has to be in place before the bridge is installed,
 * since the clone takes over its sinks and is made once.
 */
#include "src/main/qt_log_bridge.h"

#include <QString>
#include <QtGlobal>
#include <spdlog/spdlog.h>

#include "src/main/fatal.h"

namespace scrivlet {
namespace {

std::shared_ptr<spdlog::logger> qt_logger()
{
    static const std::shared_ptr<spdlog::logger> logger = [] {
        if (auto existing = spdlog::get("qt"))
            return existing;
        auto created = spdlog::default_logger()->clone("qt");
        spdlog::initialize_logger(created);
        return created;
    }();
    return logger;
}

spdlog::level::level_enum level_of(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return spdlog::level::debug;
    case QtInfoMsg: return spdlog::level::info;
    case QtWarningMsg: return spdlog::level::warn;
    case QtCriticalMsg: return spdlog::level::err;
    case QtFatalMsg: return spdlog::level::critical;
    }
    return spdlog::level::warn;
}

void handle_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const std::string message = text.toStdString();
    if (type == QtFatalMsg)
        exit_fatal(message);
    // A context can come without a category, and a null pointer must not reach the formatter.
    const char* category = context.category ? context.category : "default";
    qt_logger()->log(level_of(type), "{}: {}", category, message);
}

} // namespace

void install_qt_log_bridge()
{
    // Making the clone before the handler is set fixes its sinks now, not at Qt's first message.
    qt_logger();
    qInstallMessageHandler(handle_qt_message);
}

} // namespace scrivlet
