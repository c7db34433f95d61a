#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>

namespace scrivlet {

// The commands only some kinds of document take. The shell asks a document
// for one with DocumentView::commands<...>() and finds none where the kind
// does not take it.

// 搜索 and 替换全部 on a kind that searches its own text.
class FindCommands {
public:
    virtual ~FindCommands() = default;
    // The find bar of an editable text; other kinds open their own search.
    virtual void open_search() = 0;
    // 替换全部 asks for its two strings in the literal dialog, then calls
    // LineCommands::replace_all(); otherwise the document opens its own
    // replace.
    virtual bool replaces_through_dialog() const { return false; }
    virtual void open_replace() {}
};

// Sorting, de-duplicating and replacing all, computed in the background on
// a copy of the text.
class LineCommands {
public:
    virtual ~LineCommands() = default;
    // The commands rewrite the file itself, so the user confirms first.
    virtual bool confirms_line_ops() const { return false; }
    // Why a rewrite of the file itself is sure to be refused, known before
    // the user is asked for it.
    virtual std::optional<QString> write_back_refusal() const { return std::nullopt; }
    virtual void sort_lines() = 0;
    virtual void dedup_lines() = 0;
    virtual void replace_all(const std::string& /*find*/, const std::string& /*replacement*/) {}
};

// The large view's bar for jumping to a line, and its copies.
class LargeViewCommands {
public:
    virtual ~LargeViewCommands() = default;
    virtual void open_goto() = 0;
    virtual void copy_viewport() = 0;
    virtual bool saves_copies() const = 0;
    virtual void save_copy(const std::filesystem::path& path) = 0;
};

// The recovery checkpoint of a kind that keeps one.
class CheckpointCommands {
public:
    virtual ~CheckpointCommands() = default;
    // Writes the checkpoint now.
    virtual void save_checkpoint() = 0;
    // Writes what must survive a quit now and waits for it.
    virtual void flush_checkpoint() = 0;
    // The user closes the tab: what would bring the document back goes.
    virtual void stop_checkpoint() = 0;
};

} // namespace scrivlet
