// An input method that composes as a pinyin one does, without a server.
// Ctrl+Space turns it on and off for the focused input (it starts off, so
// typing in other tests stays plain). While on, letters compose, Backspace takes the last one
// back, Space commits the candidate of the letters (a few words know theirs,
// other letters stand for themselves), Return commits the letters and
// Escape cancels; other keys pass. Like some real input methods it commits
// what it holds when it is reset, and it forgets its composition when the
// focus moves.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTextCharFormat>
#include <qpa/qplatforminputcontext.h>
#include <qpa/qplatforminputcontextplugin_p.h>

#include <map>

namespace {

// The whole of letters_ is the key when Space commits: "nihao" is found as one entry and gives 你好,
// while "nihaoma" has no entry and is committed as typed.
const std::map<QString, QString>& candidates()
{
    static const std::map<QString, QString> table{
        {QStringLiteral("ni"), QStringLiteral("你")},
        {QStringLiteral("hao"), QStringLiteral("好")},
        {QStringLiteral("nihao"), QStringLiteral("你好")},
        {QStringLiteral("shijie"), QStringLiteral("世界")},
        {QStringLiteral("zhongguo"), QStringLiteral("中国")},
        {QStringLiteral("zhonghuarenmingongheguo"), QStringLiteral("中华人民共和国")},
    };
    return table;
}

class ScriptedInputContext : public QPlatformInputContext {
public:
    bool isValid() const override { return true; }

    // The first call puts this object on the application as an event filter, and filtering_ keeps
    // later calls from doing so again. A new focus object drops the letters without committing
    // them and turns the method off; being told of the same object again keeps both.
    void setFocusObject(QObject* object) override
    {
        if (!filtering_) {
            QCoreApplication::instance()->installEventFilter(this);
            filtering_ = true;
        }
        if (object != focus_) {
            letters_.clear();
            on_ = false;
        }
        focus_ = object;
    }

    void reset() override
    {
        if (!letters_.isEmpty())
            commit(letters_);
    }

    void commit() override { reset(); }

protected:
    // The filter sits on the application, so it sees events on their way to other objects too; the
    // target check keeps those out. Qt asks with ShortcutOverride before it sends the KeyPress:
    // both are accepted and stopped here, so a composed letter triggers no shortcut, but act runs
    // for the press alone, or a letter would be added twice.
    bool eventFilter(QObject* target, QEvent* event) override
    {
        const bool pressed = event->type() == QEvent::KeyPress;
        if ((!pressed && event->type() != QEvent::ShortcutOverride) || target != QGuiApplication::focusObject())
            return false;
        const auto& key = *static_cast<QKeyEvent*>(event);
        if (!takes(key))
            return false;
        event->accept();
        if (pressed)
            act(key);
        return true;
    }

private:
    // An input that leaves the query unanswered yields an invalid QVariant, which toBool reads as
    // false, so its keys pass. The target is not null here, as eventFilter has matched it with the
    // receiver of the event.
    static bool accepts_input(QObject* target)
    {
        QInputMethodQueryEvent query(Qt::ImEnabled);
        QCoreApplication::sendEvent(target, &query);
        return query.value(Qt::ImEnabled).toBool();
    }

    bool takes(const QKeyEvent& key) const
    {
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
        if (key.key() == Qt::Key_Space && modifiers == Qt::ControlModifier)
            return true;
        if (!on_ || modifiers != Qt::NoModifier || !accepts_input(QGuiApplication::focusObject()))
            return false;
        if (key.key() >= Qt::Key_A && key.key() <= Qt::Key_Z)
            return true;
        // Without letters, Backspace, Space, Return and Escape pass to the input and edit it as
        // usual; once a composition is under way they act on that.
        const bool composing = !letters_.isEmpty();
        return composing
            && (key.key() == Qt::Key_Backspace || key.key() == Qt::Key_Space || key.key() == Qt::Key_Return
                || key.key() == Qt::Key_Escape);
    }

    void act(const QKeyEvent& key)
    {
        switch (key.key()) {
        case Qt::Key_Space:
            if (key.modifiers() & Qt::ControlModifier) {
                on_ = !on_;
                // Switching off in the middle of a composition throws the letters away rather than
                // committing them. Switching on finds none, so cancel sends nothing.
                cancel();
            } else {
                const auto candidate = candidates().find(letters_);
                commit(candidate == candidates().end() ? letters_ : candidate->second);
            }
            return;
        case Qt::Key_Return: commit(letters_); return;
        case Qt::Key_Escape: cancel(); return;
        // Backspace on the last letter leaves an empty string, which still goes out below as an
        // empty preedit, so the input clears what it showed.
        case Qt::Key_Backspace: letters_.chop(1); break;
        default: letters_ += QChar(u'a' + (key.key() - Qt::Key_A)); break;
        }
        QTextCharFormat underlined;
        underlined.setUnderlineStyle(QTextCharFormat::DashUnderline);
        const auto length = static_cast<int>(letters_.size());
        QInputMethodEvent composition(letters_,
            {{QInputMethodEvent::TextFormat, 0, length, underlined},
                {QInputMethodEvent::Cursor, length, 1, QVariant()}});
        send(composition);
    }

    // Taken by value because callers pass letters_ itself, which is emptied before the send: a
    // reset that the receiver makes while it handles the event then finds nothing to commit a
    // second time.
    void commit(QString text)
    {
        letters_.clear();
        QInputMethodEvent committed;
        committed.setCommitString(text);
        send(committed);
    }

    void cancel()
    {
        if (letters_.isEmpty())
            return;
        letters_.clear();
        QInputMethodEvent cancelled;
        send(cancelled);
    }

    void send(QInputMethodEvent& event)
    {
        if (QObject* target = QGuiApplication::focusObject())
            QCoreApplication::sendEvent(target, &event);
    }

    bool filtering_ = false;
    bool on_ = false;
    QPointer<QObject> focus_;
    QString letters_;
};

} // namespace

class ScriptedInputMethodPlugin : public QPlatformInputContextPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformInputContextFactoryInterface_iid FILE "scripted.json")

public:
    QPlatformInputContext* create(const QString& key, const QStringList&) override
    {
        return key == QLatin1String("scripted") ? new ScriptedInputContext : nullptr;
    }
};

#include "scripted_input_method.moc"
