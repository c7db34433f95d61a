#include "src/preview/markdown/preview_style.h"

#include "src/kit/executor.h"
#include "src/markup/highlight/code_highlight.h"

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <map>

namespace scrivlet::preview {

HeadingStyle preview_heading_style(std::uint8_t level)
{
    static constexpr qreal sizes[] = {26, 20, 16.5, 15, 14, 13.5};
    const std::size_t index = std::clamp<std::size_t>(level, 1, 6) - 1;
    HeadingStyle style;
    style.size = sizes[index];
    style.weight = 600;
    if (index < 3)
        style.bottom_margin = 4;
    return style;
}

QColor preview_code_background(bool dark, const QColor& muted_surface)
{
    return dark ? muted_surface : QColor::fromHslF(0.583333F, 0.285714F, 0.972549F, 1.0F);
}

namespace {

// Languages being prepared on the pool, each with the views waiting for it.
// UI thread only.
class LanguagePreparation {
public:
    void wait(std::string_view language, std::string_view code, bool dark, QObject* guard, std::function<void()> waiter)
    {
        const std::string key = std::string(language) + (dark ? "/dark" : "/light");
        auto [entry, started] = waiting_.try_emplace(key);
        std::vector<Waiter>& waiters = entry->second;
        if (std::none_of(waiters.begin(), waiters.end(), [guard](const Waiter& w) { return w.guard == guard; }))
            waiters.push_back({guard, std::move(waiter)});
        if (!started)
            return;
        // A bounded sample prepares the grammar: a block of megabytes would
        // otherwise keep a pool thread, and the quit, waiting on its colours.
        constexpr std::size_t sample_bytes = 64 * 1024;
        kit::spawn_in_background(
            QCoreApplication::instance(),
            [language = std::string(language), code = std::string(code.substr(0, sample_bytes)), dark](
                std::stop_token) { return highlight_code(language, code, dark).size(); },
            [this, key](std::size_t) {
                const auto found = waiting_.find(key);
                if (found == waiting_.end())
                    return;
                const std::vector<Waiter> waiters = std::move(found->second);
                waiting_.erase(found);
                for (const Waiter& waiter : waiters) {
                    if (waiter.guard)
                        waiter.wake();
                }
            });
    }

private:
    struct Waiter {
        QPointer<QObject> guard;
        std::function<void()> wake;
    };
    std::map<std::string, std::vector<Waiter>> waiting_;
};

LanguagePreparation& language_preparation()
{
    static LanguagePreparation preparation;
    return preparation;
}

} // namespace

CodeHighlighter preview_code_highlight(bool dark)
{
    return [dark](std::string_view language, std::string_view code, QObject* guard,
               std::function<void()> waiter) -> std::optional<std::vector<CodeSpan>> {
        // A language's first use reads and compiles its grammar: that runs
        // on the pool, and the block shows plain until it is done.
        const auto highlighted = highlight_code_if_prepared(language, code, dark);
        if (!highlighted) {
            language_preparation().wait(language, code, dark, guard, std::move(waiter));
            return std::nullopt;
        }
        std::vector<CodeSpan> spans;
        for (const HighlightSpan& span : *highlighted) {
            QColor colour;
            if (span.style.color)
                colour = QColor::fromHslF(
                    span.style.color->h, span.style.color->s, span.style.color->l, span.style.color->a);
            spans.push_back({span.start, span.end, colour});
        }
        return spans;
    };
}

} // namespace scrivlet::preview
