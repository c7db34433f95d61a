// Apart from the window's code: the engine's names must not meet X11's macros.
#include "bench/large_window/in_process_search.h"

#include <chrono>
#include <stop_token>

#include "engine/bulk_search/bulk_search.h"
#include "engine/storage/engine_document.h"

namespace scrivlet::bench {

double search_in_process(const std::filesystem::path& document, const char* pattern)
{
    auto opened = engine::open_engine_storage(document);
    if (!opened)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    auto found = engine::search_document(*opened, std::stop_token(), engine::PatternKind::Regex, pattern);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return found ? took.count() : -1;
}

} // namespace scrivlet::bench
