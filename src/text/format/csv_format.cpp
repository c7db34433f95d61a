/*
 * Formats CSV by passing records one at a time from the reader to the writer, which does the
 * quoting and requires each record to be as long as the first.
 */
#include "src/text/format/data_formats.h"
#include "src/text/format/format_limits.h"

#include "src/text/csv/csv_reader.h"
#include "src/text/csv/csv_writer.h"

namespace scrivlet::format {

Formatted format_csv(std::string_view text)
{
    csv::CsvReader reader(text);
    csv::CsvWriter writer;
    // The header is written even when the text holds no record at all.
    auto header = reader.next();
    if (!header)
        return tl::unexpected(FormatError::parse_failed("CSV", header.error()));
    // With no record to read, an empty one is written instead, giving a line that holds just `""`.
    if (auto written = writer.write(header->value_or(csv::Record{})); !written)
        return tl::unexpected(FormatError{FormatError::Kind::Verbatim, {}, written.error()});
    while (true) {
        check_stop();
        auto record = reader.next();
        if (!record)
            return tl::unexpected(FormatError::parse_failed("CSV", record.error()));
        // The outer value separates success from a read error, the inner one a record from the end
        // of the text.
        if (!*record)
            break;
        if (auto written = writer.write(**record); !written)
            return tl::unexpected(FormatError{FormatError::Kind::Verbatim, {}, written.error()});
    }
    return writer.output();
}

} // namespace scrivlet::format
