/*
 * Works out which encoding a run of bytes is in by weighing a statistical detector's guess against
 * byte patterns checked here. sniff_encoding tries the cheap, certain signs first and runs the
 * detector last, while detect_legacy_encoding starts at the detector. Both end in
 * choose_legacy_encoding, which translates the guess to a standard name and then decides whether
 * there is enough evidence to keep it. No state outlives a call, as each guess gets a fresh
 * detector.
 */
#include "src/io/file/encoding_detection.h"

#include "src/io/file/legacy_codec.h"
#include "src/util/utf8.h"

#include <array>
#include <memory>
#include <optional>
#include <uchardet/uchardet.h>

namespace scrivlet {
namespace {

// Below this many non-ASCII bytes the detector's statistics are unreliable:
// it names single-byte encodings at random and misses short CJK text.
constexpr std::size_t trusted_non_ascii_bytes = 32;

// Gives an empty string when the detector cannot be created or rejects the data, which later
// matches no encoding. The name is copied into the result before the detector that owns it is
// freed.
std::string detector_guess(std::string_view bytes)
{
    std::unique_ptr<struct uchardet, decltype(&uchardet_delete)> detector(uchardet_new(), &uchardet_delete);
    if (!detector)
        return {};
    if (!bytes.empty() && uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) != 0)
        return {};
    uchardet_data_end(detector.get());
    const char* charset = uchardet_get_charset(detector.get());
    return charset ? charset : "";
}

// Four-byte sequences exist only in gb18030: a lead byte followed by a digit.
bool has_gb18030_four_byte_sequence(std::string_view bytes)
{
    for (std::size_t i = 0; i + 1 < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x81 || lead == 0xFF) {
            ++i;
            continue;
        }
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        if (next >= 0x30 && next <= 0x39)
            return true;
        // Steps over the whole pair so that a trail byte is not taken for a lead: 81 81 30 is a
        // pair and the digit 0, while a step of one would see 81 30 and report a four-byte
        // sequence.
        i += 2;
    }
    return false;
}

// The detector's charset names mapped to the Encoding Standard's; names it
// has no encoding for give none.
std::optional<std::string> standard_name(std::string_view guess, std::string_view bytes)
{
    struct Alias {
        std::string_view detector;
        std::string_view standard;
    };
    static constexpr std::array aliases = {
        Alias{"BIG5", "Big5"},
        Alias{"SHIFT_JIS", "Shift_JIS"},
        Alias{"EUC-JP", "EUC-JP"},
        Alias{"ISO-2022-JP", "ISO-2022-JP"},
        Alias{"EUC-KR", "EUC-KR"},
        Alias{"UHC", "EUC-KR"},
        Alias{"CP949", "EUC-KR"},
        Alias{"ASCII", "windows-1252"},
        Alias{"ISO-8859-1", "windows-1252"},
        Alias{"ISO-8859-9", "windows-1254"},
        Alias{"ISO-8859-11", "windows-874"},
        Alias{"TIS-620", "windows-874"},
        Alias{"MAC-CYRILLIC", "x-mac-cyrillic"},
        Alias{"IBM866", "IBM866"},
        Alias{"KOI8-R", "KOI8-R"},
        Alias{"KOI8-U", "KOI8-U"},
        Alias{"UTF-8", "UTF-8"},
    };
    // The detector has one name for both, so the bytes decide which of the two is reported.
    if (guess == "GB18030")
        return has_gb18030_four_byte_sequence(bytes) ? "gb18030" : "GBK";
    for (const auto& alias : aliases)
        if (alias.detector == guess)
            return std::string(alias.standard);
    // WINDOWS-125x and ISO-8859-x keep their names, written the standard's way.
    std::string name(guess);
    if (name.starts_with("WINDOWS-"))
        name = "windows-" + name.substr(8);
    // The lookup is case-sensitive, so the prefix had to be lowered first: WINDOWS-1251 is only
    // found as windows-1251.
    if (is_supported_legacy_encoding(name))
        return name;
    return std::nullopt;
}

// Stops at `enough`, so a large input is not scanned to its end once the threshold is met.
std::size_t count_non_ascii(std::string_view bytes, std::size_t enough)
{
    std::size_t count = 0;
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80 && ++count == enough)
            break;
    }
    return count;
}

// Every non-ASCII byte pairs up into a GB2312 character (both bytes in
// A1..FE), the common shape of short simplified-Chinese files.
bool looks_like_gb2312(std::string_view bytes)
{
    bool any = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80)
            continue;
        // A lead byte at the very end has no partner and rules the input out.
        if (lead < 0xA1 || lead == 0xFF || i + 1 == bytes.size())
            return false;
        const auto trail = static_cast<unsigned char>(bytes[++i]);
        if (trail < 0xA1 || trail == 0xFF)
            return false;
        any = true;
    }
    // Pure ASCII input has no pair to speak for GB2312 and gives false.
    return any;
}

std::string choose_legacy_encoding(std::string_view detector_charset, std::string_view bytes)
{
    const auto guess = standard_name(detector_charset, bytes);
    const bool trusted = count_non_ascii(bytes, trusted_non_ascii_bytes) >= trusted_non_ascii_bytes;
    if (guess && trusted)
        return *guess;
    // With 31 or fewer non-ASCII bytes a single-byte guess is dropped, but a multi-byte one can
    // still be confirmed by its strict byte structure.
    if (guess && is_multibyte_legacy_encoding(*guess) && decodes_cleanly(bytes, *guess))
        return *guess;
    if (looks_like_gb2312(bytes))
        return "GBK";
    return "windows-1252";
}

} // namespace

std::string detect_legacy_encoding(std::string_view bytes)
{
    return choose_legacy_encoding(detector_guess(bytes), bytes);
}

TextEncoding sniff_encoding(std::string_view head)
{
    // The marks come before the validity test because EF BB BF is itself valid UTF-8 and would
    // otherwise be reported without its mark.
    if (head.starts_with("\xEF\xBB\xBF"))
        return TextEncoding::with_tag(EncodingTag::Utf8Bom);
    if (head.starts_with("\xFF\xFE"))
        return TextEncoding::with_tag(EncodingTag::Utf16Le);
    if (head.starts_with("\xFE\xFF"))
        return TextEncoding::with_tag(EncodingTag::Utf16Be);
    if (!head.empty() && utf8::is_valid_prefix(head))
        return TextEncoding::utf8();
    // Kept in a variable so that the legacy choice below reuses this run of the detector.
    const std::string charset = detector_guess(head);
    if (charset == "UTF-8")
        return TextEncoding::utf8();
    return TextEncoding::legacy(choose_legacy_encoding(charset, head));
}

} // namespace scrivlet
