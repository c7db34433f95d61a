#include "src/document/large_editor/large_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "src/document/error_texts/error_texts.h"

namespace scrivlet::large_editor {

bool engine_trace_enabled()
{
    return std::getenv("SCRIVLET_ENGINE_TRACE") != nullptr;
}

void engine_trace(std::string_view message)
{
    if (!engine_trace_enabled())
        return;
    std::fprintf(stderr, "[engine-ui] %.*s\n", static_cast<int>(message.size()), message.data());
}

LargeEditor::LargeEditor(engine::EngineDocument document, bool replayed, QObject* parent)
    : kit::Entity(parent),
      text_(std::move(document), replayed),
      model_(text_.version(), replayed),
      pages_([this](std::uint64_t at, std::span<char> buffer) { return read_visible(at, buffer); },
          [this] { return visible_length(); })
{
}

LargeEditor::~LargeEditor() = default;

void LargeEditor::set_selections(Selection primary, std::vector<Selection> extras)
{
    model_.set_selections(primary, std::move(extras));
    notify();
}

void LargeEditor::set_focused(bool focused)
{
    if (focused_ == focused)
        return;
    focused_ = focused;
    if (!focused)
        on_focus_lost();
    notify();
}

std::uint64_t LargeEditor::visible_length() const
{
    const std::uint64_t length = document().length();
    const auto& marked = composition_.marked();
    return marked ? marked->shown_length(length) : length;
}

std::uint64_t LargeEditor::visible_to_document(std::uint64_t offset) const
{
    const auto& marked = composition_.marked();
    return marked ? marked->to_document(offset) : offset;
}

tl::expected<void, EditError> LargeEditor::read_visible(std::uint64_t offset, std::span<char> buffer) const
{
    const PageReader read_document = [this](std::uint64_t at, std::span<char> part) -> tl::expected<void, EditError> {
        if (auto read = engine::read_engine_window(document(), at, part); !read)
            return tl::unexpected(EditError::read(std::move(read.error())));
        return {};
    };
    const auto& marked = composition_.marked();
    if (!marked)
        return read_document(offset, buffer);
    return marked->read_shown(offset, buffer, read_document);
}

tl::expected<EditorPagePtr, EditError> LargeEditor::cursor_page()
{
    const auto& marked = composition_.marked();
    return pages_.caret_page(marked ? marked->replaced_start : model_.head());
}

void LargeEditor::invalidate_layout()
{
    model_.reset_layout_state();
    pages_.invalidate();
    visible_rows_.clear();
}

void LargeEditor::move_cursor_to(std::uint64_t offset, bool extend)
{
    model_.move_caret(offset, extend);
    const EditorPagePtr before = pages_.kept_caret_page();
    auto page = cursor_page();
    const bool page_changed = page ? (!before || (*page)->start != before->start) : before != nullptr;
    if (page_changed)
        tell_input(true);
    tell_input(false);
    notify();
}

tl::expected<std::string, std::string> LargeEditor::read_all() const
{
    std::string text(visible_length(), '\0');
    if (auto read = read_visible(0, std::span<char>(text.data(), text.size())); !read)
        return tl::unexpected(error_texts::text(read.error()));
    return text;
}

void LargeEditor::show_message(std::string text)
{
    editor_message_ = std::move(text);
    notify();
}

void LargeEditor::clear_message()
{
    editor_message_.reset();
}

void LargeEditor::tell_input(bool text_changed)
{
    if (focused_)
        emit input_state_changed(text_changed);
}

} // namespace scrivlet::large_editor
