/*
 * Wraps Oniguruma for the patterns found in grammars. A Pattern normalises its source once, then
 * compiles up to four variants on demand, one for each mix of allowed \A and \G anchors, and
 * publishes them through atomics so that threads share them without a lock. PatternPool hands out
 * one Pattern per source text. The two free functions at the end serve patterns that quote text
 * captured by an earlier match.
 */
#include "libs/textmate/regex.h"

#include <oniguruma.h>

#include <mutex>
#include <optional>
#include <vector>

namespace scrivlet::textmate {
namespace {

void initialise_oniguruma()
{
    static std::once_flag once;
    std::call_once(once, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
}

// Copies a pattern, letting `replace` rewrite each escape ("\\x" pairs):
// it returns the replacement text, or nothing to keep the escape.
template <typename Replace>
std::string rewrite_escapes(std::string_view source, Replace replace)
{
    // Escapes are consumed as pairs, so in \\A the first two characters are an escaped backslash
    // and the A is plain text, not an anchor.
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\\' || i + 1 >= source.size()) {
            out += c;
            continue;
        }
        const char next = source[++i];
        if (const std::optional<std::string_view> replacement = replace(next)) {
            out += *replacement;
        } else {
            out += c;
            out += next;
        }
    }
    return out;
}

// Lines reach the engine with a '\n' appended, so \z has to look past it.
std::string normalise_source(std::string_view source, bool& has_a, bool& has_g)
{
    // The flags are only ever raised here, so they must be false on entry.
    return rewrite_escapes(source, [&](char escaped) -> std::optional<std::string_view> {
        has_a = has_a || escaped == 'A';
        has_g = has_g || escaped == 'G';
        if (escaped == 'z')
            return "$(?!\\n)(?<!\\n)";
        return std::nullopt;
    });
}

// A variant in which a disallowed anchor can never match.
std::string anchor_variant(std::string_view source, bool allow_a, bool allow_g)
{
    return rewrite_escapes(source, [&](char escaped) -> std::optional<std::string_view> {
        if ((escaped == 'A' && !allow_a) || (escaped == 'G' && !allow_g))
            return "\xEF\xBF\xBF"; // U+FFFF, never in a line
        return std::nullopt;
    });
}

// Compiles one pattern as grammars expect it; the error text on failure.
OnigRegex compile(const std::string& pattern, std::string* error)
{
    initialise_oniguruma();
    OnigRegex regex = nullptr;
    OnigErrorInfo error_info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    // ONIG_OPTION_CAPTURE_GROUP keeps plain groups numbered even when a pattern also has named
    // ones. The caller owns the result and must release it with onig_free.
    const int status = onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8,
        ONIG_SYNTAX_DEFAULT, &error_info);
    if (status == ONIG_NORMAL)
        return regex;
    if (error) {
        OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
        onig_error_code_to_str(message, status, &error_info);
        *error = reinterpret_cast<const char*>(message);
    }
    return nullptr;
}

int variant_index(bool allow_a, bool allow_g)
{
    return (allow_a ? 2 : 0) | (allow_g ? 1 : 0);
}

} // namespace

Pattern::Pattern(std::string_view source)
{
    source_ = normalise_source(source, has_a_, has_g_);
    // Reads the normalised text, so source_ has to be set first.
    required_ = required_literals(source_);
}

Pattern::~Pattern()
{
    for (auto& variant : variants_) {
        if (auto* compiled = variant.load())
            onig_free(compiled);
    }
}

re_pattern_buffer* Pattern::compiled(bool allow_a, bool allow_g) const
{
    // Without anchors every variant is the same pattern.
    allow_a = allow_a && has_a_;
    // A pattern with \G but no \A maps (true, true) and (false, true) both to index 1, so it uses
    // just two of the slots.
    allow_g = allow_g && has_g_;
    const int index = variant_index(allow_a, allow_g);
    if (auto* ready = variants_[index].load(std::memory_order_acquire))
        return ready;
    // A failed compile is remembered, so a bad pattern is not compiled again on later calls.
    if (rejected_[index].load(std::memory_order_acquire))
        return nullptr;

    const std::string pattern = (has_a_ || has_g_) ? anchor_variant(source_, allow_a, allow_g) : source_;
    OnigRegex compiled = compile(pattern, nullptr);
    if (!compiled) {
        rejected_[index].store(true, std::memory_order_release);
        return nullptr;
    }
    // Two threads may compile the same variant; the first one published wins.
    re_pattern_buffer* expected = nullptr;
    // On failure compare_exchange_strong puts the winner into expected. A filled slot is not
    // replaced, so returned pointers stay valid as long as the Pattern.
    if (!variants_[index].compare_exchange_strong(expected, compiled, std::memory_order_acq_rel)) {
        onig_free(compiled);
        return expected;
    }
    return compiled;
}

std::string Pattern::check() const
{
    for (const bool allow_a : {false, true}) {
        for (const bool allow_g : {false, true}) {
            // compiled() discards the error text, so a failing variant is compiled a second time
            // to get it.
            if (compiled(allow_a, allow_g))
                continue;
            std::string error;
            if (OnigRegex regex = compile(anchor_variant(source_, allow_a, allow_g), &error))
                onig_free(regex);
            else
                return error;
        }
    }
    return {};
}

std::shared_ptr<const Pattern> PatternPool::get(std::string_view source)
{
    // Only the source is processed under this lock; Oniguruma compiles later, on the first call to
    // compiled().
    const std::lock_guard lock(mutex_);
    auto& pattern = patterns_[std::string(source)];
    if (!pattern)
        pattern = std::make_shared<const Pattern>(source);
    return pattern;
}

bool has_back_references(std::string_view source)
{
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\' && source[i + 1] >= '0' && source[i + 1] <= '9')
            return true;
    }
    return false;
}

// Puts captured text in place of references: with group 1 holding a.b, the source ^\1$ becomes
// ^a\.b$. A group that is out of range or did not match is replaced by nothing.
std::string resolve_back_references(
    std::string_view source, std::string_view line, const std::vector<std::pair<int, int>>& captures)
{
    // Blanks and # are listed because extended mode ignores them unless they are escaped.
    constexpr std::string_view special = "-\\{}*+?|^$.,[]()# \t\n\r\f\v";
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '\\' || i + 1 >= source.size() || source[i + 1] < '0' || source[i + 1] > '9') {
            out += source[i];
            continue;
        }
        std::size_t j = i + 1;
        std::size_t group = 0;
        while (j < source.size() && source[j] >= '0' && source[j] <= '9')
            group = group * 10 + static_cast<std::size_t>(source[j++] - '0');
        if (group < captures.size() && captures[group].first >= 0) {
            const auto [begin, end] = captures[group];
            for (const char c : line.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin))) {
                if (special.find(c) != std::string_view::npos)
                    out += '\\';
                out += c;
            }
        }
        i = j - 1;
    }
    return out;
}

} // namespace scrivlet::textmate
