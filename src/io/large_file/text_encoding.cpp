/*
 * Settles a file's encoding from its first bytes, trying the byte-order marks and strict UTF-8
 * validation first and asking the uchardet library only when neither gives an answer.
 */
#include "src/io/large_file/text_encoding.h"

#include "src/io/large_file/utf8.h"

#include <memory>
#include <uchardet.h>

namespace scrivlet::large_file {
namespace {

std::string detector_guess(std::string_view sample)
{
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, decltype(&uchardet_delete)> detector(
        uchardet_new(), &uchardet_delete);
    if (!sample.empty())
        uchardet_handle_data(detector.get(), sample.data(), sample.size());
    uchardet_data_end(detector.get());
    const char* charset = uchardet_get_charset(detector.get());
    // The name is held by the detector, so it is copied before the detector is deleted on return.
    return charset != nullptr ? std::string(charset) : std::string();
}

} // namespace

std::uint64_t bom_length_of(EncodingTag tag)
{
    switch (tag) {
    case EncodingTag::Utf8Bom:
        return 3;
    case EncodingTag::Utf16Le:
    case EncodingTag::Utf16Be:
        return 2;
    case EncodingTag::Utf8:
    case EncodingTag::Other:
        break;
    }
    return 0;
}

TextEncoding sniff_encoding(std::string_view sample)
{
    // The marks must be tested before validity: EF BB BF is itself well-formed UTF-8, so a marked
    // file would otherwise come out as plain Utf8 with a mark length of 0.
    if (sample.starts_with("\xEF\xBB\xBF"))
        return {EncodingTag::Utf8Bom, {}};
    if (sample.starts_with("\xFF\xFE"))
        return {EncodingTag::Utf16Le, {}};
    if (sample.starts_with("\xFE\xFF"))
        return {EncodingTag::Utf16Be, {}};
    if (!sample.empty() && check_utf8(sample).valid)
        return {EncodingTag::Utf8, {}};
    const std::string guess = detector_guess(sample);
    // No guess at all (an empty file) reads as UTF-8, the program's default.
    if (guess.empty() || guess == "UTF-8" || guess == "ASCII")
        return {EncodingTag::Utf8, {}};
    return {EncodingTag::Other, guess};
}

} // namespace scrivlet::large_file
