#pragma once

#include "tests/support/file_bytes.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

using scrivlet::test::read_file;

// A test whose profile is a fresh folder of its own, named by
// SCRIVLET_PROFILE_DIR for the duration of the test.
class TempProfileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::filesystem::path(::testing::TempDir()) / ("profile-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root_);
        ::setenv("SCRIVLET_PROFILE_DIR", root_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("SCRIVLET_PROFILE_DIR");
        std::filesystem::remove_all(root_);
    }

    std::filesystem::path root_;
};
