#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace scrivlet::json {

// Writes the profile files' JSON layout: two spaces of indentation per
// level, one member or element per line, ": " after a key, "{}" and "[]"
// for empty containers, no line break after the last closing bracket.
class TextWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    // `text` must be UTF-8.
    void string_value(std::string_view text);
    void null_value();
    void bool_value(bool value);
    void unsigned_value(std::uint64_t value);
    void signed_value(std::int64_t value);
    // Non-finite values are written as null.
    void float_value(float value);
    void double_value(double value);

    std::size_t size() const { return out_.size(); }
    std::string take() { return std::move(out_); }

private:
    void begin_value();
    void open(char bracket);
    void close(char bracket);

    std::string out_;
    // Per open container: how many members or elements it has so far.
    std::vector<std::size_t> counts_;
    bool after_key_ = false;
};

// The shortest decimal text that reads back as the same 32-bit float: plain
// notation from 0.000001 to below 1e13 with ".0" on whole numbers, exponent
// form otherwise ("1e+13", "1.5e-7"). `value` must be finite.
std::string format_float(float value);
// The same for a double.
std::string format_double(double value);

} // namespace scrivlet::json
