#include "src/kit/code_editor/prepared_text.h"

#include "src/kit/code_editor/display_pieces.h"

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace scrivlet::kit {

// The editor library's document loader, as its interface documents it: text
// is added on any thread, then the loader turns into a document that a view
// can show. Declared outside any unnamed namespace: with none of its
// implementations in sight there, the compiler would take its calls for
// calls of pure functions.
class DocumentLoader {
public:
    virtual int Release() = 0;
    virtual int AddData(const char* data, std::ptrdiff_t length) = 0;
    virtual void* ConvertToDocument() = 0;

protected:
    ~DocumentLoader() = default;
};

inline DocumentLoader* as_loader(void* pointer)
{
    return static_cast<DocumentLoader*>(pointer);
}

PreparedText::PreparedText(PreparedText&& other) noexcept
    : loader_(other.take()),
      breaks_(std::move(other.breaks_)),
      held_bytes_(std::exchange(other.held_bytes_, 0)),
      head_lines_held_(std::exchange(other.head_lines_held_, 0)),
      line_ends_(std::exchange(other.line_ends_, 0)),
      rest_(std::move(other.rest_)),
      rest_put_(std::exchange(other.rest_put_, 0))
{
    other.rest_.clear();
}

PreparedText& PreparedText::operator=(PreparedText&& other) noexcept
{
    if (this != &other) {
        if (loader_)
            as_loader(loader_)->Release();
        loader_ = other.take();
        breaks_ = std::move(other.breaks_);
        held_bytes_ = std::exchange(other.held_bytes_, 0);
        head_lines_held_ = std::exchange(other.head_lines_held_, 0);
        line_ends_ = std::exchange(other.line_ends_, 0);
        rest_ = std::move(other.rest_);
        other.rest_.clear();
        rest_put_ = std::exchange(other.rest_put_, 0);
    }
    return *this;
}

PreparedText::~PreparedText()
{
    if (loader_)
        as_loader(loader_)->Release();
}

bool PreparedText::add(std::string_view text)
{
    if (!loader_)
        return false;
    // Long lines go in as display pieces (see code_editor/display_pieces.h).
    const std::string held = DisplayPieces::with_breaks(text, held_bytes_, breaks_);
    if (!held.empty())
        text = held;
    held_bytes_ += text.size();
    constexpr auto whole = std::string_view::npos;
    const Cut head =
        rest_.empty() && head_lines_held_ < head_lines ? cut(text, 0, head_lines - head_lines_held_, whole) : Cut{};
    head_lines_held_ += head.lines;
    line_ends_ += head.lines + cut(text, head.end, whole, whole).lines;
    rest_.append(text.substr(head.end));
    return add_to_loader(text.substr(0, head.end));
}

bool PreparedText::add_to_loader(std::string_view text)
{
    // The library counts in int on some builds: pieces stay well below that.
    constexpr std::size_t piece = 1 << 28;
    // Buffers that hold a text and nothing more (its bytes and their styles)
    // would be moved into larger ones by one of the first keys typed: tens
    // of milliseconds for megabytes, on the UI thread. The library grows
    // them by its own step (a sixth at least) when an addition overflows
    // their spare bytes, so the last few bytes go in apart, and the buffers
    // grow here.
    constexpr std::size_t last_bytes = 16;
    const std::size_t body = text.size() > 2 * last_bytes ? text.size() - last_bytes : text.size();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = at < body ? std::min(body, at + piece) : text.size();
        if (as_loader(loader_)->AddData(text.data() + at, static_cast<std::ptrdiff_t>(end - at)) != 0)
            return false;
        at = end;
    }
    return true;
}

PreparedText::Cut PreparedText::cut(std::string_view text, std::size_t from, std::size_t lines, std::size_t bytes)
{
    Cut slice;
    const std::size_t soft_end = bytes < text.size() - from ? from + bytes : text.size();
    for (std::size_t at = from; at < text.size(); ++at) {
        if (text[at] != '\n' && text[at] != '\r')
            continue;
        if (text[at] == '\r' && (at + 1 == text.size() || text[at + 1] == '\n'))
            continue;
        ++slice.lines;
        if (slice.lines == lines || at + 1 >= soft_end) {
            slice.end = at + 1;
            return slice;
        }
    }
    slice.end = text.size();
    return slice;
}

bool PreparedText::put_rest_slice(QsciScintilla& library)
{
    if (!has_rest())
        return false;
    const auto send = [&library](unsigned int message, unsigned long wparam = 0, long lparam = 0) {
        return library.SendScintilla(message, wparam, lparam);
    };
    // Room for the whole text and the library's own step of growth, made
    // once: grown as slices come, its buffers (bytes and styles) would be
    // copied whole again and again, and a text that just filled them would
    // be copied by one of the first keys typed.
    if (rest_put_ == 0)
        send(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(held_bytes_ + held_bytes_ / 6 + 4096));
    const Cut slice = cut(rest_, rest_put_, slice_lines, slice_bytes);
    const long read_only = send(QsciScintillaBase::SCI_GETREADONLY);
    const long collecting = send(QsciScintillaBase::SCI_GETUNDOCOLLECTION);
    const long announced = send(QsciScintillaBase::SCI_GETMODEVENTMASK);
    send(QsciScintillaBase::SCI_SETREADONLY, 0);
    send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0);
    // The text was the document's all along: no edit to announce.
    send(QsciScintillaBase::SCI_SETMODEVENTMASK, 0);
    library.SendScintilla(
        QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(slice.end - rest_put_), rest_.data() + rest_put_);
    send(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(announced));
    send(QsciScintillaBase::SCI_SETUNDOCOLLECTION, static_cast<unsigned long>(collecting));
    send(QsciScintillaBase::SCI_SETREADONLY, static_cast<unsigned long>(read_only));
    rest_put_ = slice.end;
    if (has_rest())
        return true;
    rest_ = std::string();
    rest_put_ = 0;
    return false;
}

void* PreparedText::to_document()
{
    return as_loader(take())->ConvertToDocument();
}

} // namespace scrivlet::kit
