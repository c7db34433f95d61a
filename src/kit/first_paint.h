#pragma once

#include <chrono>
#include <functional>

class QObject;
class QWidget;

namespace scrivlet::kit {

// Start-up shows the window first: work that can wait (writes that may
// stall on the disk, passes over opened texts) is held until the main
// window's first paint has reached the screen. Without a held window
// nothing waits.
void hold_work_until_painted();
// The held work runs once `window` has painted.
void release_held_work_after_paint(QWidget& window);
bool work_held_for_paint();
// Makes the window's paint buffer at its present size and touches every
// page of it, so that the first paint draws into memory already there
// instead of faulting it in page by page while the window waits to show.
// From then on the buffer keeps room for the window to grow to the
// screen's free area, or as far towards it as the window system lets the
// window keep, touched in the background.
void prepare_window_buffer(QWidget& window);
// Runs `work` now, or after the first paint while held; dropped with its
// context.
void after_first_paint(QObject* context, std::function<void()> work);
// How the held window learns that the display server has taken its first
// frame: the watch calls `taken` then, from any thread. Empty, the server
// is asked; tests stand in for a slow one. Repaints are held at most
// `repaint_hold` meanwhile.
using FrameTakenWatch = std::function<void(std::function<void()> taken)>;
inline constexpr std::chrono::milliseconds default_repaint_hold{200};
void watch_frame_taken_with(FrameTakenWatch watch, std::chrono::milliseconds repaint_hold = default_repaint_hold);

} // namespace scrivlet::kit
