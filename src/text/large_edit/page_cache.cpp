#include "src/text/large_edit/page_cache.h"

namespace scrivlet::large_editor {

PageCache::PageCache(PageReader read, std::function<std::uint64_t()> visible_length)
    : read_(std::move(read)),
      visible_length_(std::move(visible_length))
{
}

tl::expected<EditorPagePtr, EditError> PageCache::build(std::uint64_t offset)
{
    std::shared_ptr<EditorPage> reuse;
    if (retired_page_.use_count() == 1)
        reuse = std::const_pointer_cast<EditorPage>(std::move(retired_page_));
    retired_page_.reset();
    return build_editor_page(offset, visible_length_(), read_, std::move(reuse));
}

tl::expected<EditorPagePtr, EditError> PageCache::page_at(std::uint64_t offset)
{
    if (last_page_ && last_page_->reusable_for(offset, visible_length_()))
        return last_page_;
    auto page = build(offset);
    if (!page)
        return page;
    // The page it replaces lends its buffers to a later build, unless it is still the caret's.
    EditorPagePtr previous = std::exchange(last_page_, *page);
    if (previous != caret_page_)
        retired_page_ = std::move(previous);
    return page;
}

tl::expected<EditorPagePtr, EditError> PageCache::caret_page(std::uint64_t caret)
{
    if (caret_page_ && caret_page_->reusable_for(caret, visible_length_()))
        return caret_page_;
    auto page = page_at(caret);
    if (page)
        caret_page_ = *page;
    return page;
}

tl::expected<std::uint64_t, EditError> PageCache::step_boundary(std::uint64_t offset, bool forward)
{
    auto page = page_at(offset);
    if (!page)
        return tl::unexpected(page.error());
    return (*page)->grapheme_boundary(offset, forward, true, visible_length_());
}

tl::expected<std::uint64_t, EditError> PageCache::snap(std::uint64_t offset, bool forward)
{
    auto page = page_at(offset);
    if (!page)
        return tl::unexpected(page.error());
    return (*page)->grapheme_boundary(offset, forward, false, visible_length_());
}

tl::expected<std::pair<std::uint64_t, std::uint64_t>, EditError> PageCache::snap_range(
    std::uint64_t start, std::uint64_t end)
{
    auto snapped_start = snap(start, false);
    if (!snapped_start)
        return tl::unexpected(snapped_start.error());
    auto snapped_end = snap(end, true);
    if (!snapped_end)
        return tl::unexpected(snapped_end.error());
    return std::pair{*snapped_start, *snapped_end};
}

SnapBoundary PageCache::snapper()
{
    return [this](std::uint64_t offset, bool forward) { return snap(offset, forward); };
}

void PageCache::edited(std::uint64_t start, std::uint64_t end, std::string_view inserted)
{
    EditorPagePtr caret = std::move(caret_page_);
    const bool one_page = caret == last_page_;
    if (one_page)
        caret.reset();
    last_page_ = followed(std::move(last_page_), start, end, inserted);
    // The caret's own page, when the rows come from another one, follows
    // the edit too: a key far below the top row then builds no page.
    caret_page_ = followed(std::move(caret), start, end, inserted);
}

// The page as the edit leaves it: unchanged when the edit lies past its
// end, patched when it lies inside, else retired.
EditorPagePtr PageCache::followed(EditorPagePtr page, std::uint64_t start, std::uint64_t end, std::string_view inserted)
{
    if (!page)
        return nullptr;
    if (start > page->end())
        return page;
    if (page.use_count() == 1) {
        const auto patched = std::const_pointer_cast<EditorPage>(page);
        if (patch_editor_page(*patched, start, end, inserted, visible_length_(), read_))
            return page;
    }
    retired_page_ = std::move(page);
    return nullptr;
}

void PageCache::invalidate()
{
    caret_page_.reset();
    if (last_page_)
        retired_page_ = std::move(last_page_);
}

} // namespace scrivlet::large_editor
