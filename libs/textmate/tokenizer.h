#pragma once

#include "libs/textmate/scope.h"

#include <tl/expected.hpp>

#include <chrono>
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
    // A line that takes longer is given up, so a minified file cannot hold a
    // thread for long.
    std::chrono::milliseconds time_budget{100};
    // Reusing search results, skipping patterns whose required text a line
    // lacks, probing short stretches and remembering lines. Off, every
    // pattern is searched in full each time: the reference the shortcuts are
    // tested against.
    bool shortcuts = true;
};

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

// Tokenizes a text line by line, carrying the parse state from one line to
// the next. One tokenizer per text; the grammar may be shared by many.
class LineTokenizer {
public:
    // Without a memory, lines are remembered for this tokenizer only.
    explicit LineTokenizer(const Grammar& grammar, TokenizerOptions options = {}, LineMemory* memory = nullptr);
    ~LineTokenizer();
    LineTokenizer(const LineTokenizer&) = delete;
    LineTokenizer& operator=(const LineTokenizer&) = delete;

    // The tokens of one line (its '\n' included when present), covering it in
    // order. On an error (a line over the time budget, a pattern that runs
    // away) the state stays as it was before the line. The tokens' scope
    // stacks live as long as the tokenizer (or its memory).
    tl::expected<std::vector<Token>, std::string> tokenize_line(std::string_view line);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace scrivlet::textmate
