#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace scrivlet::exporting {

// One complete, self-contained UTF-8 page for a Markdown text: the fixed
// skeleton and style sheet (light or dark), headings with their slugs as
// ids, formulas as inline SVG, Mermaid diagrams and local images as data
// URIs, code coloured span by span. Raw HTML shows as text and no address
// that runs script survives. Never fails: whatever does not render falls back
// to its source. Blocking (formulas, diagrams, file reads): background only;
// asked to stop, it ends early with what it has written.
// The text an export parses: past the first 32 KiB of a paragraph, heading
// or table row, its links, emphasis and code read as plain text, so that the
// parse ends in time that grows with the text, whatever its shape.
std::string markdown_to_parse(std::string_view markdown_text);

std::string markdown_to_html(std::string_view markdown_text, const std::optional<std::filesystem::path>& folder,
    std::string_view title, bool dark, std::stop_token stop = {});

} // namespace scrivlet::exporting
