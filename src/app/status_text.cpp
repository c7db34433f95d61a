#include "src/app/status_text.h"

#include "src/document/document_view.h"
#include "src/document/engine_document.h"
#include "src/document/large_file_document.h"
#include "src/document/table/csv_table.h"
#include "src/util/language.h"

#include <array>
#include <cstdio>
#include <system_error>
#include <utility>

namespace scrivlet {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 49> language_names = {{
    {"bash", "Shell"},         {"bat", "Batch"},           {"c", "C"},
    {"clojure", "Clojure"},    {"cmake", "CMake"},         {"cpp", "C++"},
    {"csharp", "C#"},          {"css", "CSS"},             {"csv", "CSV"},
    {"dockerfile", "Dockerfile"}, {"elixir", "Elixir"},    {"erlang", "Erlang"},
    {"go", "Go"},              {"graphql", "GraphQL"},     {"groovy", "Groovy"},
    {"haskell", "Haskell"},    {"html", "HTML"},           {"ini", "INI"},
    {"java", "Java"},          {"javascript", "JavaScript"}, {"json", "JSON"},
    {"kotlin", "Kotlin"},      {"latex", "LaTeX"},         {"lisp", "Lisp"},
    {"log", "Log"},            {"lua", "Lua"},             {"make", "Makefile"},
    {"markdown", "Markdown"},  {"perl", "Perl"},           {"php", "PHP"},
    {"powershell", "PowerShell"}, {"properties", "Properties"}, {"proto", "Proto"},
    {"python", "Python"},      {"r", "R"},                 {"restructuredtext", "reST"},
    {"ruby", "Ruby"},          {"rust", "Rust"},           {"scala", "Scala"},
    {"sql", "SQL"},            {"svelte", "Svelte"},       {"swift", "Swift"},
    {"toml", "TOML"},          {"typescript", "TypeScript"}, {"vim", "Vim"},
    {"vue", "Vue"},            {"xml", "XML"},             {"yaml", "YAML"},
    {"zig", "Zig"},
}};

// printf rounds the exact binary value, ties to even.
std::string format_fixed(double value, int digits, std::string_view unit)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f %.*s", digits, value, static_cast<int>(unit.size()), unit.data());
    return buffer;
}

// Whole percent, halves to even: 0.375 shows as 38%.
std::string progress_text(std::string_view what, float progress)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%.*s %.0f%%", static_cast<int>(what.size()), what.data(),
                  static_cast<double>(progress * 100.0F));
    return buffer;
}

std::string_view write_back_name(large_file::StreamOp op)
{
    switch (op) {
    case large_file::StreamOp::ReplaceAll: return "替换中";
    case large_file::StreamOp::SortLines: return "行排序中";
    case large_file::StreamOp::DedupLines: return "删除重复行中";
    }
    return "写回中";
}

// A running write-back, else the index build while it runs.
std::string large_progress(const large_view::LargeDocument& large)
{
    if (const auto op = large.stream_op())
        return progress_text(write_back_name(*op), large.stream_progress());
    if (!large.index_ready())
        return progress_text("索引构建中", large.index_progress());
    return {};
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

std::string size_text(const DocumentView& document)
{
    const auto& path = document.file().path;
    if (!path)
        return {};
    std::error_code error;
    const auto size = std::filesystem::file_size(*path, error);
    return error ? std::string() : format_file_size(size);
}

std::string shown_mode(const DocumentView& document)
{
    return document.has_view_modes() ? std::string(mode_name(document.mode())) : "编辑";
}

// Only the table view hides rows; the editor shows the whole text.
std::string csv_truncated_tip(const DocumentView& document)
{
    const auto& table = document.csv_table();
    if (document.mode() == ViewMode::Edit || !table || !table->truncated)
        return {};
    return "表格仅显示前 " + std::to_string(csv_row_limit) + " 行（文件共 " + std::to_string(document.file().stats.lines)
           + " 行），切换编辑模式可查看完整内容";
}

} // namespace

std::string format_file_size(std::uint64_t size)
{
    const auto value = static_cast<double>(size);
    if (size < 1024)
        return std::to_string(size) + " B";
    if (size < 1024ULL * 1024)
        return format_fixed(value / 1024.0, 1, "KB");
    if (size < 1024ULL * 1024 * 1024)
        return format_fixed(value / (1024.0 * 1024.0), 1, "MB");
    return format_fixed(value / (1024.0 * 1024.0 * 1024.0), 2, "GB");
}

std::string_view language_display_name(std::string_view language_id)
{
    for (const auto& [id, name] : language_names) {
        if (id == language_id)
            return name;
    }
    return "纯文本";
}

StatusTexts status_texts(const DocumentView* document)
{
    if (!document)
        return {{}, "UTF-8 · LF"};
    const DocumentFile& file = document->file();
    const std::string saved = document->is_dirty() ? "未保存" : "已保存";
    const std::string encoding(file.encoding.display_name());
    const std::string endings = file.crlf ? "CRLF" : "LF";
    std::string left;
    std::string right;
    std::string progress;
    std::string truncated_tip;
    if (document->recovery_incomplete()) {
        right = "实验编辑 · 恢复失败";
    } else if (document->opening_message()) {
        right = "实验编辑 · 未就绪";
    } else if (const auto* engine = dynamic_cast<const EngineDocument*>(document); engine && engine->large_editor()) {
        left = engine->recovery_status();
        right = "实验编辑 · " + saved;
    } else if (const auto* large = dynamic_cast<const LargeFileDocument*>(document)) {
        left = std::to_string(file.stats.chars) + " 字符 · " + std::to_string(file.stats.lines) + " 行";
        right = encoding + " · " + endings + " · 只读 · " + saved;
        progress = large_progress(large->large());
    } else {
        left = std::to_string(file.stats.chars) + " 字符 · " + std::to_string(file.stats.words) + " 词 · "
               + std::to_string(file.stats.lines) + " 行";
        right = encoding + " · " + endings + " · " + std::string(language_display_name(language_for_path(file.path)))
                + " · " + shown_mode(*document) + " · " + saved;
        truncated_tip = csv_truncated_tip(*document);
    }
    const std::string size = size_text(*document);
    if (!left.empty())
        left = size.empty() ? left : size + " · " + left;
    else
        left = size;
    return {left, right, progress, truncated_tip};
}

} // namespace scrivlet
