/*
 * Reformats a YAML text by parsing it into nodes and emitting them again with an indent of two. It
 * gives an error text instead when the text has comments, does not parse, holds other than one
 * document or cannot be emitted.
 */
#include "src/document/tools/format/data_formats.h"

#include "src/document/tools/format/code_reindent.h"

#include <yaml-cpp/yaml.h>

namespace scrivlet::format {

tl::expected<std::string, std::string> format_yaml(std::string_view text)
{
    // Rewriting would drop comments, so any '#' outside quotes refuses.
    if (has_hash_comment(text))
        return tl::unexpected(std::string("YAML 含注释，格式化会丢失注释，已取消"));
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& error) {
        // The parser's mark counts lines and columns from zero, hence the added ones.
        return tl::unexpected("YAML 解析失败：" + error.msg + " at line " + std::to_string(error.mark.line + 1) + " column "
                              + std::to_string(error.mark.column + 1));
    }
    if (documents.size() != 1)
        return tl::unexpected(std::string("多文档 YAML 暂不支持格式化"));

    YAML::Emitter out;
    out.SetIndent(2);
    // BeginDoc writes the "---" marker even when the input had none.
    out << YAML::BeginDoc << documents.front();
    if (!out.good())
        return tl::unexpected("YAML 输出失败：" + out.GetLastError());
    std::string result = out.c_str();
    result.push_back('\n');
    return result;
}

} // namespace scrivlet::format
