// Document formatting: the first line names the language ("json", "yaml",
// ...), the rest is the text. Every outcome is a text or a message, never a
// crash or a throw.
#include "fuzz/fuzz_input.h"
#include "src/text/format/format_text.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input = scrivlet::fuzz::as_text(data, size);
    const std::size_t line_end = input.find('\n');
    if (line_end == std::string_view::npos)
        return 0;
    scrivlet::format::format_text(input.substr(0, line_end), input.substr(line_end + 1));
    return 0;
}
