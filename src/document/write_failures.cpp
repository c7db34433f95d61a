/*
 * Turns the result of each background write into a log line and, at most once per run of failures,
 * a warning in the first window. report_write() drives it: the failure state is a bit mask kept in
 * a child object of the window, where a success clears the kind's bit and a failure sets it.
 */
#include "src/document/write_failures.h"

#include "src/document/error_texts/error_texts.h"
#include "src/kit/notification_stack.h"

#include <QWidget>

#include <spdlog/spdlog.h>

namespace scrivlet {
namespace {

unsigned bit(WriteKind kind)
{
    // Each kind owns one bit at its enum value: Backup gives 1, Session gives 1 << 2 = 4.
    return 1U << static_cast<unsigned>(kind);
}

const char* log_name(WriteKind kind)
{
    switch (kind) {
    case WriteKind::Backup: return "backup";
    case WriteKind::Autosave: return "autosave";
    case WriteKind::Session: return "session.json";
    case WriteKind::Settings: return "settings.json";
    }
    return "";
}

QString warning_text(WriteKind kind, const std::string& error)
{
    const QString reason = QString::fromStdString(error);
    switch (kind) {
    case WriteKind::Backup: return QStringLiteral("无法写入未保存内容的备份：%1").arg(reason);
    case WriteKind::Autosave: return QStringLiteral("自动保存失败：%1").arg(reason);
    case WriteKind::Session: return QStringLiteral("无法保存打开的文档列表（session.json）：%1").arg(reason);
    case WriteKind::Settings: return QStringLiteral("无法保存设置（settings.json）：%1").arg(reason);
    }
    return reason;
}

// What a window has been warned of lives with it: a window opened later
// warns again of a write that is still failing.
class WindowFailures : public QObject {
public:
    using QObject::QObject;
    WriteFailures failures;
};

WriteFailures& failures_of(QWidget& window)
{
    for (QObject* child : window.children()) {
        // WindowFailures declares no Q_OBJECT, so dynamic_cast tells it from the other children.
        if (auto* found = dynamic_cast<WindowFailures*>(child))
            return found->failures;
    }
    // The window is the parent and deletes the object with itself.
    return (new WindowFailures(&window))->failures;
}

} // namespace

bool WriteFailures::fail(WriteKind kind)
{
    // Must be read before the bit is set, or no failure would count as the first.
    const bool first = (failing_ & bit(kind)) == 0;
    failing_ |= bit(kind);
    return first;
}

void WriteFailures::succeed(WriteKind kind)
{
    failing_ &= ~bit(kind);
}

void report_write(WriteKind kind, const tl::expected<void, WriteError>& result)
{
    const std::string reason = result ? std::string() : error_texts::text(result.error());
    if (!result)
        spdlog::warn("{} write failed: {}", log_name(kind), reason);
    QWidget* window = kit::first_window();
    // Without a window the failure is only logged and no bit is set, so a later failure can still
    // warn.
    if (!window)
        return;
    if (result) {
        failures_of(*window).succeed(kind);
        return;
    }
    if (failures_of(*window).fail(kind))
        kit::notify_user(window, kit::NotificationKind::Warning, warning_text(kind, reason));
}

} // namespace scrivlet
