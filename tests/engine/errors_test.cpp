/*
 * Fixes the exact log texts and numeric codes of errors, so a changed wording or a renumbered code
 * shows up here.
 */
#include "engine/errors.h"

#include <gtest/gtest.h>

namespace scrivlet::engine {
namespace {

TEST(EngineErrors, EnglishTextsForTheLog)
{
    EXPECT_EQ(EngineError::stale_version(3, 5).message(), "stale document version 3; current version is 5");
    EXPECT_EQ(EngineError::invalid_range(10, 4, 8).message(), "byte range 10..4 is invalid for length 8");
    EXPECT_EQ(
        BulkError::invalid_pattern("unbalanced (").message(), "invalid or unsupported search pattern: unbalanced (");
}

TEST(EngineErrors, BulkErrorsShareTheEngineCodes)
{
    // An engine error turns into a bulk error implicitly and keeps its own text and number.
    const BulkError wrapped = EngineError::splits_crlf(4);
    EXPECT_EQ(wrapped.code(), 6);
    EXPECT_EQ(wrapped.message(), "visible edit splits CRLF at byte 4");
    EXPECT_EQ(BulkError::io(IoError::from_errno(2)).code(), 12);
    EXPECT_EQ(BulkError::invalid_pattern("x").code(), 17);
}

} // namespace
} // namespace scrivlet::engine
