#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace scrivlet::regex {

using CodeRange = std::pair<char32_t, char32_t>; // inclusive

// A set of Unicode scalar values. Surrogates never belong to a set, so
// every member has a UTF-8 form.
class CodeSet {
public:
    CodeSet();
    ~CodeSet();
    CodeSet(const CodeSet& other);
    CodeSet& operator=(const CodeSet& other);
    CodeSet(CodeSet&&) noexcept;
    CodeSet& operator=(CodeSet&&) noexcept;

    static CodeSet single(char32_t c);
    static CodeSet range(char32_t lo, char32_t hi);
    static CodeSet all_scalars();
    // A Unicode property, general category or script as written inside
    // \p{...}, e.g. "Greek", "Lu", "sc=Han"; nothing when unknown.
    static std::optional<CodeSet> property(std::string_view name);
    static CodeSet unicode_word();
    static CodeSet unicode_digit();
    static CodeSet unicode_space();

    void add(const CodeSet& other);
    void add_range(char32_t lo, char32_t hi);
    void intersect(const CodeSet& other);
    void subtract(const CodeSet& other);
    void symmetric_difference(const CodeSet& other);
    void negate();
    // Adds every scalar that is equal to a member under simple case folding;
    // with ascii_only, only A-Z and a-z pair up.
    void case_fold(bool ascii_only);

    bool empty() const;
    bool contains(char32_t c) const;
    std::vector<CodeRange> ranges() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True for the characters \w matches in Unicode mode.
bool is_unicode_word_char(char32_t c);

} // namespace scrivlet::regex
