// Test helpers shared by the run and dialog tests: a whole quillbend command run in process with
// its output captured, and a file's bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/cli.h"

struct Ran {
    int rc;
    std::string out, err;
};

// quillbend ARGS..., as the command would run them.
inline Ran Quillbend(std::vector<std::string> args) {
    args.insert(args.begin(), "quillbend");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = qbhost::RunCommandLine(int(args.size()), argv.data());
    Ran r{rc, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return r;
}

// The file's bytes; none when it can't be read.
inline std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
