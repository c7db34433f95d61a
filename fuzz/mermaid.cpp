// A Mermaid diagram, parsed, laid out and written as SVG.
#include "libs/mermaid/mermaid.h"
#include "fuzz/fuzz_input.h"
#include "libs/mermaid/theme.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    scrivlet::mermaid::render_svg(scrivlet::fuzz::as_text(data, size), scrivlet::mermaid::light_theme());
    return 0;
}
