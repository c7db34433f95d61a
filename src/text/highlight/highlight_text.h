#pragma once

#include "src/util/text_snapshot.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet {

// A text as the highlighter reads it: a line at a time, from wherever the
// text lives, so no one copies it whole.
class HighlightText {
public:
    virtual ~HighlightText() = default;

    virtual std::size_t size() const = 0;
    // Lines are separated by '\n'; an empty text has one empty line, and a
    // text ending in '\n' an empty last line.
    virtual std::size_t line_count() const = 0;
    virtual std::size_t line_start(std::size_t line) const = 0;
    virtual std::size_t line_of(std::size_t offset) const = 0;
    // Bytes [start, end); `scratch` holds them when they are not stored in
    // one piece.
    virtual std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const = 0;

    std::size_t line_end(std::size_t line) const { return line + 1 < line_count() ? line_start(line + 1) : size(); }
    // The first `most` bytes of the line at most, its '\n' included, so a
    // long line is never copied whole.
    std::string_view line_head(std::size_t line, std::size_t most, std::string& scratch) const;
};

// A text held in one piece.
class StringHighlightText final : public HighlightText {
public:
    explicit StringHighlightText(std::string_view text);

    std::size_t size() const override { return text_.size(); }
    std::size_t line_count() const override { return starts_.size(); }
    std::size_t line_start(std::size_t line) const override { return starts_[line]; }
    std::size_t line_of(std::size_t offset) const override;
    std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const override;

private:
    std::string_view text_;
    std::vector<std::size_t> starts_;
};

// A snapshot read in its chunks, where it lies, never put in one piece.
class SnapshotHighlightText final : public HighlightText {
public:
    explicit SnapshotHighlightText(TextSnapshot text);

    std::size_t size() const override { return text_.size(); }
    std::size_t line_count() const override { return starts_.size(); }
    std::size_t line_start(std::size_t line) const override { return starts_[line]; }
    std::size_t line_of(std::size_t offset) const override;
    std::string_view bytes(std::size_t start, std::size_t end, std::string& scratch) const override;

private:
    TextSnapshot text_;
    std::vector<std::size_t> starts_;
};

} // namespace scrivlet
