#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "src/text/csv/csv_reader.h"

namespace scrivlet::csv {

// Writes records with "," and LF, quoting a field only when it holds a
// comma, a quote or a line break. Every record must have as many fields as
// the first one written.
class CsvWriter {
public:
    tl::expected<void, std::string> write(const Record& record);
    const std::string& output() const { return out_; }

private:
    void write_field(const std::string& field);

    std::string out_;
    std::optional<std::size_t> field_count_;
};

} // namespace scrivlet::csv
