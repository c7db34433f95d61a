/*
 * Turns a seed into log text and streams it to a file in blocks. write_log_file keeps one
 * LogWriter, asks it for entry after entry, gathers them in a string of about 4 MiB and writes
 * that out. The writer makes its stack traces once, up front, and then repeats them. Traces,
 * times, levels and messages all draw from a single random engine, so an added, removed or moved
 * draw shifts every later choice for the same seed.
 */
#include "bench/common/log_text.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <string_view>
#include <vector>

namespace scrivlet::bench {

namespace {

constexpr std::array<std::string_view, 8> services = {
    "inventory", "billing", "search", "auth", "shipping", "pricing", "catalog", "mailer"};
constexpr std::array<std::string_view, 6> tables = {
    "orders", "order_items", "customers", "invoices", "stock_levels", "sessions"};
constexpr std::array<std::string_view, 10> loggers = {"c.s.orders.OrderService", "c.s.orders.OrderController",
    "c.s.billing.InvoiceJob", "c.s.auth.TokenFilter", "c.s.search.QueryPlanner", "c.s.stock.StockLevelCache",
    "c.s.web.RequestLogger", "c.s.mail.OutboxWorker", "c.s.db.ConnectionPool", "c.s.shipping.LabelPrinter"};
constexpr std::array<std::string_view, 8> names = {
    "wang.lei", "li.na", "anna.k", "j.doe", "m.rossi", "zhang.wei", "o.petrov", "s.tanaka"};

// A failure ready to print: head, cause and the frames each end in their own newline, so
// append_trace joins them without separators. An empty cause means there is no nested part, and
// cause_frames is then empty too.
struct Trace {
    std::string head;
    std::vector<std::string> frames;
    std::string cause;
    std::vector<std::string> cause_frames;
};

// A few fixed traces, as a service repeats the same failures.
std::vector<Trace> make_traces(std::mt19937_64& random)
{
    constexpr std::array<std::string_view, 5> exceptions = {
        "java.lang.IllegalStateException: order is not in a shippable state",
        "java.util.concurrent.TimeoutException: no answer within 3000 ms",
        "org.springframework.dao.DataIntegrityViolationException: duplicate key value violates unique constraint",
        "java.lang.NullPointerException: Cannot invoke \"Customer.getAddress()\" because \"customer\" is null",
        "com.scrivlet.billing.PaymentDeclinedException: card declined (code 51)"};
    constexpr std::array<std::string_view, 12> classes = {"orders.OrderService", "orders.OrderController",
        "billing.InvoiceJob", "billing.PaymentGateway", "stock.StockLevelCache", "db.ConnectionPool",
        "web.RequestLogger", "shipping.LabelPrinter", "search.QueryPlanner", "auth.TokenFilter", "mail.OutboxWorker",
        "core.RetryTemplate"};
    constexpr std::array<std::string_view, 10> methods = {
        "process", "handle", "execute", "lambda$submit$3", "doFilter", "invoke", "apply", "run", "call", "lookup"};
    // Returns count + 2 lines: the random frames first, then two fixed ones for the bottom of a
    // thread's stack.
    auto frames = [&](int count) {
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            const std::string_view cls = classes[random() % classes.size()];
            // The file name is the class without its package: "orders.OrderService" gives
            // "OrderService". A name without a dot would be kept whole, since npos + 1 wraps to 0.
            const std::string_view file = cls.substr(cls.find('.') + 1);
            out.push_back("\tat com.scrivlet." + std::string(cls) + "."
                + std::string(methods[random() % methods.size()]) + "(" + std::string(file)
                + ".java:" + std::to_string(20 + random() % 600) + ")\n");
        }
        out.push_back(
            "\tat java.base/java.util.concurrent.ThreadPoolExecutor.runWorker(ThreadPoolExecutor.java:1136)\n");
        out.push_back("\tat java.base/java.lang.Thread.run(Thread.java:833)\n");
        return out;
    };
    std::vector<Trace> traces;
    // Six traces over five exceptions, so i = 5 uses the first exception again, with frames of its
    // own.
    for (std::size_t i = 0; i < 6; ++i) {
        Trace t;
        t.head = std::string(exceptions[i % exceptions.size()]) + "\n";
        // 6 to 17 random frames, which makes 8 to 19 lines with the fixed two.
        t.frames = frames(6 + int(random() % 12));
        // Traces 0, 2 and 4 get a cause, with 5 to 9 frame lines.
        if (i % 2 == 0) {
            t.cause = "Caused by: java.net.SocketException: Connection reset\n";
            t.cause_frames = frames(3 + int(random() % 5));
        }
        traces.push_back(std::move(t));
    }
    return traces;
}

class LogWriter {
public:
    // Members are initialised in the order they are declared, so random_ must stay declared before
    // traces_: make_traces already draws from it.
    explicit LogWriter(std::uint64_t seed) : random_(seed), traces_(make_traces(random_)) {}

