/*
 * Finds ill-formed UTF-8 in one forward walk that skips ASCII eight bytes at a time and classifies
 * everything else one sequence at a time. Checking stops at the first fault, while sanitizing
 * visits them all and copies the good runs between. Nothing is remembered between calls, so a
 * sequence split over two buffers counts as cut off in the first.
 */
#include "src/io/large_file/utf8.h"

#include <cstdint>
#include <cstring>

namespace scrivlet::large_file {
namespace {

enum class StepKind { Valid, Invalid, CutOff };

struct Step {
    StepKind kind;
    // Bytes consumed: the sequence when valid, the maximal invalid prefix
    // otherwise (at least one byte).
    std::size_t length;
};

// Decodes the sequence at `p` following the well-formedness table of the
// Unicode standard, so that replacement follows the "maximal subpart" rule.
Step step_at(const unsigned char* p, std::size_t remaining)
{
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {StepKind::Valid, 1};
    std::size_t need = 0;
    // Only the second byte's range is ever narrowed: E0 and F0 raise its floor to bar overlong
    // forms, ED lowers its ceiling to bar surrogates, and F4 to stay within U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {StepKind::Invalid, 1};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // Tested before p[i] is read, which keeps the read inside the buffer.
        if (i >= remaining)
            return {StepKind::CutOff, i};
        const unsigned char c = p[i];
        const unsigned char lo = i == 1 ? low : 0x80;
        const unsigned char hi = i == 1 ? high : 0xBF;
        // The offending byte is not consumed: E2 82 41 gives length 2, and 41 is then read afresh
        // as a valid "A".
        if (c < lo || c > hi)
            return {StepKind::Invalid, i};
    }
    return {StepKind::Valid, need + 1};
}

bool word_is_ascii(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return (word & 0x8080808080808080ULL) == 0;
}

// Calls `on_fault(step, position)` for each sequence that is not valid, in
// order, until it returns false.
template <typename OnFault>
void for_each_fault(std::string_view bytes, OnFault on_fault)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8 && word_is_ascii(p + i)) {
            i += 8;
            continue;
        }
        const Step step = step_at(p + i, size - i);
        if (step.kind != StepKind::Valid && !on_fault(step, i))
            return;
        i += step.length;
    }
}

} // namespace

Utf8Check check_utf8(std::string_view bytes)
{
    Utf8Check result;
    result.has_nul = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    // A cut-off sequence can only come last, so an earlier invalid one ends the walk with
    // truncated_tail still false.
    for_each_fault(bytes, [&](const Step& step, std::size_t) {
        if (step.kind == StepKind::CutOff)
            result.truncated_tail = true;
        else
            result.valid = false;
        return false;
    });
    return result;
}

void append_sanitized_utf8(std::string_view bytes, std::string& out)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    out.reserve(out.size() + bytes.size());
    std::size_t run_start = 0;
    for_each_fault(bytes, [&](const Step& step, std::size_t position) {
        out.append(bytes.substr(run_start, position - run_start));
        out.append(replacement);
        // For 61 FF 62 the fault at 1 appends 61 and the replacement, then the next run starts at
        // 2.
        run_start = position + step.length;
        return true;
    });
    out.append(bytes.substr(run_start));
}

} // namespace scrivlet::large_file
