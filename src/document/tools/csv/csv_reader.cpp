/*
 * Splits CSV text into records one at a time with a small state machine over its bytes. The reader
 * keeps its position, line and record count between calls, so each next() carries on where the
 * last one stopped. Only once a record is split are its fields checked as UTF-8. An empty optional
 * means the end of the text, an unexpected value a record with broken bytes.
 */
#include "src/document/tools/csv/csv_reader.h"

namespace scrivlet::csv {
namespace {

bool is_valid_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t value = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        }
        if ((byte & 0xE0) == 0xC0) {
            length = 2;
            value = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            value = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            value = byte & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is invalid; this check also keeps the loop
        // below from reading past the end.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past the Unicode range: C0 80 decodes to
        // 0, below the 0x80 that two bytes must reach, and ED A0 80 decodes to 0xD800.
        const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

bool is_break(char c)
{
    return c == '\n' || c == '\r';
}

} // namespace

tl::expected<std::optional<Record>, std::string> CsvReader::next()
{
    // Blank lines hold no record.
    while (position_ < text_.size() && is_break(text_[position_])) {
        // Only '\n' counts as a line. In "a\r\nb" the '\r' ends the first record and the '\n' is
        // skipped here by the next call, so the pair counts once.
        if (text_[position_] == '\n')
            ++line_;
        ++position_;
    }
    if (position_ >= text_.size())
        return std::optional<Record>();

    // Taken before reading, because a quoted field may span lines and move line_ on; errors then
    // name where the record starts.
    const std::size_t record_start = position_;
    const std::size_t record_line = line_;
    Record record;
    std::string field;
    enum class State { FieldStart, Unquoted, Quoted, QuoteInQuoted } state = State::FieldStart;
    bool record_ended = false;
    while (position_ < text_.size() && !record_ended) {
        const char c = text_[position_++];
        if (c == '\n')
            ++line_;
        switch (state) {
        case State::FieldStart:
        case State::Unquoted:
            // A quote opens a quoted field only as its first character; in ab"c it is ordinary
            // text.
            if (c == '"' && state == State::FieldStart) {
                state = State::Quoted;
            } else if (c == ',') {
                record.push_back(std::move(field));
                field.clear();
                state = State::FieldStart;
            } else if (is_break(c)) {
                record_ended = true;
            } else {
                field.push_back(c);
                state = State::Unquoted;
            }
            break;
        case State::Quoted:
            if (c == '"')
                state = State::QuoteInQuoted;
            else
                field.push_back(c);
            break;
        // A quote inside quotes is either the closing one or half of a doubled one, and the next
        // character decides: "a""b" gives a"b.
        case State::QuoteInQuoted:
            if (c == '"') {
                field.push_back('"');
                state = State::Quoted;
            } else if (c == ',') {
                record.push_back(std::move(field));
                field.clear();
                state = State::FieldStart;
            } else if (is_break(c)) {
                record_ended = true;
            } else {
                // Text after a closing quote joins the field as it stands.
                field.push_back(c);
                state = State::Unquoted;
            }
            break;
        }
    }
    // The last field has no comma after it, so it is added here: "a," gives two fields, the second
    // empty.
    record.push_back(std::move(field));

    // Counted before the check, so a record that fails still takes its number.
    const std::size_t index = record_index_++;
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (!is_valid_utf8(record[i]))
            return tl::unexpected("CSV parse error: record " + std::to_string(index) + " (line " + std::to_string(record_line)
                                  + ", byte " + std::to_string(record_start) + "): invalid UTF-8 in field "
                                  + std::to_string(i));
    }
    return std::optional<Record>(std::move(record));
}

} // namespace scrivlet::csv
