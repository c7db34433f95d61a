/*
 * Replaces the whole text over repeated calls of step(): it reads the old text, deletes it from
 * the end back, reserves buffer space and appends the new text. stage_ and put_ carry the progress
 * between calls. Each deletion or insertion sits between open_part and close_part, which make it
 * one undo action of the library and mark it as joined to its neighbours. take_change then hands
 * over both texts as one change.
 */
#include "src/kit/code_editor/sliced_put.h"

#include "src/kit/code_editor/display_pieces.h"
#include "src/kit/code_editor/sliced_replay.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>
#include <utility>

namespace scrivlet::kit {

SlicedPut::SlicedPut(QsciScintilla& library, std::unique_ptr<Host> host, std::string text, QObject* input_filter)
    : library_(library),
      host_(std::move(host)),
      text_(std::move(text)),
      input_filter_(input_filter)
{
}

SlicedPut::~SlicedPut() = default;

long SlicedPut::send(unsigned int message, unsigned long wparam, long lparam) const
{
    return library_.SendScintilla(message, wparam, lparam);
}

bool SlicedPut::step()
{
    putting_ = true;
    switch (stage_) {
    case Stage::read:
        removed_ = host_->text();
        stage_ = Stage::remove;
        break;
    case Stage::remove: remove_slice(); break;
    case Stage::make_room:
        // With room for the breaks that cut its long lines too.
        send(QsciScintillaBase::SCI_ALLOCATE,
            static_cast<unsigned long>(text_.size() + text_.size() / DisplayPieces::long_line_bytes + 4096));
        stage_ = Stage::put;
        break;
    case Stage::put: put_slice(); break;
    }
    putting_ = false;
    return stage_ != Stage::put || put_ < text_.size();
}

// From the end back, so that undo puts the slices back in order, each where
// the one before it ended.
void SlicedPut::remove_slice()
{
    const auto held_length = static_cast<std::size_t>(send(QsciScintillaBase::SCI_GETLENGTH));
    const std::size_t from = removal_slice_start(held_length);
    // An empty document makes no history step here, so the first insertion becomes the first part.
    if (held_length > 0) {
        open_part();
        host_->own_step(true);
        send(QsciScintillaBase::SCI_DELETERANGE, static_cast<unsigned long>(from),
            static_cast<long>(held_length - from));
        host_->own_step(false);
        close_part(false);
    }
    if (from == 0) {
        host_->text_emptied();
        stage_ = Stage::make_room;
    }
}

void SlicedPut::put_slice()
{
    std::size_t end = std::min(text_.size(), put_ + slice_bytes);
    // A slice ends after a line break, so that none splits a character.
    if (end < text_.size()) {
        // The slice runs on to the next line feed, or to the text's end without one: with
        // slice_bytes 524288 and a line feed at 524300, the first slice ends at 524301.
        const std::size_t line_end = text_.find('\n', end);
        end = line_end == std::string::npos ? text_.size() : line_end + 1;
    }
    open_part();
    const auto held_end = static_cast<unsigned long>(send(QsciScintillaBase::SCI_GETLENGTH));
    // An empty target at the document's end turns the replacement into an append.
    send(QsciScintillaBase::SCI_SETTARGETRANGE, held_end, static_cast<long>(held_end));
    library_.SendScintilla(
        QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(end - put_), text_.data() + put_);
    put_ = end;
    const bool last = put_ == text_.size();
    if (last)
        host_->text_filled(text_.size());
    close_part(last);
}

TextChange SlicedPut::take_change()
{
    // This moves out the text that put_slice reads, so the put must be over.
    return {0, std::move(removed_), std::move(text_), false};
}

void SlicedPut::open_part()
{
    send(QsciScintillaBase::SCI_BEGINUNDOACTION);
    // The first part carries no such mark, or undo would run on into the step before this put. Of
    // three parts, the first is marked after, the second both ways, the third before.
    if (parts_++ > 0)
        add_step_mark(SlicedReplay::joins_step_before);
}

void SlicedPut::close_part(bool last)
{
    if (!last)
        add_step_mark(SlicedReplay::joins_step_after);
    send(QsciScintillaBase::SCI_ENDUNDOACTION);
}

void SlicedPut::add_step_mark(int mark)
{
    if (send(QsciScintillaBase::SCI_GETUNDOCOLLECTION))
        send(QsciScintillaBase::SCI_ADDUNDOACTION, static_cast<unsigned long>(mark),
            static_cast<long>(QsciScintillaBase::UNDO_MAY_COALESCE));
}

// About a slice back from `held_end`, at the start of a character and never
// between the two bytes of a CR LF.
std::size_t SlicedPut::removal_slice_start(std::size_t held_end) const
{
    if (held_end <= slice_bytes)
        return 0;
    std::size_t from = held_end - slice_bytes;
    const auto byte_at = [this](std::size_t held) {
        return static_cast<unsigned char>(send(QsciScintillaBase::SCI_GETCHARAT, static_cast<unsigned long>(held)));
    };
    // Bytes of the form 10xxxxxx continue a UTF-8 character: a cut at the third byte of one goes
    // back two, and the slice grows by as much.
    while (from > 0 && (byte_at(from) & 0xC0) == 0x80)
        --from;
    if (from > 0 && byte_at(from) == '\n' && byte_at(from - 1) == '\r')
        --from;
    return from;
}

} // namespace scrivlet::kit
