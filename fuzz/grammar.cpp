// A TextMate grammar: loaded and compiled from JSON, then run over its own
// text line by line.
#include "libs/textmate/grammar.h"
#include "fuzz/fuzz_input.h"
#include "libs/textmate/tokenizer.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace scrivlet::textmate;
    const auto json = scrivlet::fuzz::as_text(data, size);
    GrammarSet set({GrammarSource{"Fuzz", "source.fuzz", {"fuzz"}, {}, json}});
    const Grammar* grammar = set.find_by_name("Fuzz");
    if (grammar == nullptr || !grammar->verify().empty())
        return 0;
    // A small budget keeps every input quick.
    TokenizerOptions options;
    options.work_budget = 200'000;
    LineTokenizer tokenizer(*grammar, options);
    std::string_view rest = json;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::size_t length = end == std::string_view::npos ? rest.size() : end + 1;
        tokenizer.tokenize_line(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    return 0;
}
