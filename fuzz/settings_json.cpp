// settings.json: whatever parses must also write and read back.
#include "fuzz/fuzz_input.h"
#include "src/settings/settings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto settings = scrivlet::parse_settings(scrivlet::fuzz::as_text(data, size));
    if (!settings)
        return 0;
    if (!scrivlet::parse_settings(scrivlet::serialize_settings(*settings)))
        std::abort();
    return 0;
}
