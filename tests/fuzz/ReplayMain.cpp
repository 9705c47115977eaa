// SPDX-License-Identifier: AGPL-3.0-or-later
// Runs a libFuzzer target's entry point over files, for builds without libFuzzer: every file in
// each folder (or each file) named on the command line is one input. Exits non-zero if a path
// cannot be read; a failing input aborts, as it would under the fuzzer. With --digests FILE, each
// input's output must also give the digest recorded for the input's file name (support/Digest.h),
// which the target reports through lastOutputDigest(); --record-digests=FILE writes them there
// instead (the record-digests build target).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "support/Digest.h"

extern "C" int LLVMFuzzerInitialize(int*, char***);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::string lastOutputDigest();

namespace
{
std::optional<RecordedDigests> recorded;

bool runFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return false;
    }
    const std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::printf("%s\n", file.filename().c_str());
    std::fflush(stdout);
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (recorded.has_value())
        if (const auto problem = recorded->check(file.filename().string(), lastOutputDigest()); !problem.empty())
        {
            std::fprintf(stderr, "%s\n", problem.c_str());
            return false;
        }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    RecordedDigests::takeRecordOption(argc, argv);
    LLVMFuzzerInitialize(&argc, &argv);
    bool ok = true;
    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string(argv[i]) == "--digests" && i + 1 < argc)
        {
            recorded.emplace(argv[++i]);
            continue;
        }
        const std::filesystem::path path(argv[i]);
        std::error_code error;
        if (std::filesystem::is_directory(path, error))
        {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                ok = runFile(file) && ok, ++inputs;
        }
        else
            ok = runFile(path) && ok, ++inputs;
    }
    std::printf("%d inputs\n", inputs);
    return ok && inputs > 0 ? 0 : 1;
}
