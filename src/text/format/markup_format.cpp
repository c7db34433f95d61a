/*
 * Pulls events from `XmlReader` one at a time and replays them through `IndentingWriter`, which
 * decides where lines break. The writer's `line_break_` flag carries that decision from one event
 * to the next: markup sets it, text clears it, and the next markup reads it. The loop tracks raw
 * elements only to decide whether white space on its own reaches the writer.
 */
#include "src/text/format/markup_format.h"

#include "src/text/format/format_limits.h"
#include "src/text/format/xml_events.h"
#include "src/util/unicode_class.h"

#include <array>
#include <cctype>

namespace scrivlet::format {
namespace {

// The length test guards the indexing into `candidate`. Only the name is lowered, so the table
// entries have to be lower case.
bool is_raw_element(std::string_view name)
{
    static constexpr std::array<std::string_view, 4> raw = {"pre", "style", "script", "textarea"};
    for (const std::string_view candidate : raw) {
        if (candidate.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(name[i])) == candidate[i];
        if (same)
            return true;
    }
    return false;
}

// Writes events with two spaces per element level. Markup after markup
// starts a new indented line; markup right after text stays on its line.
class IndentingWriter {
public:
    void markup(std::string_view a, std::string_view b = {}, std::string_view c = {})
    {
        break_line();
        out_.append(a).append(b).append(c);
        line_break_ = true;
    }
    void start_tag(std::string_view content)
    {
        markup("<", content, ">");
        indent_ += 2;
        check_nesting(indent_ / 2);
    }
    void end_tag(std::string_view name)
    {
        // The indent drops before the tag is written so that it lines up with its start tag, and
        // it stops at zero when HTML has more end tags than start tags.
        indent_ = indent_ >= 2 ? indent_ - 2 : 0;
        markup("</", name, ">");
    }
    // No line break comes before text, and clearing the flag keeps the following tag beside it: an
    // element holding just "x" stays on one line, while one holding just an empty element takes
    // three.
    void text(std::string_view a, std::string_view b = {}, std::string_view c = {})
    {
        out_.append(a).append(b).append(c);
        line_break_ = false;
    }
    std::string take() { return std::move(out_); }

private:
    void break_line()
    {
        if (!line_break_)
            return;
        check_result_size(out_.size() + indent_);
        out_.push_back('\n');
        out_.append(indent_, ' ');
    }

    std::string out_;
    std::size_t indent_ = 0;
    bool line_break_ = false;
};

} // namespace

Formatted format_markup(std::string_view text, bool html)
{
    XmlReader reader(text, !html);
    IndentingWriter writer;
    std::size_t raw_depth = 0;
    while (true) {
        check_stop();
        auto next = reader.next();
        // An error means the reader failed, while a successful but empty result marks the end of
        // the input.
        if (!next)
            return tl::unexpected(FormatError::parse_failed("XML", next.error()));
        if (!*next)
            break;
        const XmlEvent& event = **next;
        using Kind = XmlEvent::Kind;
        switch (event.kind) {
        case Kind::Start:
            if (is_raw_element(event.name()))
                ++raw_depth;
            writer.start_tag(event.content);
            break;
        case Kind::End:
            if (is_raw_element(event.content) && raw_depth > 0)
                --raw_depth;
            writer.end_tag(event.content);
            break;
        case Kind::Empty: writer.markup("<", event.content, "/>"); break;
        case Kind::Text:
            // White space dropped here must not reach `text`, since that would clear the line
            // break the next tag needs.
            if (raw_depth > 0 || !trim_white_space(event.content).empty())
                writer.text(event.content);
            break;
        case Kind::CData: writer.text("<![CDATA[", event.content, "]]>"); break;
        case Kind::Comment: writer.markup("<!--", event.content, "-->"); break;
        case Kind::Declaration:
        case Kind::ProcessingInstruction: writer.markup("<?", event.content, "?>"); break;
        case Kind::DocType: writer.markup("<!DOCTYPE ", event.content, ">"); break;
        case Kind::Reference: writer.markup("&", event.content, ";"); break;
        }
    }
    std::string out = writer.take();
    if (out.empty() || out.back() != '\n')
        out.push_back('\n');
    return out;
}

} // namespace scrivlet::format
