// session.json: whatever parses must also write and read back.
#include "fuzz/fuzz_input.h"
#include "src/settings/session.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto session = scrivlet::parse_session(scrivlet::fuzz::as_text(data, size));
    if (!session)
        return 0;
    if (!scrivlet::parse_session(scrivlet::serialize_session(*session)))
        std::abort();
    return 0;
}
