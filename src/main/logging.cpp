/*
 * Sets up the process's logging once: reads the filter and colour choice from the environment,
 * opens the sink and makes its logger spdlog's default.
 */
#include "src/main/logging.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include "src/main/log_filter.h"
#include "src/main/log_sink.h"

namespace scrivlet {
namespace {

constexpr const char* logger_name = "scrivlet";
// "%^" and "%$" enclose the level name and so mark the range that LogSink colours.
constexpr const char* pattern = "%Y-%m-%dT%H:%M:%S.%e%z %^%-5l%$ %n: %v";

bool colour_wanted()
{
    const char* no_colour = std::getenv("NO_COLOR");
    return no_colour == nullptr || *no_colour == '\0';
}

std::shared_ptr<LogSink> open_sink(const std::filesystem::path& config_folder, bool colour)
{
    const std::filesystem::path file = config_folder / "scrivlet.log";
    // Appending keeps the lines of earlier runs, and O_CLOEXEC keeps the descriptor out of
    // programs started with exec. If the file cannot be opened, the log goes to standard output.
    platform::UniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (!fd)
        return std::make_shared<LogSink>(STDOUT_FILENO, colour);
    return std::make_shared<LogSink>(std::move(fd), colour);
}

LogFilter filter_from_environment()
{
    const char* spec = std::getenv("SPDLOG_LEVEL");
    LogFilter filter = parse_log_filter(spec ? spec : "");
    // Reported on standard error because the logger does not exist yet.
    for (const std::string& directive : filter.rejected)
        std::fprintf(stderr, "ignoring invalid SPDLOG_LEVEL directive \"%s\"\n", directive.c_str());
    return filter;
}

} // namespace

tl::expected<void, std::string> install_logging(const std::filesystem::path& config_folder)
{
    static std::atomic<bool> installed = false;
    const tl::unexpected<std::string> failure("Unable to install global subscriber");
    // The exchange lets only one caller through. The flag is not reset on failure, so later calls
    // fail too.
    if (installed.exchange(true))
        return failure;

    LogFilter filter = filter_from_environment();
    try {
        // Levels must be set before initialize_logger, which looks up the new logger's level by
        // name and otherwise gives it the default.
        spdlog::details::registry::instance().set_levels(std::move(filter.target_levels), &filter.default_level);
        auto logger = std::make_shared<spdlog::logger>(logger_name, open_sink(config_folder, colour_wanted()));
        spdlog::initialize_logger(logger);
        spdlog::set_default_logger(std::move(logger));
        spdlog::set_pattern(pattern);
    } catch (const spdlog::spdlog_ex&) {
        return failure;
    }
    return {};
}

} // namespace scrivlet
