/*
 * Splits CSV text into records, one for each call of next(), until an empty optional marks the
 * end. The position, line and record counters carry over between calls. A record's fields are
 * checked for UTF-8 once it has been split, so a call after an error goes on with the following
 * record.
 */
#include "src/text/csv/csv_reader.h"

#include "src/util/utf8.h"

namespace scrivlet::csv {
namespace {

// In a CRLF pair the CR ends the record, and the LF is skipped as a blank line by the next call.
bool is_break(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

tl::expected<std::optional<Record>, std::string> CsvReader::next()
{
    // Blank lines hold no record.
    while (position_ < text_.size() && is_break(text_[position_])) {
        if (text_[position_] == '\n')
            ++line_;
        ++position_;
    }
    if (position_ >= text_.size())
        return std::optional<Record>();

    const std::size_t record_start = position_;
    // Kept from before the scan, as a quoted field may span lines.
    const std::size_t record_line = line_;
    Record record;
    std::string field;
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted } state = State::FieldStart;
    bool record_ended = false;
    // A comma ends the field, a line break the record; anything else after
    // a closing quote joins the field as it stands.
    auto delimit = [&](char c) {
        if (c == ',') {
            record.push_back(std::move(field));
            // A moved-from string has no specified content.
            field.clear();
            state = State::FieldStart;
            return true;
        }
        if (is_break(c)) {
            record_ended = true;
            return true;
        }
        return false;
    };
    while (position_ < text_.size() && !record_ended) {
        const char c = text_[position_++];
        if (c == '\n')
            ++line_;
        switch (state) {
        case State::FieldStart:
        case State::Unquoted:
            // A quote opens quoting only as a field's first character; in a"b it is plain text.
            if (c == '"' && state == State::FieldStart) {
                state = State::Quoted;
            } else if (!delimit(c)) {
                field.push_back(c);
                state = State::Unquoted;
            }
            break;
        // Commas and line breaks are content here, and the end of the text closes an open quote
        // without an error.
        case State::Quoted:
            if (c == '"')
                state = State::QuoteInQuoted;
            else
                field.push_back(c);
            break;
        case State::QuoteInQuoted:
            // A doubled quote stands for one: "a""b" gives a"b.
            if (c == '"') {
                field.push_back('"');
                state = State::Quoted;
            } else if (!delimit(c)) {
                field.push_back(c);
                state = State::Unquoted;
            }
            break;
        }
    }
    // The last field has no comma to push it, so the text a, gives two fields, the second empty.
    record.push_back(std::move(field));

    const std::size_t index = record_index_++;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (!utf8::is_valid(record[i]))
            return tl::unexpected("CSV parse error: record " + std::to_string(index) + " (line "
                + std::to_string(record_line) + ", byte " + std::to_string(record_start) + "): invalid UTF-8 in field "
                + std::to_string(i));
    }
    return std::optional<Record>(std::move(record));
}

} // namespace scrivlet::csv
