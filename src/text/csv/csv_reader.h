#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace scrivlet::csv {

using Record = std::vector<std::string>;

// Reads comma-separated records from memory. Quotes are the double quote,
// a doubled quote inside a quoted field is one quote; records end at line
// breaks outside quotes, blank lines are skipped, records may differ in
// length and fields are not trimmed. Reading is lenient about stray quotes;
// the only error is a field that is not valid UTF-8.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // The next record, nothing at the end of the text, or an error message.
    tl::expected<std::optional<Record>, std::string> next();

private:
    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t record_index_ = 0;
    std::size_t line_ = 1;
};

} // namespace scrivlet::csv
