#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "run/run_state.hpp"
#include "support/fixture_files.hpp"
#include "text/file.hpp"

// A private directory and a run state whose console writes to the file
// "screen" in it. The reply a test opens is closed at the end.
class RunStateTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = MakeTempDir();
        screenPath_ = dir_ + "/screen";
        state_.console.outHandle = open(screenPath_.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(state_.console.outHandle, 0);
    }
    void TearDown() override {
        CloseFile(state_.reply);
        close(state_.console.outHandle);
        RemoveTree(dir_);
    }

    std::string dir_;
    std::string screenPath_;
    RunState state_;
};
