#pragma once

#include "libs/textmate/grammar.h"
#include "libs/textmate/theme.h"

#include <string_view>
#include <vector>

namespace scrivlet::textmate {

struct EmbeddedGrammar {
    // Part of the default set that code blocks are coloured with; the
    // editor's extended set holds every embedded grammar.
    bool in_default_set = false;
    GrammarSource source;
};

const std::vector<EmbeddedGrammar>& embedded_grammars();
const std::vector<std::string_view>& embedded_theme_files();

enum class GrammarSetKind { preview, editor };

// The grammar set of one kind, built on first use and shared read-only
// afterwards; "Plain Text" is part of both.
const GrammarSet& embedded_grammar_set(GrammarSetKind kind);

// A default theme by name ("InspiredGitHub", "base16-ocean.dark"); the
// themes are read on first use and shared read-only afterwards.
const Theme* default_theme(std::string_view name);

} // namespace scrivlet::textmate
