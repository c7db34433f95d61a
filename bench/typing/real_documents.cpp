/*
 * Builds a Markdown text of a requested size from documentation pages already on the machine.
 * real_markdown asks real_markdown_folder for a directory, gathers its .md files and strings them
 * together until the size is reached.
 */
#include "bench/typing/real_documents.h"

#include "bench/typing/sample_documents.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace scrivlet::bench {

fs::path real_markdown_folder()
{
    for (const char* folder :
        {"/usr/share/doc/nodejs/api", "/usr/share/nodejs/doc/api", "/usr/share/doc/nodejs-doc/api"}) {
        // The overload taking an error code reports a missing folder as false instead of throwing,
        // so the next candidate gets its turn.
        std::error_code error;
        if (fs::is_directory(folder, error))
            return folder;
    }
    return {};
}

std::optional<std::string> real_markdown(std::size_t bytes)
{
    const fs::path folder = real_markdown_folder();
    if (folder.empty())
        return std::nullopt;
    std::vector<fs::path> pages;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".md")
            pages.push_back(entry.path());
    }
    if (pages.empty())
        return std::nullopt;
    // Sorted, so every run types into the same text.
    std::sort(pages.begin(), pages.end());
    std::string text;
    bool marked = false;
    // Each pass adds at least one newline, so even pages that read as empty cannot keep the loop
    // going for ever.
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        std::ifstream page(pages[i % pages.size()], std::ios::binary);
        text.append(std::istreambuf_iterator<char>(page), std::istreambuf_iterator<char>());
        if (!text.ends_with('\n'))
            text += '\n';
        text += '\n';
        if (!marked && text.size() >= bytes / 2) {
            text += "The line with " + std::string(middle_marker) + " marks the middle of this document.\n\n";
            marked = true;
        }
    }
    return text;
}

} // namespace scrivlet::bench
