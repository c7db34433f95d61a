#include "libs/textmate/regex.h"

#include <oniguruma.h>

#include <mutex>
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

// Lines reach the engine with a '\n' appended, so \z has to look past it.
std::string normalise_source(std::string_view source, bool& has_a, bool& has_g)
{
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\\' || i + 1 >= source.size()) {
            out += c;
            continue;
        }
        const char next = source[i + 1];
        if (next == 'z') {
            out += "$(?!\\n)(?<!\\n)";
        } else {
            has_a = has_a || next == 'A';
            has_g = has_g || next == 'G';
            out += c;
            out += next;
        }
        ++i;
    }
    return out;
}

// A variant in which a disallowed anchor can never match.
std::string anchor_variant(std::string_view source, bool allow_a, bool allow_g)
{
    constexpr std::string_view never = "\xEF\xBF\xBF";
    std::string out;
    out.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c != '\\' || i + 1 >= source.size()) {
            out += c;
            continue;
        }
        const char next = source[i + 1];
        if ((next == 'A' && !allow_a) || (next == 'G' && !allow_g)) {
            out += never;
        } else {
            out += c;
            out += next;
        }
        ++i;
    }
    return out;
}

int variant_index(bool allow_a, bool allow_g)
{
    return (allow_a ? 2 : 0) | (allow_g ? 1 : 0);
}

} // namespace

Regex::Regex(std::string_view source, std::uint32_t id) : id_(id)
{
    source_ = normalise_source(source, has_a_, has_g_);
    required_ = required_literals(source_);
}

Regex::~Regex()
{
    for (auto& variant : variants_) {
        if (auto* compiled = variant.load())
            onig_free(compiled);
    }
}

re_pattern_buffer* Regex::compiled(bool allow_a, bool allow_g) const
{
    // Without anchors every variant is the same pattern.
    allow_a = allow_a && has_a_;
    allow_g = allow_g && has_g_;
    const int index = variant_index(allow_a, allow_g);
    if (auto* ready = variants_[index].load(std::memory_order_acquire))
        return ready;
    if (rejected_[index].load(std::memory_order_acquire))
        return nullptr;

    initialise_oniguruma();
    const std::string pattern = (has_a_ || has_g_) ? anchor_variant(source_, allow_a, allow_g) : source_;
    OnigRegex compiled = nullptr;
    OnigErrorInfo error_info;
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    const int status = onig_new(&compiled, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                                ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &error_info);
    if (status != ONIG_NORMAL) {
        rejected_[index].store(true, std::memory_order_release);
        return nullptr;
    }
    // Two threads may compile the same variant; the first one published wins.
    re_pattern_buffer* expected = nullptr;
    if (!variants_[index].compare_exchange_strong(expected, compiled, std::memory_order_acq_rel)) {
        onig_free(compiled);
        return expected;
    }
    return compiled;
}

std::string Regex::check() const
{
    for (const bool allow_a : {false, true}) {
        for (const bool allow_g : {false, true}) {
            if (compiled(allow_a, allow_g))
                continue;
            initialise_oniguruma();
            const std::string pattern = anchor_variant(source_, allow_a, allow_g);
            OnigRegex regex = nullptr;
            OnigErrorInfo error_info;
            const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
            const int status = onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_CAPTURE_GROUP,
                                        ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &error_info);
            if (status == ONIG_NORMAL) {
                onig_free(regex);
                continue;
            }
            OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
            onig_error_code_to_str(message, status, &error_info);
            return reinterpret_cast<const char*>(message);
        }
    }
    return {};
}

bool has_back_references(std::string_view source)
{
    for (std::size_t i = 0; i + 1 < source.size(); ++i) {
        if (source[i] == '\\' && source[i + 1] >= '0' && source[i + 1] <= '9')
            return true;
    }
    return false;
}

std::string resolve_back_references(std::string_view source, std::string_view line,
                                    const std::vector<std::pair<int, int>>& captures)
{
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

Region::Region() : region_(onig_region_new()) {}

Region::~Region()
{
    if (region_)
        onig_region_free(region_, 1);
}

Region::Region(Region&& other) noexcept : region_(other.region_)
{
    other.region_ = nullptr;
}

Region& Region::operator=(Region&& other) noexcept
{
    std::swap(region_, other.region_);
    return *this;
}

} // namespace scrivlet::textmate
