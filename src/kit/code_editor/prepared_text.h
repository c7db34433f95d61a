#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::kit {

class CodeEditor;

// A text put into a document of the editor's library on another thread, so
// that copying a long text and finding its lines cost the UI thread nothing;
// an editor then shows that document at once.
class PreparedText {
public:
    PreparedText() = default;
    PreparedText(PreparedText&& other) noexcept;
    PreparedText& operator=(PreparedText&& other) noexcept;
    PreparedText(const PreparedText&) = delete;
    PreparedText& operator=(const PreparedText&) = delete;
    ~PreparedText();

    // On any thread; false when the library could not take the text.
    bool add(std::string_view text);
    explicit operator bool() const { return loader_ != nullptr; }

private:
    friend class CodeEditor;
    explicit PreparedText(void* loader) : loader_(loader) {}
    void* take() { return std::exchange(loader_, nullptr); }
    // The library's document the text became, no longer held here.
    void* to_document();

    void* loader_ = nullptr;
    // The library positions of the breaks that cut its long lines, and the
    // bytes the library holds so far.
    std::vector<std::size_t> breaks_;
    std::size_t held_bytes_ = 0;
};

} // namespace scrivlet::kit
