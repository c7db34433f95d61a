#include "src/text/format/data_formats.h"

#include "src/text/format/code_reindent.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace scrivlet::format {
namespace {

// yaml-cpp's tags for an untagged plain scalar and for a quoted one.
constexpr std::string_view plain_tag = "?";
constexpr std::string_view quoted_tag = "!";
constexpr std::string_view core_tag_prefix = "tag:yaml.org,2002:";

bool is_number(std::string_view text)
{
    if (text.starts_with('+') || text.starts_with('-'))
        text.remove_prefix(1);
    if (text == ".inf" || text == ".Inf" || text == ".INF")
        return true;
    if (text == ".nan" || text == ".NaN" || text == ".NAN")
        return true;
    if (text.starts_with("0x") || text.starts_with("0o"))
        return text.size() > 2 && std::all_of(text.begin() + 2, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    bool digits = false;
    bool dot = false;
    bool exponent = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits = true;
        } else if (c == '.' && !dot && !exponent) {
            dot = true;
        } else if ((c == 'e' || c == 'E') && digits && !exponent) {
            exponent = true;
            if (i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-'))
                ++i;
            digits = false;
        } else {
            return false;
        }
    }
    return digits;
}

// Whether a string, written without quotes, would read back as another type.
bool reads_as_other_type(std::string_view text)
{
    static constexpr std::array<std::string_view, 23> words = {
        "", "~", "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE", "yes", "Yes",
        "YES", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF",
    };
    return std::find(words.begin(), words.end(), text) != words.end() || is_number(text);
}

// An alias inside its own anchor makes the tree infinite; aliases of aliases
// can make it exponentially large. Either would freeze the window.
struct EmitLimits {
    std::vector<YAML::Node> open; // the nodes from the root down to the current one
    std::size_t nodes_left = 0;
    std::optional<std::string> refusal;
};

// Block style throughout; quoted strings that would change type unquoted
// keep their quotes. False once a limit refuses the document.
bool emit(YAML::Emitter& out, const YAML::Node& node, EmitLimits& limits)
{
    if (limits.nodes_left == 0) {
        limits.refusal = "YAML 解析失败：aliases expand the document too far";
        return false;
    }
    --limits.nodes_left;
    if (node.IsMap() || node.IsSequence()) {
        for (const YAML::Node& open : limits.open) {
            if (open.is(node)) {
                limits.refusal = "YAML 解析失败：recursive alias at line " + std::to_string(node.Mark().line + 1)
                                 + " column " + std::to_string(node.Mark().column + 1);
                return false;
            }
        }
    }
    const std::string& tag = node.Tag();
    if (tag.starts_with(core_tag_prefix))
        out << YAML::SecondaryTag(tag.substr(core_tag_prefix.size()));
    else if (!tag.empty() && tag != plain_tag && tag != quoted_tag)
        out << YAML::VerbatimTag(tag);
    switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null: out << YAML::Null; return true;
    case YAML::NodeType::Scalar:
        if (tag == quoted_tag && reads_as_other_type(node.Scalar()))
            out << YAML::DoubleQuoted;
        out << node.Scalar();
        return true;
    case YAML::NodeType::Sequence:
        limits.open.push_back(node);
        out << (node.size() == 0 ? YAML::Flow : YAML::Block) << YAML::BeginSeq;
        for (const YAML::Node& item : node)
            if (!emit(out, item, limits))
                return false;
        out << YAML::EndSeq;
        limits.open.pop_back();
        return true;
    case YAML::NodeType::Map:
        limits.open.push_back(node);
        out << (node.size() == 0 ? YAML::Flow : YAML::Block) << YAML::BeginMap;
        for (const auto& entry : node) {
            out << YAML::Key;
            if (!emit(out, entry.first, limits))
                return false;
            out << YAML::Value;
            if (!emit(out, entry.second, limits))
                return false;
        }
        out << YAML::EndMap;
        limits.open.pop_back();
        return true;
    }
    return true;
}

} // namespace

tl::expected<std::string, std::string> format_yaml(std::string_view text)
{
    // Rewriting would drop comments, so any '#' outside quotes refuses.
    if (has_hash_comment(text))
        return tl::unexpected(std::string("YAML 含注释，格式化会丢失注释，已取消"));
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& error) {
        return tl::unexpected("YAML 解析失败：" + error.msg + " at line " + std::to_string(error.mark.line + 1) + " column "
                              + std::to_string(error.mark.column + 1));
    }
    if (documents.size() != 1)
        return tl::unexpected(std::string("多文档 YAML 暂不支持格式化"));

    YAML::Emitter out;
    out.SetIndent(2);
    out << YAML::BeginDoc;
    // Without aliases a document has fewer nodes than bytes; a modest
    // expansion through aliases stays allowed.
    EmitLimits limits{{}, 64 * text.size() + 100'000, std::nullopt};
    if (!emit(out, documents.front(), limits))
        return tl::unexpected(*limits.refusal);
    if (!out.good())
        return tl::unexpected("YAML 输出失败：" + out.GetLastError());
    std::string result = out.c_str();
    result.push_back('\n');
    return result;
}

} // namespace scrivlet::format
