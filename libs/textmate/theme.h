#pragma once

#include "libs/textmate/scope.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scrivlet::textmate {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

struct ThemeStyle {
    Rgba foreground;
    Rgba background;
};

// A colour theme in the TextMate form: global colours plus rules whose scope
// selectors ("string", "meta.tag entity.name", comma-separated lists) pick
// colours for scope stacks.
class Theme {
public:
    static tl::expected<Theme, std::string> from_json(std::string_view json);

    const std::string& name() const { return name_; }
    const ThemeStyle& default_style() const { return default_style_; }

    // The style of the innermost scope of a stack: each scope takes the
    // colours of its best matching rule and inherits the rest from outside.
    ThemeStyle style_for(const std::vector<std::string_view>& scopes) const;

    struct Rule;

private:
    std::string name_;
    ThemeStyle default_style_;
    std::vector<Rule> rules_;

public:
    Theme();
    ~Theme();
    Theme(Theme&&) noexcept;
    Theme& operator=(Theme&&) noexcept;
};

// Caches the theme's answer per scope stack of one tokenizer.
class ThemeStyler {
public:
    explicit ThemeStyler(const Theme& theme) : theme_(theme) {}

    const ThemeStyle& style_for(const ScopeNode* scopes);

private:
    const Theme& theme_;
    std::unordered_map<const ScopeNode*, ThemeStyle> cache_;
};

} // namespace scrivlet::textmate
