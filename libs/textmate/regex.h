#pragma once

#include "libs/textmate/required_literals.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct re_pattern_buffer;

namespace scrivlet::textmate {

// One grammar pattern on Oniguruma. \A and \G only hold where the tokenizer
// allows them, so up to four variants are compiled, each on first use and
// safely from any thread.
class Pattern {
public:
    explicit Pattern(std::string_view source);
    ~Pattern();
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    const std::string& source() const { return source_; }
    // Texts without which a subject cannot match; none when unknown.
    const std::optional<RequiredLiterals>& required() const { return required_; }
    bool has_a_anchor() const { return has_a_; }
    bool has_g_anchor() const { return has_g_; }
    // Null when Oniguruma rejects the pattern; such a pattern never matches.
    re_pattern_buffer* compiled(bool allow_a, bool allow_g) const;
    // Compiles every variant the tokenizer may use; the error text of the
    // first one Oniguruma rejects, or empty.
    std::string check() const;

private:
    std::string source_;
    bool has_a_ = false;
    bool has_g_ = false;
    std::optional<RequiredLiterals> required_;
    mutable std::array<std::atomic<re_pattern_buffer*>, 4> variants_{};
    mutable std::array<std::atomic<bool>, 4> rejected_{};
};

// The patterns of one set of grammars by their source. Grammars embed each
// other, so one source is met in several compiled grammars (a language's
// own and every one that embeds it), and its compiled form, some kilobytes,
// is made once.
class PatternPool {
public:
    std::shared_ptr<const Pattern> get(std::string_view source);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Pattern>> patterns_;
};

// A pattern as one compiled grammar uses it: its id numbers the search
// results a tokenizer keeps for it.
class Regex {
public:
    Regex(std::string_view source, std::uint32_t id) : Regex(std::make_shared<const Pattern>(source), id) {}
    Regex(std::shared_ptr<const Pattern> pattern, std::uint32_t id) : pattern_(std::move(pattern)), id_(id) {}

    std::uint32_t id() const { return id_; }
    const std::string& source() const { return pattern_->source(); }
    const std::optional<RequiredLiterals>& required() const { return pattern_->required(); }
    bool has_a_anchor() const { return pattern_->has_a_anchor(); }
    bool has_g_anchor() const { return pattern_->has_g_anchor(); }
    re_pattern_buffer* compiled(bool allow_a, bool allow_g) const { return pattern_->compiled(allow_a, allow_g); }
    std::string check() const { return pattern_->check(); }

private:
    std::shared_ptr<const Pattern> pattern_;
    std::uint32_t id_;
};

// Whether an end or while pattern refers back to the begin captures.
bool has_back_references(std::string_view source);
// Puts the escaped text of the begin captures in place of \1 … \99.
std::string resolve_back_references(
    std::string_view source, std::string_view line, const std::vector<std::pair<int, int>>& captures);

} // namespace scrivlet::textmate
