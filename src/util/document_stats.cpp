#include "src/util/document_stats.h"

#include "src/util/unicode_class.h"
#include "src/util/utf8.h"

#include <algorithm>
#include <array>

namespace scrivlet {
namespace {

enum class WordClass : unsigned char { Separator, Word, Cjk };

constexpr bool is_word_punctuation(char32_t c)
{
    return c == '\'' || c == '-' || c == '_';
}

// ASCII decides most characters of most documents, so it is looked up.
constexpr std::array<WordClass, 128> make_ascii_classes()
{
    std::array<WordClass, 128> classes{};
    for (char32_t c = 0; c < 128; ++c) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool digit = c >= '0' && c <= '9';
        classes[c] = letter || digit || is_word_punctuation(c) ? WordClass::Word : WordClass::Separator;
    }
    return classes;
}
constexpr auto kAsciiClasses = make_ascii_classes();

WordClass classify(char32_t c)
{
    if (c < 128)
        return kAsciiClasses[c];
    if (is_cjk_word_character(c))
        return WordClass::Cjk;
    return is_alphanumeric(c) ? WordClass::Word : WordClass::Separator;
}

std::uint64_t count_words(std::string_view text)
{
    std::uint64_t words = 0;
    bool in_word = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        const char32_t c = byte < 0x80 ? text[pos++] : utf8::decode_next(text, pos);
        switch (classify(c)) {
        case WordClass::Cjk:
            ++words;
            in_word = false;
            break;
        case WordClass::Word:
            if (!in_word)
                ++words;
            in_word = true;
            break;
        case WordClass::Separator:
            in_word = false;
            break;
        }
    }
    return words;
}

} // namespace

DocumentStats DocumentStats::compute(std::string_view text)
{
    DocumentStats stats;
    stats.chars = static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
    stats.words = count_words(text);
    stats.lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    return stats;
}

} // namespace scrivlet
