#pragma once

#include <memory>
#include <string_view>
#include <vector>

namespace scrivlet::textmate {

// A TextMate scope selector as injections use it: paths of scope prefixes
// ("text.html source.js"), conjunctions, "-" to exclude, parentheses, and
// alternatives separated by "," or "|".
class Selector {
public:
    struct Node;

    Selector();
    explicit Selector(std::string_view text);
    explicit Selector(std::unique_ptr<Node> root);
    ~Selector();
    Selector(Selector&&) noexcept;
    Selector& operator=(Selector&&) noexcept;

    // `scopes` runs from the outermost scope to the innermost.
    bool matches(const std::vector<std::string_view>& scopes) const;
    bool empty() const { return !root_; }

private:
    std::unique_ptr<Node> root_;
};

// Splits an injection selector at its top-level commas; each part may carry
// an "L:" (before the rule's own patterns) or "R:" priority prefix.
struct PrioritisedSelector {
    Selector selector;
    bool left_priority = false;
};
std::vector<PrioritisedSelector> parse_injection_selector(std::string_view text);

} // namespace scrivlet::textmate
