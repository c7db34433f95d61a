#pragma once

#include <memory>
#include <string_view>

struct cmark_node;
struct cmark_syntax_extension;

namespace scrivlet::markdown {

// The inline extension for TeX between dollar signs: "$$…$$" is display
// math, "$…$" inline math when the opening sign is not followed and the
// closing sign not preceded by white space. The source between the signs is
// kept as written (no escapes, no entities). Made once per process.
cmark_syntax_extension* math_syntax_extension();

// Kept alive on the thread of a parse that attaches the extension: it
// remembers where formulas may close in the paragraph being read, so that
// every dollar sign costs a search rather than a read to the paragraph's
// end (a paragraph of prices would otherwise take time quadratic in its
// length). Without one, each sign reads its paragraph once.
class MathParseScope {
public:
    MathParseScope();
    ~MathParseScope();
    MathParseScope(const MathParseScope&) = delete;
    MathParseScope& operator=(const MathParseScope&) = delete;

    struct Closers;

private:
    std::unique_ptr<Closers> closers_;
    Closers* previous_;
};

bool is_math(cmark_node* node);
bool is_display_math(cmark_node* node);
// The TeX source of a math node; empty for any other node.
std::string_view math_source(cmark_node* node);

} // namespace scrivlet::markdown
