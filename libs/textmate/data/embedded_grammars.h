#pragma once

#include "libs/textmate/grammar.h"

#include <vector>

namespace scrivlet::textmate {

struct EmbeddedGrammar {
    // Part of the default set that code blocks are coloured with; the
    // editor's extended set holds every embedded grammar.
    bool in_default_set = false;
    GrammarSource source;
};

const std::vector<EmbeddedGrammar>& embedded_grammars();

enum class GrammarSetKind { preview, editor };

// The grammar set of one kind, built on first use and shared read-only
// afterwards; "Plain Text" is part of both.
const GrammarSet& embedded_grammar_set(GrammarSetKind kind);

} // namespace scrivlet::textmate
