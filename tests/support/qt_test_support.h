#pragma once

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

class QAction;
class QMenu;

namespace scrivlet::test {

// Runs the event loop until `done` holds or `timeout_ms` passes; returns
// whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000);

// Runs the event loop for `ms` milliseconds, and at least one turn.
void pump_events(int ms);

// A check that something did not happen waits for what would have to come
// first, never for a span of time; these bring that about.

// Delivers what is already posted to the UI thread (queued calls, renders,
// layout and paint requests) and what that posts in turn.
void process_posted_events();
// Lets every background job started so far end and delivers its result,
// with the jobs those results start: a result not in by then never comes.
void finish_background_work();
// What `window` holds of `widget` once the posted events are delivered,
// not drawn again: what the window shows of it.
QImage held_by_window(QWidget& window, const QWidget& widget);
// Paints `widget` at once, then delivers the repaints asked for meanwhile
// and nothing else: how many paints that made, one unless the paint asked
// for another.
int paints_of_one_repaint(QWidget& widget);
// Runs turns of the event loop while `busy` holds, at most `most` of them;
// returns how many ran. Work done a slice per turn is counted so.
int turns_while(const std::function<bool()>& busy, int most = 1000);
// Drives the clock of the delayed work pending under `owner` (debounced
// passes): it runs now, as if its delay had passed, with the background
// work it starts.
void run_delayed_work_now(QObject& owner);

// The item of `menu` labelled `label` (its shortcut after a tab left out),
// or null: tests pick items by what they say, so a new item moves none.
QAction* menu_item(const QMenu& menu, const QString& label);

// A profile folder of a test's own, with a "docs" folder for the files it
// opens; SCRIVLET_PROFILE_DIR names it while this lives. Work still on the
// pool writes into the profile, so it ends before the folder goes.
class TemporaryProfile {
public:
    explicit TemporaryProfile(const std::string& name);
    ~TemporaryProfile();
    TemporaryProfile(const TemporaryProfile&) = delete;
    TemporaryProfile& operator=(const TemporaryProfile&) = delete;

    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

} // namespace scrivlet::test