    // Appends one entry: a line, and for most errors its stack trace.
    void append_entry(std::string& out)
    {
        // Time moves on by 0 to 39 ms, so neighbouring entries may share a stamp.
        millis_ += random_() % 40;
        char stamp[40];
        const std::uint64_t seconds = millis_ / 1000;
        // The day runs from 14 to 27 and then starts over, so it is always a valid one. With
        // millis_ at 90061005, seconds is 90061 and the stamp reads 2026-03-15 01:01:01.005.
        std::snprintf(stamp, sizeof stamp, "2026-03-%02u %02u:%02u:%02u.%03u ", unsigned(14 + seconds / 86400 % 14),
            unsigned(seconds / 3600 % 24), unsigned(seconds / 60 % 60), unsigned(seconds % 60),
            unsigned(millis_ % 1000));
        out += stamp;
        // One roll sets the level: 0 to 64 INFO, 65 to 82 DEBUG, 83 to 91 WARN and 92 to 99 ERROR.
        // INFO and WARN are padded to five characters, and comparisons must include that space.
        const auto roll = random_() % 100;
        const std::string_view level = roll < 65 ? "INFO " : roll < 83 ? "DEBUG" : roll < 92 ? "WARN " : "ERROR";
        out += level;
        out += thread();
        out += loggers[random_() % loggers.size()];
        out += " - ";
        if (level == "ERROR")
            append_error(out);
        else
            append_message(out, level);
        out += '\n';
        // The second draw happens only for errors, and four in five of them get a trace. The
        // newline above has to come first, because a trace starts on a line of its own.
        if (level == "ERROR" && random_() % 5 != 0)
            append_trace(out);
    }

private:
    // Gives 0 to below - 1; below must not be zero.
    std::string number(std::uint64_t below) { return std::to_string(random_() % below); }
    template <std::size_t N>
    std::string_view pick(const std::array<std::string_view, N>& from)
    {
        return from[random_() % N];
    }

    std::string thread()
    {
        // The spaces at both ends of each text are the only separators between the level, the
        // thread and the logger.
        switch (random_() % 3) {
        case 0: return " [http-nio-8080-exec-" + number(40) + "] ";
        case 1: return " [scheduler-" + number(8) + "] ";
        default: return " [kafka-consumer-" + number(12) + "] ";
        }
    }

    void append_message(std::string& out, std::string_view level)
    {
        // A warning rolls just 0 or 1, the two cases that have a wording for it; other levels roll
        // 0 to 6. A third warning text needs a higher bound here as well as its own case.
        switch (random_() % (level == "WARN " ? 2 : 7)) {
        case 0:
            out += level == "WARN "
                ? "retrying " + std::string(pick(services)) + " after " + number(2000) + " ms (" + number(5) + "/5)"
                : "order " + number(1000000) + " shipped to warehouse " + number(30);
            break;
        case 1:
            out += level == "WARN " ? "slow query on " + std::string(pick(tables)) + ": " + number(9000) + " ms"
                                    : "GET /api/v2/orders/" + number(1000000) + " 200 " + number(90000) + " bytes";
            break;
        case 2: out += "call to " + std::string(pick(services)) + " took " + number(400) + " ms"; break;
        case 3:
            out += "user " + std::string(pick(names)) + " signed in from 10." + number(256) + "." + number(256) + "."
                + number(256);
            break;
        case 4:
            out += "sql: select * from " + std::string(pick(tables)) + " where id = " + number(1000000) + " limit "
                + number(100);
            break;
        case 5: out += "cache hit ratio 0." + number(100) + " for region " + std::string(pick(tables)); break;
        default: out += "batch " + number(100000) + " committed: " + number(5000) + " rows"; break;
        }
    }

    void append_error(std::string& out)
    {
        out += "request " + number(1000000) + " failed: call to " + std::string(pick(services)) + " took ";
        // Rare enough that a gigabyte holds a few hundred.
        out += random_() % 2500 == 0 ? std::string("forever") : number(30000);
        out += " ms";
    }

    void append_trace(std::string& out)
    {
        const Trace& t = traces_[random_() % traces_.size()];
        out += t.head;
        for (const auto& frame : t.frames)
            out += frame;
        if (t.cause.empty())
            return;
        out += t.cause;
        for (const auto& frame : t.cause_frames)
            out += frame;
        // The count is that of the outer trace's frames, the fixed two included: a trace with 8
        // frame lines ends in "... 8 more".
        out += "\t... " + std::to_string(t.frames.size()) + " more\n";
    }

    std::mt19937_64 random_;
    std::vector<Trace> traces_;
    std::uint64_t millis_ = 0;
};

} // namespace

bool write_log_file(
    const std::filesystem::path& path, std::uint64_t bytes, std::uint64_t seed, std::string_view middle_line)
{
    LogWriter writer(seed);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    std::string block;
    // An empty line counts as written already, so the loop below adds no blank line for it.
    bool middle_written = middle_line.empty();
    // A failed open or write turns file false and ends the loop. With bytes at 0 the loop never
    // runs and the file stays empty.
    for (std::uint64_t written = 0; written < bytes && file;) {
        block.clear();
        // The position in the text is what was written plus what waits in the block. Entries are
        // never cut, so the last one may carry the file past bytes.
        while (block.size() < (4U << 20) && written + block.size() < bytes) {
            // Tested between entries, so the line cannot land inside a stack trace: with bytes at
            // 1000 it goes in at the first entry boundary at or after 500.
            if (!middle_written && written + block.size() >= bytes / 2) {
                block.append(middle_line).push_back('\n');
                middle_written = true;
            }
            writer.append_entry(block);
        }
        file.write(block.data(), std::streamsize(block.size()));
        written += block.size();
    }
    return bool(file);
}

} // namespace scrivlet::bench
