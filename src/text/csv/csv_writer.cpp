/*
 * Builds CSV text in memory: write checks a record's field count, appends it as one line and
 * leaves the quoting of each field to write_field.
 */
#include "src/text/csv/csv_writer.h"

namespace scrivlet::csv {

tl::expected<void, std::string> CsvWriter::write(const Record& record)
{
    // The first record fixes the count, and a mismatch returns before anything is appended, so the
    // output holds whole records only.
    if (field_count_ && *field_count_ != record.size())
        return tl::unexpected("CSV error: found record with " + std::to_string(record.size())
            + " fields, but the previous record has " + std::to_string(*field_count_) + " fields");
    field_count_ = record.size();
    // A record that would write nothing must still show up as a line.
    if (record.empty() || (record.size() == 1 && record.front().empty())) {
        // A bare line feed would read back as a blank line, which CsvReader skips.
        out_ += "\"\"\n";
        return {};
    }
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (i > 0)
            out_.push_back(',');
        write_field(record[i]);
    }
    out_.push_back('\n');
    return {};
}

void CsvWriter::write_field(const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out_ += field;
        return;
    }
    out_.push_back('"');
    // Inner quotes are doubled, so `a"b` becomes `"a""b"`.
    for (const char c : field) {
        if (c == '"')
            out_.push_back('"');
        out_.push_back(c);
    }
    out_.push_back('"');
}

} // namespace scrivlet::csv
