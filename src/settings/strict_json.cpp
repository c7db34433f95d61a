#include "src/settings/strict_json.h"

#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace scrivlet::json {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t max_depth = 128;

// Builds a Value from the parser's events. Unlike the library's own DOM it
// keeps repeated keys, so the readers above can tell them apart.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<Value> result() { return std::move(root_); }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }

    bool number_integer(number_integer_t value) override { return add(Number{Number::Form::Signed, value, 0, {}}); }

    bool number_unsigned(number_unsigned_t value) override { return add(Number{Number::Form::Unsigned, 0, value, {}}); }

    bool number_float(number_float_t, const string_t& text) override
    {
        return add(Number{Number::Form::Fraction, 0, 0, text});
    }

    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(Object{}); }
    bool start_array(std::size_t) override { return open(Array{}); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override
    {
        std::get<Object>(stack_.back()->data).push_back(Member{std::move(name), {}});
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // The slot where the next value goes: the root, the next element of the
    // open array, or the value of the open object's last key.
    Value& next_slot()
    {
        if (stack_.empty())
            return root_.emplace();
        Value& container = *stack_.back();
        if (auto* elements = std::get_if<Array>(&container.data))
            return elements->emplace_back();
        return std::get<Object>(container.data).back().value;
    }

    template <typename T>
    bool add(T&& alternative)
    {
        next_slot().data = std::forward<T>(alternative);
        return true;
    }

    template <typename T>
    bool open(T&& container)
    {
        if (stack_.size() >= max_depth)
            return false;
        Value& slot = next_slot();
        slot.data = std::forward<T>(container);
        stack_.push_back(&slot);
        return true;
    }

    bool close()
    {
        stack_.pop_back();
        return true;
    }

    std::optional<Value> root_;
    // Pointers stay valid: only the innermost container grows.
    std::vector<Value*> stack_;
};

} // namespace

std::optional<Value> parse_strict(std::string_view bytes)
{
    // The library skips a byte-order mark silently; the files must not have one.
    if (bytes.starts_with(byte_order_mark))
        return std::nullopt;
    TreeBuilder builder;
    try {
        if (!nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &builder))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return builder.result();
}

float to_float(const Number& number)
{
    switch (number.form) {
    case Number::Form::Signed: return static_cast<float>(number.signed_value);
    case Number::Form::Unsigned: return static_cast<float>(number.unsigned_value);
    case Number::Form::Fraction: break;
    }
    // Straight from the text, so the value is rounded once.
    float value = 0.0f;
    const char* end = number.text.data() + number.text.size();
    const auto [ptr, error] = std::from_chars(number.text.data(), end, value);
    if (error == std::errc::result_out_of_range)
        return static_cast<float>(std::strtod(number.text.c_str(), nullptr));
    return value;
}

std::optional<std::uint64_t> to_unsigned(const Number& number)
{
    switch (number.form) {
    case Number::Form::Signed:
        if (number.signed_value < 0)
            return std::nullopt;
        return static_cast<std::uint64_t>(number.signed_value);
    case Number::Form::Unsigned: return number.unsigned_value;
    case Number::Form::Fraction: break;
    }
    return std::nullopt;
}

std::optional<std::string_view> variant_name(const Value& value)
{
    if (const std::string* text = value.as_string())
        return *text;
    const Object* members = value.as_object();
    if (members == nullptr || members->size() != 1 || !members->front().value.is_null())
        return std::nullopt;
    return members->front().key;
}

} // namespace scrivlet::json
