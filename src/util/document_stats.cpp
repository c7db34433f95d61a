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
constexpr auto ascii_classes = make_ascii_classes();

WordClass classify(char32_t c)
{
    if (c < 128)
        return ascii_classes[c];
    if (is_cjk_word_character(c))
        return WordClass::Cjk;
    return is_alphanumeric(c) ? WordClass::Word : WordClass::Separator;
}

// Counts word starts: a CJK character is a word of its own, and a word
// character starts a word when the character before it is not one.
class WordScanner {
public:
    explicit WordScanner(bool after_word_character = false) : in_word_(after_word_character) {}

    void feed(std::string_view text)
    {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const auto byte = static_cast<unsigned char>(text[pos]);
            if (byte < 0x80) {
                // The common case, kept free of branches.
                const bool word = ascii_classes[byte] == WordClass::Word;
                words_ += static_cast<std::uint64_t>(word && !in_word_);
                in_word_ = word;
                ++pos;
                continue;
            }
            switch (classify(utf8::decode_next(text, pos))) {
            case WordClass::Cjk:
                ++words_;
                in_word_ = false;
                break;
            case WordClass::Word:
                words_ += static_cast<std::uint64_t>(!in_word_);
                in_word_ = true;
                break;
            case WordClass::Separator: in_word_ = false; break;
            }
        }
    }

    std::uint64_t words() const { return words_; }

private:
    bool in_word_;
    std::uint64_t words_ = 0;
};

std::uint64_t count_chars(std::string_view text)
{
    return static_cast<std::uint64_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::uint64_t count_feeds(std::string_view text)
{
    return static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
}

bool is_word_character(std::string_view character)
{
    if (character.empty())
        return false;
    std::size_t pos = 0;
    return classify(utf8::decode_next(character, pos)) == WordClass::Word;
}

// Word starts among `middle` and `next`, after `previous`.
std::uint64_t word_starts(std::string_view previous, std::string_view middle, std::string_view next)
{
    WordScanner scanner(is_word_character(previous));
    scanner.feed(middle);
    scanner.feed(next);
    return scanner.words();
}

} // namespace

DocumentStats DocumentStats::compute(std::string_view text)
{
    WordScanner scanner;
    scanner.feed(text);
    return {count_chars(text), scanner.words(), count_feeds(text) + 1};
}

DocumentStats DocumentStats::after_edit(
    std::string_view previous, std::string_view removed, std::string_view inserted, std::string_view next) const
{
    // Only the word starts inside the edited stretch and at the character
    // after it can change.
    DocumentStats stats = *this;
    stats.chars = stats.chars - count_chars(removed) + count_chars(inserted);
    stats.lines = stats.lines - count_feeds(removed) + count_feeds(inserted);
    stats.words = stats.words - word_starts(previous, removed, next) + word_starts(previous, inserted, next);
    return stats;
}

} // namespace scrivlet
