/*
 * Turns theme JSON into a default style and a flat list of rules, then resolves a scope stack to
 * its colours. Loading splits scope selectors into paths and gives each path its own rule with the
 * entry's colours. Lookup walks the stack from the outside in, picks one best rule per scope and
 * lays its colours over those inherited so far. The styler in front of it turns a linked scope
 * node into that outermost-first list and keeps the answer under the node's address.
 */
#include "libs/textmate/theme.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace scrivlet::textmate {

struct Theme::Rule {
    // Outermost first; the last element names the scope the rule colours.
    std::vector<std::string> path;
    // An unset colour leaves the one inherited from the outer scopes in place.
    std::optional<Rgba> foreground;
    std::optional<Rgba> background;
    // Index in the rule list, so no two rules compare equal when ranked.
    std::size_t order = 0;
};

namespace {

using Json = nlohmann::json;

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "#rrggbb" or "#rrggbbaa".
std::optional<Rgba> parse_colour(const Json& settings, const char* key)
{
    const auto it = settings.find(key);
    if (it == settings.end() || !it->is_string())
        return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    if (text.size() != 7 && text.size() != 9)
        return std::nullopt;
    if (text[0] != '#')
        return std::nullopt;
    // Alpha starts opaque and stays so for the seven-character form, whose loop fills just three
    // channels.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    // Steps over digit pairs after the '#': in "#1e90ff", i = 0 reads '1' and 'e', giving 1 * 16 +
    // 14 = 30 for red.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i / 2] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

// Trims spaces and tabs and drops empty parts, so "string, meta.tag" cut at ',' gives "string" and
// "meta.tag", and doubled spaces in a path add no elements.
std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        auto part = text.substr(start, end - start);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        if (!part.empty())
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// Dots plus one: "string.quoted.double" counts 3.
std::size_t component_count(std::string_view scope)
{
    return static_cast<std::size_t>(std::count(scope.begin(), scope.end(), '.')) + 1;
}

// Whether the rule's path matches with its last element on scopes[index].
bool path_matches(const std::vector<std::string>& path, const std::vector<std::string_view>& scopes, std::size_t index)
{
    if (!scope_has_prefix(scopes[index], path.back()))
        return false;
    // Carries on across path elements, so each must match strictly outside the one before it.
    // Taking the nearest match leaves the most outer scopes for the remaining elements.
    std::size_t next = index;
    for (std::size_t k = path.size() - 1; k-- > 0;) {
        bool found = false;
        while (next-- > 0) {
            if (scope_has_prefix(scopes[next], path[k])) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

} // namespace

// Defaulted here because the rule type is incomplete in the header, and destroying or moving the
// vector needs its full definition.
Theme::Theme() = default;
Theme::~Theme() = default;
Theme::Theme(Theme&&) noexcept = default;
Theme& Theme::operator=(Theme&&) noexcept = default;

tl::expected<Theme, std::string> Theme::from_json(std::string_view json)
{
    // With exceptions turned off, a syntax error comes back as a discarded value, tested next.
    const Json document = Json::parse(json, nullptr, false);
    if (document.is_discarded() || !document.is_object())
        return tl::make_unexpected(std::string("theme is not a JSON object"));
    Theme theme;
    if (const auto name = document.find("name"); name != document.end() && name->is_string())
        theme.name_ = name->get<std::string>();
    const auto settings = document.find("settings");
    if (settings == document.end() || !settings->is_array())
        return tl::make_unexpected(std::string("theme has no settings list"));

    theme.default_style_ = {Rgba{0, 0, 0, 255}, Rgba{255, 255, 255, 255}};
    for (const Json& entry : *settings) {
        const auto colours = entry.find("settings");
        if (!entry.is_object() || colours == entry.end() || !colours->is_object())
            continue;
        const auto foreground = parse_colour(*colours, "foreground");
        const auto background = parse_colour(*colours, "background");
        const auto scope = entry.find("scope");
        // An entry without a scope sets the global colours; one it lacks keeps its earlier value.
        if (scope == entry.end()) {
            theme.default_style_.foreground = foreground.value_or(theme.default_style_.foreground);
            theme.default_style_.background = background.value_or(theme.default_style_.background);
            continue;
        }
        std::vector<std::string> selectors;
        if (scope->is_string()) {
            selectors = split(scope->get_ref<const std::string&>(), ',');
        } else if (scope->is_array()) {
            for (const Json& item : *scope) {
                if (item.is_string())
                    selectors.push_back(item.get<std::string>());
            }
        }
        for (const auto& selector : selectors) {
            auto path = split(selector, ' ');
            // Matching reads the last element of a path, so an empty path must never become a
            // rule.
            if (!path.empty())
                theme.rules_.push_back({std::move(path), foreground, background, theme.rules_.size()});
        }
    }
    return theme;
}

ThemeStyle Theme::style_for(const std::vector<std::string_view>& scopes) const
{
    ThemeStyle style = default_style_;
    for (std::size_t index = 0; index < scopes.size(); ++index) {
        // Most specific rule for this scope: the longest match of its last
        // element, then the longest path, then the later rule.
        const Rule* best = nullptr;
        for (const Rule& rule : rules_) {
            if (!path_matches(rule.path, scopes, index))
                continue;
            if (!best) {
                best = &rule;
                continue;
            }
            // Tuples compare left to right: "string.quoted" (2 components) beats "meta.tag string"
            // (1), although the latter has the longer path.
            const auto key = [](const Rule& r) {
                return std::make_tuple(component_count(r.path.back()), r.path.size(), r.order);
            };
            if (key(rule) > key(*best))
                best = &rule;
        }
        if (!best)
            continue;
        // Only the winning rule counts: a colour it lacks comes from the outer scopes, not from
        // the runner-up.
        style.foreground = best->foreground.value_or(style.foreground);
        style.background = best->background.value_or(style.background);
    }
    return style;
}

// The returned reference survives later insertions, as unordered_map does not move its elements.
// Entries are not dropped, so nodes must keep their address and meaning, and the theme its rules,
// while the styler is in use. A null stack yields the default style.
const ThemeStyle& ThemeStyler::style_for(const ScopeNode* scopes)
{
    if (const auto it = cache_.find(scopes); it != cache_.end())
        return it->second;
    std::vector<std::string_view> names;
    for (const ScopeNode* node = scopes; node; node = node->parent)
        names.push_back(scope_name(node->scope));
    // Parent links run from the innermost scope outwards, the reverse of what the theme expects.
    std::reverse(names.begin(), names.end());
    return cache_.emplace(scopes, theme_.style_for(names)).first->second;
}

} // namespace scrivlet::textmate
