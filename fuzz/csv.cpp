// A CSV document: every record the reader gives, then the formatter's rewrite.
#include "fuzz/fuzz_input.h"
#include "src/text/csv/csv_reader.h"
#include "src/text/format/format_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto text = scrivlet::fuzz::as_text(data, size);
    scrivlet::csv::CsvReader reader(text);
    for (;;) {
        const auto record = reader.next();
        if (!record || !*record)
            break;
    }
    scrivlet::format::format_text("csv", text);
    return 0;
}
