/*
 * Draws fifty random strings of six characters and checks length and alphabet, and that at least
 * 46 differ, which leaves room for a chance repeat.
 */
#include "src/platform/secure_random.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>

using scrivlet::platform::random_alphanumeric;

TEST(SecureRandom, AlphanumericHasLengthAndAlphabet)
{
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto text = random_alphanumeric(6);
        ASSERT_EQ(text.size(), 6u);
        for (char c : text)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << text;
        seen.insert(text);
    }
    EXPECT_GT(seen.size(), 45u);
}
