// The hand-over message a later start sends: its header and its path batch.
#include "src/tray/handover_message.h"
#include "fuzz/fuzz_input.h"

#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace scrivlet::tray;
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    if (bytes.size() >= header_size)
        decode_header(bytes.first<header_size>());
    decode_path_batch(bytes);
    return 0;
}
