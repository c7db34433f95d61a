#pragma once

#include "libs/textmate/required_literals.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct re_pattern_buffer;

namespace scrivlet::textmate {

// One grammar pattern on Oniguruma. \A and \G only hold where the tokenizer
// allows them, so up to four variants are compiled, each on first use and
// safely from any thread.
class Regex {
public:
    Regex(std::string_view source, std::uint32_t id);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    std::uint32_t id() const { return id_; }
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
    std::uint32_t id_;
    bool has_a_ = false;
    bool has_g_ = false;
    std::optional<RequiredLiterals> required_;
    mutable std::array<std::atomic<re_pattern_buffer*>, 4> variants_{};
    mutable std::array<std::atomic<bool>, 4> rejected_{};
};

// Whether an end or while pattern refers back to the begin captures.
bool has_back_references(std::string_view source);
// Puts the escaped text of the begin captures in place of \1 … \99.
std::string resolve_back_references(
    std::string_view source, std::string_view line, const std::vector<std::pair<int, int>>& captures);

} // namespace scrivlet::textmate
