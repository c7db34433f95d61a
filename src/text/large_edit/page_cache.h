#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "src/text/large_edit/edit_model.h"
#include "src/text/large_edit/editor_page.h"

namespace scrivlet::large_editor {

// The pages the large editor reads its text through. Two are kept: the page
// around the caret, which every edit and input-method query asks for, and
// the last page asked for, which serves the rows and movements around it.
// A page dropped by `invalidate` lends its buffers to the next one built.
class PageCache {
public:
    // `read` fills a buffer with the text as shown; `visible_length` is its length.
    PageCache(PageReader read, std::function<std::uint64_t()> visible_length);

    tl::expected<EditorPagePtr, EditError> page_at(std::uint64_t offset);
    // The page around `caret`, kept apart from the last page.
    tl::expected<EditorPagePtr, EditError> caret_page(std::uint64_t caret);
    // The caret's page as kept, without reading; null after `invalidate`.
    const EditorPagePtr& kept_caret_page() const { return caret_page_; }

    // The next grapheme boundary strictly after (or before) `offset`.
    tl::expected<std::uint64_t, EditError> step_boundary(std::uint64_t offset, bool forward);
    // The grapheme boundary at or after (or at or before) `offset`.
    tl::expected<std::uint64_t, EditError> snap(std::uint64_t offset, bool forward);
    // A range with its start snapped back and its end forward.
    tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> snap_range(std::uint64_t start, std::uint64_t end);
    SnapBoundary snapper();

    // The text changed: no kept page holds.
    void invalidate();
    // The text as shown changed by one edit, [start, end) now `inserted`:
    // each kept page takes the edit when it can (a page that ends before the
    // edit needs none), so a key reads and segments only the lines it
    // touched; a page that cannot is dropped as by `invalidate`.
    void edited(std::uint64_t start, std::uint64_t end, std::string_view inserted);

private:
    tl::expected<EditorPagePtr, EditError> build(std::uint64_t offset);
    EditorPagePtr followed(EditorPagePtr page, std::uint64_t start, std::uint64_t end, std::string_view inserted);

    PageReader read_;
    std::function<std::uint64_t()> visible_length_;
    EditorPagePtr caret_page_;
    EditorPagePtr last_page_;
    EditorPagePtr retired_page_;
};

} // namespace scrivlet::large_editor
