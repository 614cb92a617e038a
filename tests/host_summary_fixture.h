// The summary command run in this process, for the tests of what it prints.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/cli/commands.h"

struct CommandRun {
    int status = -1;
    std::string out, err;
};

// The summary command, parsed and run in this process as molhost's main would.
inline CommandRun run_summary(std::vector<std::string> args) {
    CLI::App app{"molhost"};
    CommandRun r;
    host::add_summary_command(app, r.status);
    args.insert(args.begin(), "summary");
    std::reverse(args.begin(), args.end());  // CLI11 takes the arguments last first
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    app.parse(args);
    r.out = ::testing::internal::GetCapturedStdout();
    r.err = ::testing::internal::GetCapturedStderr();
    return r;
}
