#include "src/text/format/data_formats.h"

#include "src/text/format/code_reindent.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <array>
#include <cctype>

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

// Block style throughout; quoted strings that would change type unquoted
// keep their quotes.
void emit(YAML::Emitter& out, const YAML::Node& node)
{
    const std::string& tag = node.Tag();
    if (tag.starts_with(core_tag_prefix))
        out << YAML::SecondaryTag(tag.substr(core_tag_prefix.size()));
    else if (!tag.empty() && tag != plain_tag && tag != quoted_tag)
        out << YAML::VerbatimTag(tag);
    switch (node.Type()) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null: out << YAML::Null; return;
    case YAML::NodeType::Scalar:
        if (tag == quoted_tag && reads_as_other_type(node.Scalar()))
            out << YAML::DoubleQuoted;
        out << node.Scalar();
        return;
    case YAML::NodeType::Sequence:
        out << (node.size() == 0 ? YAML::Flow : YAML::Block) << YAML::BeginSeq;
        for (const YAML::Node& item : node)
            emit(out, item);
        out << YAML::EndSeq;
        return;
    case YAML::NodeType::Map:
        out << (node.size() == 0 ? YAML::Flow : YAML::Block) << YAML::BeginMap;
        for (const auto& entry : node) {
            out << YAML::Key;
            emit(out, entry.first);
            out << YAML::Value;
            emit(out, entry.second);
        }
        out << YAML::EndMap;
        return;
    }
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
    emit(out, documents.front());
    if (!out.good())
        return tl::unexpected("YAML 输出失败：" + out.GetLastError());
    std::string result = out.c_str();
    result.push_back('\n');
    return result;
}

} // namespace scrivlet::format
