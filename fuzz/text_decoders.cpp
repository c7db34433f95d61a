// A file's bytes: the encoding sniffed and detected, the whole text decoded,
// and the line breaks a large-file index counts in every encoding.
#include "fuzz/fuzz_input.h"
#include "src/io/file/encoding_detection.h"
#include "src/io/file/legacy_codec.h"
#include "src/io/file/text_codec.h"
#include "src/io/large_file/chunk_decoder.h"
#include "src/io/large_file/line_breaks.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace scrivlet;
    const auto bytes = fuzz::as_text(data, size);
    const TextEncoding sniffed = sniff_encoding(bytes);
    large_file::decode_to_utf8(bytes, sniffed);
    const DecodedText decoded = decode_text(std::string(bytes));
    encode_text(decoded.text, decoded.encoding);
    for (const char* name : {"GBK", "gb18030", "Big5", "Shift_JIS", "EUC-KR", "windows-1252"})
        decode_legacy(bytes, name);
    for (const EncodingTag tag : {EncodingTag::Utf8, EncodingTag::Utf16Le, EncodingTag::Utf16Be}) {
        const auto unit = large_file::break_unit_of(tag);
        large_file::count_breaks(unit, bytes, size % 2);
        large_file::find_last_break(unit, bytes, 1);
    }
    return 0;
}
