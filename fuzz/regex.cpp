// A user's pattern: compiled, then searched over its own text.
#include "fuzz/fuzz_input.h"
#include "libs/regex/compiler.h"
#include "libs/regex/pike_matcher.h"
#include "libs/regex/subject.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace scrivlet::regex;
    const auto pattern = scrivlet::fuzz::as_text(data, size);
    const auto automaton = compile(pattern, 1 << 20);
    // A pattern that does not compile is an ordinary outcome, so the run ends with 0 and not with
    // an abort.
    if (!automaton)
        return 0;
    auto matcher = PikeMatcher::create(*automaton, 1 << 20);
    // Creating the matcher can fail too, even for a pattern that compiled.
    if (!matcher)
        return 0;
    MemorySubject subject(pattern);
    matcher->find(subject, 0);
    return 0;
}
