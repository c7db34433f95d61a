/*
 * Turns a document's state and plain numbers into the short texts of the status bar.
 * DocumentView::status_texts() joins counts, encoding, line ending, language, view mode and saved
 * state, using the small formatters here. The size and progress formatters stand apart from any
 * document and work on the number passed in.
 */
#include "src/document/document_status.h"

#include "src/document/document_view.h"
#include "src/util/language.h"

#include <array>
#include <cstdio>
#include <utility>

namespace scrivlet {
namespace {

// Searched from the front, so the order does not matter to the lookup. The size has to match the
// entries: a larger one would add empty pairs, and an empty id would then find an empty name
// instead of the fallback.
constexpr std::array<std::pair<std::string_view, std::string_view>, 49> language_names = {{
    {"bash", "Shell"},
    {"bat", "Batch"},
    {"c", "C"},
    {"clojure", "Clojure"},
    {"cmake", "CMake"},
    {"cpp", "C++"},
    {"csharp", "C#"},
    {"css", "CSS"},
    {"csv", "CSV"},
    {"dockerfile", "Dockerfile"},
    {"elixir", "Elixir"},
    {"erlang", "Erlang"},
    {"go", "Go"},
    {"graphql", "GraphQL"},
    {"groovy", "Groovy"},
    {"haskell", "Haskell"},
    {"html", "HTML"},
    {"ini", "INI"},
    {"java", "Java"},
    {"javascript", "JavaScript"},
    {"json", "JSON"},
    {"kotlin", "Kotlin"},
    {"latex", "LaTeX"},
    {"lisp", "Lisp"},
    {"log", "Log"},
    {"lua", "Lua"},
    {"make", "Makefile"},
    {"markdown", "Markdown"},
    {"perl", "Perl"},
    {"php", "PHP"},
    {"powershell", "PowerShell"},
    {"properties", "Properties"},
    {"proto", "Proto"},
    {"python", "Python"},
    {"r", "R"},
    {"restructuredtext", "reST"},
    {"ruby", "Ruby"},
    {"rust", "Rust"},
    {"scala", "Scala"},
    {"sql", "SQL"},
    {"svelte", "Svelte"},
    {"swift", "Swift"},
    {"toml", "TOML"},
    {"typescript", "TypeScript"},
    {"vim", "Vim"},
    {"vue", "Vue"},
    {"xml", "XML"},
    {"yaml", "YAML"},
    {"zig", "Zig"},
}};

// printf rounds the exact binary value, ties to even.
std::string format_fixed(double value, int digits, std::string_view unit)
{
    char buffer[64];
    // A string_view need not end in a null, so its length is passed along with it. As an example
    // of a tie, 1280 bytes are 1.25 KB and print as "1.2 KB".
    std::snprintf(buffer, sizeof buffer, "%.*f %.*s", digits, value, static_cast<int>(unit.size()), unit.data());
    return buffer;
}

std::string_view mode_name(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Edit: return "编辑";
    case ViewMode::Split: return "分栏";
    case ViewMode::Preview: return "预览";
    }
    return "编辑";
}

// A document without view modes reads as being edited, whatever mode() holds.
std::string shown_mode(const DocumentView& document)
{
    return document.has_view_modes() ? std::string(mode_name(document.mode())) : "编辑";
}

} // namespace

// Whole percent, halves to even: 0.375 shows as 38%.
std::string progress_text(std::string_view what, float progress)
{
    char buffer[96];
    // The even side of a tie goes down: 0.125 gives 12.5 and shows as 12%. snprintf cuts a long
    // `what` to fit the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*s %.0f%%", static_cast<int>(what.size()), what.data(),
        static_cast<double>(progress * 100.0F));
    return buffer;
}

// The unit is picked from the raw size before rounding, so 1048575 bytes stay in KB and show as
// "1024.0 KB", while one byte more gives "1.0 MB".
std::string format_file_size(std::uint64_t size)
{
    const auto value = static_cast<double>(size);
    if (size < 1024)
        return std::to_string(size) + " B";
    if (size < 1024ULL * 1024)
        return format_fixed(value / 1024.0, 1, "KB");
    if (size < 1024ULL * 1024 * 1024)
        return format_fixed(value / (1024.0 * 1024.0), 1, "MB");
    // The largest unit, with a second decimal because each step is so big: 1610612736 bytes show
    // as "1.50 GB", and 2048 times 1 GB as "2048.00 GB".
    return format_fixed(value / (1024.0 * 1024.0 * 1024.0), 2, "GB");
}

// Matches the id exactly, case included. The view returned points at a string literal, so it stays
// valid for as long as the program runs.
std::string_view language_display_name(std::string_view language_id)
{
    for (const auto& [id, name] : language_names) {
        if (id == language_id)
            return name;
    }
    return "纯文本";
}

// Reads the stored counts rather than counting the text again, so it costs little on each render.
// The progress text and the truncation tip are left empty here.
StatusTexts DocumentView::status_texts() const
{
    const DocumentFile& file = file_;
    StatusTexts texts;
    texts.left = std::to_string(file.stats.chars) + " 字符 · " + std::to_string(file.stats.words) + " 词 · "
        + std::to_string(file.stats.lines) + " 行";
    texts.right = std::string(file.encoding.display_name()) + " · " + (file.crlf ? "CRLF" : "LF") + " · "
        + std::string(language_display_name(language_for_path(file.path))) + " · " + shown_mode(*this) + " · "
        + saved_text(*this);
    return texts;
}

std::string saved_text(const DocumentView& document)
{
    return document.is_dirty() ? "未保存" : "已保存";
}

} // namespace scrivlet
