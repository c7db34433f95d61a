#pragma once

#include "src/kit/code_editor/text_change.h"

#include <cstddef>
#include <memory>
#include <string>

class QObject;
class QsciScintilla;

namespace scrivlet::kit {

// A whole new text put in a stage per loop turn, as one undo step. The
// library adds each line of an insertion to its line table and its history
// one by one: a text of hundreds of thousands of lines put in at once holds
// the window for the whole of that. Each turn's edit is a step of the
// library's history of its own, so that undo and redo too can replay the
// text a turn at a time (see sliced_replay.h); marks join the steps into one
// of the user's. It speaks to the library directly and to the rest of the
// editor only through Host.
class SlicedPut {
public:
    // The new text goes in, and the old one comes out, by slices of about
    // this many bytes.
    static constexpr std::size_t slice_bytes = 512 * 1024;

    // What the put needs of the editor beyond the library's calls.
    class Host {
    public:
        virtual ~Host() = default;
        // The whole text as the change event carries it.
        virtual std::string text() const = 0;
        // The library's edits until the next call are of a step this put
        // opened, not the user's.
        virtual void own_step(bool inside) = 0;
        // The old text is out: what the display kept of it goes while that
        // costs nothing, rather than line by line of the text coming in.
        virtual void text_emptied() = 0;
        // The last slice is in, `length` bytes in all: its long lines are
        // cut in the same library step.
        virtual void text_filled(std::size_t length) = 0;
    };

    // `input_filter` puts the rest in before any input; the editor removes
    // it once the put is over.
    SlicedPut(QsciScintilla& library, std::unique_ptr<Host> host, std::string text, QObject* input_filter);
    ~SlicedPut();
    SlicedPut(const SlicedPut&) = delete;
    SlicedPut& operator=(const SlicedPut&) = delete;

    // Runs the next stage; false once the last slice is in.
    bool step();
    // Inside a stage, whose reads and the library's notifications must not
    // put the rest in.
    bool putting() const { return putting_; }
    QObject* input_filter() const { return input_filter_; }
    // The change of the whole put, once it is over; empty afterwards.
    TextChange take_change();

private:
    // Each a turn of its own: the old text read for the change event, then
    // taken out a slice per turn, then room made for the new one (so that
    // the library's buffers do not grow, copied whole, as the slices come),
    // then slices.
    enum class Stage { read, remove, make_room, put };

    void remove_slice();
    void put_slice();
    void open_part();
    void close_part(bool last);
    void add_step_mark(int mark);
    std::size_t removal_slice_start(std::size_t held_end) const;
    long send(unsigned int message, unsigned long wparam = 0, long lparam = 0) const;

    QsciScintilla& library_;
    std::unique_ptr<Host> host_;
    std::string text_;
    std::string removed_;
    Stage stage_ = Stage::read;
    // The bytes of text_ still to go in follow `put_`.
    std::size_t put_ = 0;
    // The library's history steps made so far.
    std::size_t parts_ = 0;
    bool putting_ = false;
    QObject* input_filter_ = nullptr;
};

} // namespace scrivlet::kit
