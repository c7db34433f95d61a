/*
 * Implements sets of code points on ICU's UnicodeSet, which stays hidden behind Impl so that the
 * header needs no ICU. Sets start from ranges, property names or fixed patterns, are combined in
 * place and are read back as ranges. Steps that could bring in surrogates or multi-character
 * strings remove them afterwards; combining two sets that have neither cannot add them.
 */
#include "libs/regex/code_set.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <string>

namespace scrivlet::regex {

struct CodeSet::Impl {
    icu::UnicodeSet set;

    void drop_surrogates()
    {
        set.remove(0xD800, 0xDFFF);
        set.removeAllStrings();
    }
};

CodeSet::CodeSet() : impl_(std::make_unique<Impl>())
{
}
// Defined here because destroying impl_ needs the complete Impl.
CodeSet::~CodeSet() = default;
CodeSet::CodeSet(const CodeSet& other) : impl_(std::make_unique<Impl>(*other.impl_))
{
}
CodeSet& CodeSet::operator=(const CodeSet& other)
{
    if (this != &other)
        impl_ = std::make_unique<Impl>(*other.impl_);
    return *this;
}
// A moved-from set has no Impl left, so it may only be destroyed or assigned to.
CodeSet::CodeSet(CodeSet&&) noexcept = default;
CodeSet& CodeSet::operator=(CodeSet&&) noexcept = default;

CodeSet CodeSet::single(char32_t c)
{
    return range(c, c);
}

CodeSet CodeSet::range(char32_t lo, char32_t hi)
{
    CodeSet result;
    result.add_range(lo, hi);
    return result;
}

// add_range() cuts out the surrogates, which leaves two ranges: 0 to 0xD7FF and 0xE000 to
// 0x10FFFF.
CodeSet CodeSet::all_scalars()
{
    return range(0, 0x10FFFF);
}

static bool is_property_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
        || c == ' ' || c == '=' || c == ':' || c == '.';
}

std::optional<CodeSet> CodeSet::property(std::string_view name)
{
    // Only plain names reach ICU, so a name can never be read as set syntax.
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_property_name_char))
        return std::nullopt;
    std::string key(name);
    std::string value;
    // Splits at the first '=' or ':', so "sc=Han" gives key "sc" and value "Han". A separator with
    // nothing on one side is refused.
    if (auto split = key.find_first_of("=:"); split != std::string::npos) {
        value = key.substr(split + 1);
        key.resize(split);
        if (key.empty() || value.empty())
            return std::nullopt;
    }
    // A bare script name means the characters used in that script, which
    // includes shared punctuation (script extensions).
    if (value.empty() && u_getPropertyValueEnum(UCHAR_GENERAL_CATEGORY_MASK, key.c_str()) == UCHAR_INVALID_CODE
        && u_getPropertyEnum(key.c_str()) == UCHAR_INVALID_CODE
        && u_getPropertyValueEnum(UCHAR_SCRIPT, key.c_str()) != UCHAR_INVALID_CODE) {
        // General categories and property names take precedence over scripts. "Greek" is neither,
        // so it is looked up as scx=Greek.
        value = key;
        key = "scx";
    }
    CodeSet result;
    UErrorCode status = U_ZERO_ERROR;
    result.impl_->set.applyPropertyAlias(
        icu::UnicodeString::fromUTF8(key), icu::UnicodeString::fromUTF8(value), status);
    if (U_FAILURE(status))
        return std::nullopt;
    result.impl_->drop_surrogates();
    return result;
}

// Meant for fixed ASCII patterns: a pattern ICU rejects yields an empty set and no error.
static CodeSet from_pattern(const char* pattern)
{
    CodeSet result;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
    for (int32_t i = 0; U_SUCCESS(status) && i < set.getRangeCount(); ++i)
        result.add_range(char32_t(set.getRangeStart(i)), char32_t(set.getRangeEnd(i)));
    return result;
}

CodeSet CodeSet::unicode_word()
{
    // Parsed once on the first call; each caller gets its own copy to modify.
    static const CodeSet word = from_pattern("[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]");
    return word;
}

CodeSet CodeSet::unicode_digit()
{
    static const CodeSet digit = from_pattern("[\\p{Nd}]");
    return digit;
}

CodeSet CodeSet::unicode_space()
{
    static const CodeSet space = from_pattern("[\\p{White_Space}]");
    return space;
}

void CodeSet::add(const CodeSet& other)
{
    impl_->set.addAll(other.impl_->set);
}

void CodeSet::add_range(char32_t lo, char32_t hi)
{
    impl_->set.add(UChar32(lo), UChar32(hi));
    impl_->drop_surrogates();
}

void CodeSet::intersect(const CodeSet& other)
{
    impl_->set.retainAll(other.impl_->set);
}

void CodeSet::subtract(const CodeSet& other)
{
    impl_->set.removeAll(other.impl_->set);
}

void CodeSet::symmetric_difference(const CodeSet& other)
{
    impl_->set.complementAll(other.impl_->set);
}

void CodeSet::negate()
{
    // The complement spans all code points, so it takes in the surrogates the set lacked, and they
    // have to go again.
    impl_->set.complement();
    impl_->drop_surrogates();
}

void CodeSet::case_fold(bool ascii_only)
{
    if (ascii_only) {
        icu::UnicodeSet extra;
        // The two cases lie 32 apart, 'A' being 65 and 'a' 97. Characters beyond ASCII that fold
        // to a letter, such as the Kelvin sign for 'k', are not added.
        for (UChar32 c = 'A'; c <= 'Z'; ++c) {
            if (impl_->set.contains(c))
                extra.add(c + 32);
            if (impl_->set.contains(c + 32))
                extra.add(c);
        }
        impl_->set.addAll(extra);
        return;
    }
    // May add strings as well, such as "ss" for U+00DF; the next call removes them too.
    impl_->set.closeOver(USET_CASE_INSENSITIVE);
    impl_->drop_surrogates();
}

bool CodeSet::empty() const
{
    return impl_->set.isEmpty();
}

bool CodeSet::contains(char32_t c) const
{
    return impl_->set.contains(UChar32(c));
}

// The ranges are ascending and do not overlap, which the binary search in is_unicode_word_char()
// relies on.
std::vector<CodeRange> CodeSet::ranges() const
{
    std::vector<CodeRange> result;
    result.reserve(std::size_t(impl_->set.getRangeCount()));
    for (int32_t i = 0; i < impl_->set.getRangeCount(); ++i)
        result.emplace_back(char32_t(impl_->set.getRangeStart(i)), char32_t(impl_->set.getRangeEnd(i)));
    return result;
}

bool is_unicode_word_char(char32_t c)
{
    if (c < 0x80)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    static const std::vector<CodeRange> word = CodeSet::unicode_word().ranges();
    // Finds the first range that starts after c, so only the one before it can contain c. For
    // U+00D7 that is the range ending at U+00D6, hence false.
    auto it = std::upper_bound(
        word.begin(), word.end(), c, [](char32_t value, const CodeRange& r) { return value < r.first; });
    return it != word.begin() && c <= std::prev(it)->second;
}

} // namespace scrivlet::regex
