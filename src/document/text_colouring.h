#pragma once

#include "src/kit/executor.h"
#include "src/text/highlight/editor_highlighter.h"
#include "src/util/text_snapshot.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace scrivlet {

namespace kit {
class CodeEditor;
}

// The colours and fold levels of one editor's text, kept in step with its
// edits. The edited lines are coloured at once; what an edit changes further
// on (an opened comment, a code fence) follows in steps between events. A
// new text, or an edit that brings much text, is coloured on the pool after
// its first step, and so is a line too long to tokenize within a step.
class TextColouring {
public:
    // The editor's text as the document keeps it in step with its changes.
    struct Text {
        // After sending an edit still being completed.
        std::function<TextSnapshot()> now;
        // As kept, without sending one.
        std::function<TextSnapshot()> kept;
    };

    // Work is tied to `owner`: once it is gone, no result comes back.
    TextColouring(QObject* owner, kit::CodeEditor& editor, Text text);
    TextColouring(const TextColouring&) = delete;
    TextColouring& operator=(const TextColouring&) = delete;

    // Starts colouring in `language` (none for a language without grammar).
    // While the window's first paint holds work, a thread compiles the
    // grammar, makes the records of every line and colours the first step
    // of `opened`, and the colouring joins once the window has painted and
    // the editor's text is in: the UI thread is left with none of it.
    void start(const std::string& language, TextSnapshot opened);
    // The editor's text changed by `edit`, or whole when none.
    void edited(const std::optional<TextEdit>& edit);
    // The per-line records of a new text about to go in, made off the UI
    // thread; records of another line count are not taken.
    void offer_line_records(EditorHighlighter::LineRecords records);
    // Colours of the current text are still being worked out.
    bool pending() const;

private:
    struct Prepared;

    void begin(Prepared prepared);
    void apply(const HighlightChange& change);
    void colour_new_text(HighlightChange first_step);
    bool hand_off();
    void adopt_whole_pass(std::shared_ptr<WholeTextPass> pass);
    void continue_steps();
    void colour_long_line();
    void adopt_long_line(const std::shared_ptr<LongLinePass>& pass);

    QObject* owner_;
    QPointer<kit::CodeEditor> editor_;
    Text text_;
    std::optional<EditorHighlighter> highlighter_;
    // The next step, at the next turn of the event loop.
    kit::TaskSlot step_slot_;
    // The first pass over a text longer than one step.
    kit::TaskSlot whole_pass_slot_;
    // A long line tokenized on the pool; never dropped while it runs, since
    // it holds the highlighter's tokenizer.
    kit::TaskSlot long_line_slot_;
    // At start-up the first pass waits for the window's first paint; edits
    // until then are covered by that pass.
    bool held_ = false;
    // The highlighter and first step made on the pool for that pass.
    kit::TaskSlot prepared_slot_;
};

} // namespace scrivlet
