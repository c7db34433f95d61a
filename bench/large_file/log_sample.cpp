/*
 * Writes a synthetic log of three mixed line formats, built line by line until the requested size
 * is reached. One fixed-seed generator is passed by reference through the helpers, so an added or
 * removed draw shifts the text that follows it. The writer also owns a pool of messages that the
 * line builder grows and draws from, which makes some content recur.
 */
#include "bench/large_file/log_sample.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace scrivlet::bench {
namespace {

const char* const levels[] = {"INFO", "WARN", "DEBUG", "ERROR", "TRACE"};
const char* const methods[] = {"GET", "POST", "PUT", "DELETE"};
const char* const words[] = {"request", "served", "cache", "miss", "user", "session", "token", "expired",
                             "retry", "backend", "timeout", "queue", "flushed", "item", "order", "payment",
                             "upstream", "closed", "connection", "accepted", "invalid", "header", "index"};

// Joins 2 to 15 words, repeats allowed; about one in four gets a number below 100000 attached as
// "=N".
std::string message(std::mt19937_64& random)
{
    std::string text;
    const auto count = 2 + random() % 14;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        text += words[random() % std::size(words)];
        if (random() % 4 == 0)
            text += "=" + std::to_string(random() % 100000);
    }
    return text;
}

std::string line(std::mt19937_64& random, std::uint64_t n, std::vector<std::string>& repeats)
{
    char head[128];
    // Forty consecutive lines share a second: n = 144000 gives 3600, printed as 01:00:00. The hour
    // wraps after 24 while the date stays fixed.
    const unsigned second = static_cast<unsigned>(n / 40);
    switch (random() % 3) {
    case 0:
        std::snprintf(head, sizeof head, "%u.%u.%u.%u - - [14/Dec/2026:%02u:%02u:%02u +0000] \"%s /api/v%u/",
                      unsigned(10 + random() % 200), unsigned(random() % 256), unsigned(random() % 256),
                      unsigned(random() % 256), second / 3600 % 24, second / 60 % 60, second % 60,
                      methods[random() % 4], unsigned(1 + random() % 3));
        return head + std::string(words[random() % std::size(words)]) + "/" + std::to_string(random() % 50000) +
               " HTTP/1.1\" " + std::to_string(200 + 100 * (random() % 4)) + " " + std::to_string(random() % 90000);
    case 1:
        std::snprintf(head, sizeof head, "Dec 14 %02u:%02u:%02u host-%02u app[%u]: ", second / 3600 % 24,
                      second / 60 % 60, second % 60, unsigned(random() % 40), unsigned(1000 + random() % 9000));
        return head + message(random);
    default:
        std::snprintf(head, sizeof head, "2026-12-14T%02u:%02u:%02u.%03uZ %-5s [worker-%u] ", second / 3600 % 24,
                      second / 60 % 60, second % 60, unsigned(n % 1000), levels[random() % 5],
                      unsigned(random() % 16));
        // These lines drop the head with its time, so whole lines can occur more than once.
        if (random() % 5 == 0) {
            // The push comes before the pick, so the modulo below never sees an empty pool. From
            // 2000 entries on, messages are only reused.
            if (repeats.size() < 2000)
                repeats.push_back(message(random));
            return "2026-12-14 " + std::string(levels[random() % 5]) + " " + repeats[random() % repeats.size()];
        }
        return head + message(random);
    }
}

} // namespace

void write_log_sample(const std::filesystem::path& path, std::uint64_t bytes)
{
    std::mt19937_64 random(42);
    std::vector<std::string> repeats;
    std::ofstream out(path, std::ios::binary);
    std::string block;
    std::uint64_t written = 0;
    for (std::uint64_t n = 0; written < bytes; ++n) {
        std::string text = line(random, n, repeats);
        // The word is not in the word list, so its count follows from the line count: 25,000 lines
        // hold it three times, at n = 7, 10007 and 20007.
        if (n % 10'000 == 7)
            text += " zebracorn";
        text += '\n';
        block += text;
        // Counts the newline too; the last line is kept whole, so the file may exceed the
        // requested size by part of a line.
        written += text.size();
        if (block.size() >= (1 << 20)) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    // Writes the remainder below 1 MiB that the loop left in the block.
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

} // namespace scrivlet::bench
