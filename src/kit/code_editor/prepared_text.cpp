#include "src/kit/code_editor/prepared_text.h"

#include "src/kit/code_editor/display_pieces.h"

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
      held_bytes_(std::exchange(other.held_bytes_, 0))
{
}

PreparedText& PreparedText::operator=(PreparedText&& other) noexcept
{
    if (this != &other) {
        if (loader_)
            as_loader(loader_)->Release();
        loader_ = other.take();
        breaks_ = std::move(other.breaks_);
        held_bytes_ = std::exchange(other.held_bytes_, 0);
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

void* PreparedText::to_document()
{
    return as_loader(take())->ConvertToDocument();
}

} // namespace scrivlet::kit
