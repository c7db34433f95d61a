#pragma once

#include "libs/textmate/scope.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::textmate {

class Grammar;

// One run of a line under one scope stack; `scopes` belongs to the
// tokenizer that made it.
struct Token {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    const ScopeNode* scopes = nullptr;
};

struct TokenizerOptions {
    // A line whose searches scan more positions than this in all is given
    // up, so a minified file cannot hold a thread for long. Counted in work,
    // not time, so a line comes out the same on a busy machine.
    std::uint64_t work_budget = 1'000'000;
    // Reusing search results, skipping patterns whose required text a line
    // lacks, probing short stretches and remembering lines. Off, every
    // pattern is searched in full each time: the reference the shortcuts are
    // tested against.
    bool shortcuts = true;
};

// Tokenizing grows with a line, and a line of megabytes (a document written
// without line breaks) would hold the thread that colours it on every pass.
// A line is tokenized up to this many bytes, as if it ended there: the rest
// is left plain, and the state at the cut goes on to the next line, so a
// construct left open there goes on too. The editor shows 20,000 bytes of a
// longer line from its start, so that part is coloured whole.
constexpr std::size_t tokenized_line_bytes = 24 * 1024;

// The part of a line that is tokenized: the whole line up to
// tokenized_line_bytes, else that many bytes cut back to a whole character.
// `line` may be any start of the line at least one byte longer than that.
std::string_view tokenized_part(std::string_view line);

// What the tokenizers of one text keep from one run to the next: a line met
// before in the same state is not tokenized again, so re-tokenizing an
// edited text costs about the edited lines. Bound to one grammar; used by
// one tokenizer at a time.
class LineMemory {
public:
    LineMemory();
    ~LineMemory();
    LineMemory(const LineMemory&) = delete;
    LineMemory& operator=(const LineMemory&) = delete;

    struct Impl;

private:
    friend class LineTokenizer;
    std::unique_ptr<Impl> impl_;
};

// The parse state between two lines. States of one memory (or of one
// tokenizer) that mean the same compare equal, so a re-tokenized line whose
// end state equals the old one leaves the lines after it as they were.
class LineState {
public:
    LineState() = default;
    // The state before the first line.
    bool at_start() const { return !frame_; }
    friend bool operator==(const LineState& a, const LineState& b) { return a.frame_ == b.frame_; }

private:
    friend class LineTokenizer;
    explicit LineState(std::shared_ptr<const void> frame) : frame_(std::move(frame)) {}
    std::shared_ptr<const void> frame_;
};

// Tokenizes a text line by line, carrying the parse state from one line to
// the next. One tokenizer per text; the grammar may be shared by many.
class LineTokenizer {
public:
    // Without a memory, lines are remembered for this tokenizer only.
    explicit LineTokenizer(const Grammar& grammar, TokenizerOptions options = {}, LineMemory* memory = nullptr);
    ~LineTokenizer();
    LineTokenizer(const LineTokenizer&) = delete;
    LineTokenizer& operator=(const LineTokenizer&) = delete;

    // The tokens of one line (its '\n' included when present), covering its
    // tokenized part in order. On an error (a line over the work budget, a
    // pattern that runs away) the state stays as it was before the line. The tokens' scope
    // stacks live as long as the tokenizer (or its memory).
    tl::expected<std::vector<Token>, std::string> tokenize_line(std::string_view line);

    // The state after the last line, and a way back to an earlier one, so a
    // text can be re-tokenized from any line.
    LineState state() const;
    void set_state(const LineState& state);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace scrivlet::textmate
