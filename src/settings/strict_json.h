#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace scrivlet::json {

// A parsed JSON document that keeps what the profile files' rules need:
// object members in order with repeated keys kept, and numbers in the form
// they were written in.

struct Number {
    // Signed and Unsigned: an integer that fits 64 bits. Fraction: anything
    // with a fraction, an exponent or beyond 64 bits, kept as written.
    enum class Form { Signed, Unsigned, Fraction };
    Form form = Form::Signed;
    std::int64_t signed_value = 0;
    std::uint64_t unsigned_value = 0;
    std::string text;
};

struct Member;
struct Value;
using Array = std::vector<Value>;
using Object = std::vector<Member>;

struct Value {
    std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    const bool* as_bool() const { return std::get_if<bool>(&data); }
    const Number* as_number() const { return std::get_if<Number>(&data); }
    const std::string* as_string() const { return std::get_if<std::string>(&data); }
    const Array* as_array() const { return std::get_if<Array>(&data); }
    const Object* as_object() const { return std::get_if<Object>(&data); }
};

struct Member {
    std::string key;
    Value value;
};

// Parses `bytes` as strict RFC 8259 JSON: no byte-order mark, no comments,
// valid UTF-8 strings, nothing but whitespace after the value, nesting no
// deeper than a sane limit. None on any error.
std::optional<Value> parse_strict(std::string_view bytes);

// The nearest 32-bit float to a number.
float to_float(const Number& number);

// A non-negative integer that fits 64 bits; none for fractions, exponents
// and negative numbers.
std::optional<std::uint64_t> to_unsigned(const Number& number);

// An enumeration variant written as its name, or as an object whose only
// member is the name with the value null.
std::optional<std::string_view> variant_name(const Value& value);

// One member of a record: its key, whether reading needs it, and how its
// value goes into the record (false: wrong type or value).
template <typename Record>
struct Field {
    std::string_view key;
    bool required;
    bool (*read)(const Value& value, Record& record);
};

// Reads a record from its object form (members by key, unknown keys skipped,
// a known key twice is an error) or its array form (the fields in order; the
// array must reach every required field and may not be longer than the
// record). Fields not given keep their value in `record`.
template <typename Record>
bool read_record(const Value& value, std::span<const Field<Record>> fields, Record& record)
{
    if (const Array* elements = value.as_array()) {
        if (elements->size() > fields.size())
            return false;
        for (std::size_t i = elements->size(); i < fields.size(); ++i) {
            if (fields[i].required)
                return false;
        }
        for (std::size_t i = 0; i < elements->size(); ++i) {
            if (!fields[i].read((*elements)[i], record))
                return false;
        }
        return true;
    }
    const Object* members = value.as_object();
    if (members == nullptr)
        return false;
    std::vector<bool> seen(fields.size(), false);
    for (const Member& member : *members) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != member.key)
                continue;
            if (seen[i] || !fields[i].read(member.value, record))
                return false;
            seen[i] = true;
        }
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return false;
    }
    return true;
}

} // namespace scrivlet::json
