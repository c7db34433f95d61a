/*
 * Picks the formatter for a language name and turns whatever it throws as a standard exception
 * into a returned FormatError. format_text installs the stop token for this thread, then calls
 * dispatch, whose formatters can notice cancellation through the shared checks without being
 * passed the token.
 */
#include "src/text/format/format_text.h"

#include "src/text/format/code_reindent.h"
#include "src/text/format/data_formats.h"
#include "src/text/format/format_limits.h"
#include "src/text/format/markup_format.h"
#include "src/text/format/sql_format.h"

namespace scrivlet::format {

namespace {

// Names must match exactly, in lower case: "XML" ends up as Unsupported.
Formatted dispatch(std::string_view language, std::string_view text)
{
    if (language == "xml")
        return format_markup(text, false);
    if (language == "html")
        return format_markup(text, true);
    if (language == "sql")
        return format_sql(text);
    if (language == "csv")
        return format_csv(text);
    if (language == "css" || language == "javascript" || language == "typescript")
        return reindent_code(text);
    if (language == "json")
        return format_json(text);
    if (language == "yaml")
        return format_yaml(text);
    if (language == "toml")
        return format_toml(text);
    return tl::unexpected(FormatError{FormatError::Kind::Unsupported});
}

} // namespace

Formatted format_text(std::string_view language, std::string_view text, std::stop_token stop)
{
    // Declared outside the try block so that the token stays in place for the whole run.
    const StopScope scope(std::move(stop));
    // A reader or writer that throws on some input must not end the program;
    // a formatter past its limits throws its refusal.
    try {
        return dispatch(language, text);
    } catch (const Refused& refusal) {
        // Refused is itself a std::exception, so it has to be caught first; the handler below
        // would reduce its kind and limit to a plain message.
        return tl::unexpected(refusal.error());
    } catch (const std::exception& error) {
        return tl::unexpected(FormatError{FormatError::Kind::Verbatim, {}, error.what()});
    }
}

} // namespace scrivlet::format
