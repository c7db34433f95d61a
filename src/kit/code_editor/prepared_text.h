#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QsciScintilla;

namespace scrivlet::kit {

class CodeEditor;

// A text put into a document of the editor's library on another thread, so
// that copying a long text and finding its lines cost the UI thread nothing;
// an editor then shows that document at once.
//
// A text of many lines goes into that document only as far as its first
// lines. The view builds its table of display rows, an entry per line, in
// one call the first time a line wraps into several rows: for half a
// million lines that held the window for a tenth of a second. Built over
// the first lines, the table then grows with the rest, which the view takes
// a slice of lines per turn (`put_rest_slice`).
class PreparedText {
public:
    // Lines the document takes on the other thread, and at most per slice
    // afterwards: a few milliseconds of the view's work each.
    static constexpr std::size_t head_lines = 16 * 1024;
    static constexpr std::size_t slice_lines = 8 * 1024;
    static constexpr std::size_t slice_bytes = 512 * 1024;

    PreparedText() = default;
    PreparedText(PreparedText&& other) noexcept;
    PreparedText& operator=(PreparedText&& other) noexcept;
    PreparedText(const PreparedText&) = delete;
    PreparedText& operator=(const PreparedText&) = delete;
    ~PreparedText();

    // On any thread; false when the library could not take the text.
    bool add(std::string_view text);
    explicit operator bool() const { return loader_ != nullptr; }

    // Whether bytes wait to go into the document a view shows.
    bool has_rest() const { return rest_put_ < rest_.size(); }
    // The bytes and line ends of the whole text as the library holds it.
    std::size_t held_bytes() const { return held_bytes_; }
    std::size_t line_ends() const { return line_ends_; }
    // Appends the next slice of the rest to the document `library` shows,
    // neither undoable nor announced; false once the rest is in.
    bool put_rest_slice(QsciScintilla& library);
    // Where a slice of `text` from `from` ends: just after its `lines`-th
    // line end, or after the first one from `bytes` on, or at the text's
    // end; never between a CR and its LF, nor after a CR that may yet be
    // followed by one. `lines` counts the line ends in the slice.
    struct Cut {
        std::size_t end = 0;
        std::size_t lines = 0;
    };
    static Cut cut(std::string_view text, std::size_t from, std::size_t lines, std::size_t bytes);

private:
    friend class CodeEditor;
    explicit PreparedText(void* loader) : loader_(loader) {}
    bool add_to_loader(std::string_view text);
    void* take() { return std::exchange(loader_, nullptr); }
    // The library's document the text became, no longer held here.
    void* to_document();

    void* loader_ = nullptr;
    // The library positions of the breaks that cut its long lines, and the
    // bytes the library holds so far.
    std::vector<std::size_t> breaks_;
    std::size_t held_bytes_ = 0;
    // Line ends in the document, up to `head_lines`, and in the whole text.
    std::size_t head_lines_held_ = 0;
    std::size_t line_ends_ = 0;
    // The bytes after the first lines, and how many of them went in.
    std::string rest_;
    std::size_t rest_put_ = 0;
};

} // namespace scrivlet::kit
