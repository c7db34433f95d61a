/*
 * Converts between date text and seconds since 1970-01-01, with no time zone involved. Both
 * directions go through a day count: `parse_date` fills calendar fields, checks them and turns
 * them into days, while `format_date` splits seconds into days and a time of day and turns the
 * days back into a date. The two calendar functions are inverses and count years from 1 March,
 * which puts the leap day at the end of the year.
 */
#include "libs/mermaid/gantt_chart.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>

namespace scrivlet::mermaid {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    // Rounds down for negative years too, so the year within the 400-year era stays between 0 and
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February 11. The -3 wraps round in unsigned arithmetic and still
    // gives the right sum.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4 and the day within it 135080, which gives 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

Civil civil_from_days(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365: day 135080 becomes 134991, hence year 369 of
    // the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so they get it back here.
    return {y + (m <= 2), m, d};
}

unsigned days_in_month(std::int64_t year, unsigned month)
{
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be 1 to 12, as it indexes the table.
    return month == 2 && leap ? 29 : days[month - 1];
}

// Reads up to `max_digits` digits (at least `min_digits`).
std::optional<int> read_number(std::string_view text, std::size_t& pos, int min_digits, int max_digits)
{
    int value = 0;
    int digits = 0;
    while (pos < text.size() && digits < max_digits && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    if (digits < min_digits)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parse_date(std::string_view text, std::string_view format)
{
    struct Field {
        std::string_view token;
        int min_digits;
        int max_digits;
        int* target;
    };
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, short_year = -1;
    // Fields missing from the format keep these values, so "09:30" read as "HH:mm" gives 34200, a
    // time on 1970-01-01.
    const Field fields[] = {
        {"YYYY", 4, 4, &year},
        {"YY", 2, 2, &short_year},
        {"MM", 2, 2, &month},
        {"M", 1, 2, &month},
        {"DD", 2, 2, &day},
        {"D", 1, 2, &day},
        {"HH", 2, 2, &hour},
        {"H", 1, 2, &hour},
        {"mm", 2, 2, &minute},
        {"m", 1, 2, &minute},
        {"ss", 2, 2, &second},
        {"s", 1, 2, &second},
    };
    std::size_t pos = 0;
    std::size_t f = 0;
    while (f < format.size()) {
        const Field* matched = nullptr;
        for (const auto& field : fields) {
            if (format.substr(f).starts_with(field.token)) {
                matched = &field;
                break;
            }
        }
        if (matched) {
            const auto value = read_number(text, pos, matched->min_digits, matched->max_digits);
            if (!value)
                return std::nullopt;
            *matched->target = *value;
            f += matched->token.size();
            continue;
        }
        if (pos >= text.size() || text[pos] != format[f])
            return std::nullopt;
        ++pos;
        ++f;
    }
    // Text left over fails: "2024-01-05 10:00" does not match "YYYY-MM-DD".
    if (pos != text.size())
        return std::nullopt;
    if (short_year >= 0)
        year = 2000 + short_year;
    // The month is checked first because `days_in_month` relies on it. Negative values cannot
    // occur, as only digits are read.
    if (month < 1 || month > 12 || day < 1
        || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)) || hour > 23 || minute > 59
        || second > 59)
        return std::nullopt;
    const auto days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second;
}

std::string format_date(double seconds, std::string_view format)
{
    static constexpr const char* months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Rounding down keeps the time of day positive before 1970: -1 second is day -1 with 86399
    // seconds, or 1969-12-31 23:59:59.
    const auto days = static_cast<std::int64_t>(std::floor(seconds / 86400.0));
    const auto in_day = static_cast<std::int64_t>(seconds - static_cast<double>(days) * 86400.0);
    const Civil date = civil_from_days(days);
    const auto two = [](std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
    std::string out;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A lone % at the end is copied as it stands, and an unknown letter further down keeps its
        // %.
        if (format[i] != '%' || i + 1 == format.size()) {
            out.push_back(format[i]);
            continue;
        }
        switch (format[++i]) {
        case 'Y': out += std::to_string(date.year); break;
        case 'y': out += two(date.year % 100); break;
        case 'm': out += two(date.month); break;
        case 'd': out += two(date.day); break;
        case 'e': out += std::to_string(date.day); break;
        case 'H': out += two(in_day / 3600); break;
        case 'M': out += two(in_day / 60 % 60); break;
        case 'S': out += two(in_day % 60); break;
        case 'b': out += months[date.month - 1]; break;
        case '%': out.push_back('%'); break;
        default: out.push_back('%'); out.push_back(format[i]);
        }
    }
    return out;
}

} // namespace scrivlet::mermaid
