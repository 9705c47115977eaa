// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// The sound of a run bit for bit, as one number, and the numbers recorded for the comparison runs.
// Every build of the engine (the SSE2, NEON and plain paths, on x86-64 and on ARM64) must give the
// recorded number for each run: the paths agree with each other and with the sound as it was when
// the number was recorded, to the last bit. Plain C++, for the engine's own tests too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

// 64-bit FNV-1a over the bit patterns of floats: a NaN's payload and the sign of a zero count.
class Digest
{
public:
    void add(const float* samples, std::size_t count) noexcept
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            std::uint32_t bits;
            std::memcpy(&bits, samples + i, sizeof bits);
            for (int byte = 0; byte < 4; ++byte, bits >>= 8)
                value = (value ^ (bits & 0xffu)) * 0x100000001b3ull;
        }
    }
    std::string hex() const
    {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
        return text;
    }

private:
    std::uint64_t value = 0xcbf29ce484222325ull;
};

// A file of recorded digests, a line each: the digest in hex, two spaces, the run's name. Lines
// starting with # are comments.
class RecordedDigests
{
public:
    explicit RecordedDigests(const std::string& path)
        : file(path)
    {
        std::ifstream in(path);
        readable = static_cast<bool>(in);
        for (std::string line; std::getline(in, line);)
            if (line.size() > 18 && line[0] != '#')
                byName[line.substr(18)] = line.substr(0, 16);
    }

    // An empty string when the run gave its recorded digest, else what went wrong. While the
    // records are being made anew (recordInto), the run's line is appended there instead.
    std::string check(const std::string& name, const Digest& digest) const { return check(name, digest.hex()); }
    std::string check(const std::string& name, const std::string& hex) const
    {
        const std::string line = hex + "  " + name;
        if (!recordFile().empty())
        {
            std::ofstream(recordFile(), std::ios::app) << line << '\n';
            return {};
        }
        if (!readable)
            return "cannot read the recorded digests in " + file;
        const auto found = byName.find(name);
        if (found == byName.end())
            return "no digest recorded for '" + name + "' in " + file + "; this run gives:\n" + line;
        if (found->second != hex)
            return "'" + name + "' sounds different: digest " + hex + ", recorded " + found->second + " in " + file;
        return {};
    }

    // Takes --record-digests=FILE off a test program's command line: only the build target that
    // records the digests anew passes it, so no test run can turn its checks into writes.
    static void takeRecordOption(int& argc, char** argv)
    {
        static const std::string option = "--record-digests=";
        int kept = 1;
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], option.c_str(), option.size()) == 0)
                recordFile() = argv[i] + option.size();
            else
                argv[kept++] = argv[i];
        argc = kept;
        argv[argc] = nullptr;
    }

private:
    static std::string& recordFile()
    {
        static std::string path;
        return path;
    }

    std::string file;
    bool readable = false;
    std::map<std::string, std::string> byName;
};
