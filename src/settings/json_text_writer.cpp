/*
 * Appends JSON text to a single string as the calls arrive, without building a tree. Values pass
 * through begin_value(), which derives separator and indentation from counts_ and after_key_.
 * open() pushes a count and close() pops it, so begin and end calls must pair up. Floating-point
 * numbers go through shortest_text, which rearranges the digits produced by std::to_chars.
 */
#include "src/settings/json_text_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

namespace scrivlet::json {

void TextWriter::begin_value()
{
    // A value that follows its key stays on the key's line and is not counted again.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (counts_.empty())
        return;
    // The count is tested before it is incremented, so only the first entry goes without a comma.
    out_ += counts_.back()++ == 0 ? "\n" : ",\n";
    out_.append(2 * counts_.size(), ' ');
}

void TextWriter::open(char bracket)
{
    begin_value();
    out_ += bracket;
    counts_.push_back(0);
}

void TextWriter::close(char bracket)
{
    // Needs an open container. The count is popped before indenting, which lines the bracket up
    // with the level outside.
    const bool empty = counts_.back() == 0;
    counts_.pop_back();
    if (!empty) {
        out_ += '\n';
        out_.append(2 * counts_.size(), ' ');
    }
    out_ += bracket;
}

void TextWriter::begin_object()
{
    open('{');
}
void TextWriter::end_object()
{
    close('}');
}
void TextWriter::begin_array()
{
    open('[');
}
void TextWriter::end_array()
{
    close(']');
}

void TextWriter::key(std::string_view name)
{
    // Writing the name as a string value makes begin_value() count the member, so the flag must be
    // set only afterwards.
    string_value(name);
    out_ += ": ";
    after_key_ = true;
}

void TextWriter::string_value(std::string_view text)
{
    begin_value();
    out_ += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out_ += "\\\""; break;
        case '\\': out_ += "\\\\"; break;
        case '\b': out_ += "\\b"; break;
        case '\f': out_ += "\\f"; break;
        case '\n': out_ += "\\n"; break;
        case '\r': out_ += "\\r"; break;
        case '\t': out_ += "\\t"; break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
            // control characters without the cast.
            if (static_cast<unsigned char>(c) < 0x20)
                out_ += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
            else
                out_ += c;
        }
    }
    out_ += '"';
}

void TextWriter::null_value()
{
    begin_value();
    out_ += "null";
}

void TextWriter::bool_value(bool value)
{
    begin_value();
    out_ += value ? "true" : "false";
}

void TextWriter::unsigned_value(std::uint64_t value)
{
    begin_value();
    out_ += std::to_string(value);
}

void TextWriter::signed_value(std::int64_t value)
{
    begin_value();
    out_ += std::to_string(value);
}

void TextWriter::double_value(double value)
{
    // Decided before begin_value(), because null_value() calls it itself and a second call would
    // add another separator.
    if (!std::isfinite(value)) {
        null_value();
        return;
    }
    begin_value();
    out_ += format_double(value);
}

void TextWriter::float_value(float value)
{
    if (!std::isfinite(value)) {
        null_value();
        return;
    }
    begin_value();
    out_ += format_float(value);
}

namespace {

template <typename Number>
std::string shortest_text(Number value)
{
    if (value == Number(0))
        return std::signbit(value) ? "-0.0" : "0.0";

    // Scientific form gives the shortest round-trip digits and their exponent.
    char buffer[32];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value, std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr);
    const std::size_t e = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e);
    int exponent = 0;
    const char* exponent_start = scientific.data() + e + 1;
    // std::from_chars does not accept a leading plus sign.
    if (*exponent_start == '+')
        ++exponent_start;
    std::from_chars(exponent_start, scientific.data() + scientific.size(), exponent);

    std::string sign;
    if (mantissa.starts_with('-')) {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    // Drops the point from the mantissa: "1.25" becomes "125".
    std::string digits(mantissa.substr(0, 1));
    if (mantissa.size() > 2)
        digits += mantissa.substr(2);
    const int count = static_cast<int>(digits.size());

    if (exponent < -6 || exponent >= 13) {
        std::string text = sign + digits.substr(0, 1);
        if (count > 1)
            text += "." + digits.substr(1);
        return text + (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
    }
    // 1.5e-05 has digits "15" and exponent -5, so four zeros follow the point: "0.000015".
    if (exponent < 0)
        return sign + "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    // 1.2e+03 has two digits and exponent 3, so two zeros are added: "1200.0".
    if (exponent >= count - 1)
        return sign + digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0') + ".0";
    // 1.25e+01 puts the point after two digits: "12.5".
    const std::size_t point = static_cast<std::size_t>(exponent) + 1;
    return sign + digits.substr(0, point) + "." + digits.substr(point);
}

} // namespace

std::string format_float(float value)
{
    return shortest_text(value);
}

std::string format_double(double value)
{
    return shortest_text(value);
}

} // namespace scrivlet::json
