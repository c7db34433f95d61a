// A TeX formula, typeset in both styles.
#include "libs/texmath/texmath.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = scrivlet::fuzz::as_text(data, size);
    scrivlet::texmath::typeset(source, true);
    scrivlet::texmath::typeset(source, false);
    return 0;
}
