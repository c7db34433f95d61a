/*
 * Stateless helpers for the large-file view: they work out how many rows to build, read a typed
 * line number, move between matches and word the texts around them. Match positions count from 0
 * and are shown from 1, while a parsed line number counts from 1 already.
 */
#include "src/document/large_view/large_view_rules.h"

#include "src/document/error_texts/error_texts.h"
#include "src/io/large_file/mapped_file.h"

#include <algorithm>
#include <limits>

namespace scrivlet::large_view {
namespace {

constexpr int chrome_height = 150;

} // namespace

std::uint64_t rows_to_draw(int window_height)
{
    const int area = window_height - chrome_height;
    // A small or even negative area gets a fixed 26 rows, so the division below works on more than
    // 120 px. A 950 px window leaves 800 px, which gives 40 rows plus 20, so 60.
    if (area <= 120)
        return 26;
    return static_cast<std::uint64_t>((area + row_height - 1) / row_height) + 20;
}

std::uint64_t estimated_line_total(std::uint64_t length)
{
    return std::max<std::uint64_t>(1, length / 80);
}

std::optional<std::uint64_t> parse_line_number(const QString& text)
{
    QStringView digits = QStringView(text).trimmed();
    // Trimming came before the sign, so "+ 5" still holds a space here and is refused by the digit
    // loop, as is "++5".
    if (digits.startsWith(u'+'))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c.unicode() - u'0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 read so far, a digit 5 gives exactly the 64-bit maximum and passes,
        // while a 6 lowers the bound by one and is refused.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    if (value == 0)
        return std::nullopt;
    return value;
}

QString match_counter_text(std::size_t match_count, std::uint64_t current, bool running)
{
    if (match_count > 0)
        return QStringLiteral("%1/%2").arg(current + 1).arg(match_count);
    return running ? QStringLiteral("搜索中…") : QStringLiteral("0/0");
}

std::uint64_t step_match(std::uint64_t current, std::size_t count, int step)
{
    if (count == 0)
        return 0;
    // A position at or past the count, left from a longer match list, steps back to the last match
    // and forward to the first.
    if (step < 0)
        return current == 0 || current >= count ? count - 1 : current - 1;
    return current + 1 >= count ? 0 : current + 1;
}

QString copy_file_name(const std::filesystem::path& path)
{
    const QString stem = path.has_filename() ? QString::fromStdString(path.stem().string()) : QStringLiteral("copy");
    return stem + QStringLiteral("-副本.txt");
}

bool rows_end_within(const large_file::MappedFile& file, std::uint64_t start, std::uint64_t rows, std::uint64_t budget)
{
    const std::uint64_t length = file.length();
    // Past this check start + budget lies below the file's length, so the sum can neither wrap nor
    // reach beyond the end.
    if (rows == 0 || start >= length || length - start <= budget)
        return true;
    std::uint64_t found = 0;
    const auto visited = file.visit_range(start, start + budget, [&](std::string_view piece, std::uint64_t) {
        for (std::size_t at = piece.find('\n'); at != std::string_view::npos && found < rows;
             at = piece.find('\n', at + 1))
            ++found;
        return found < rows;
    });
    return visited && found >= rows;
}

bool first_break_is_crlf(std::string_view head, EncodingTag encoding)
{
    if (encoding != EncodingTag::Utf16Le && encoding != EncodingTag::Utf16Be) {
        const std::size_t feed = head.find('\n');
        return feed != std::string_view::npos && feed > 0 && head[feed - 1] == '\r';
    }
    // Whole code units only, so a byte 0A inside another character never counts.
    const bool little = encoding == EncodingTag::Utf16Le;
    auto unit = [&](std::size_t i) {
        const auto low = static_cast<unsigned char>(head[little ? i : i + 1]);
        const auto high = static_cast<unsigned char>(head[little ? i + 1 : i]);
        return static_cast<unsigned>(low | (high << 8));
    };
    // Stepping by two keeps to code unit borders, and an odd last byte is ignored because unit()
    // reads two.
    for (std::size_t i = 0; i + 1 < head.size(); i += 2) {
        if (unit(i) == 0x0A)
            return i >= 2 && unit(i - 2) == 0x0D;
    }
    return false;
}

QString error_text(const large_file::Error& error)
{
    return QString::fromStdString(error_texts::text(error));
}

} // namespace scrivlet::large_view
