// SPDX-License-Identifier: AGPL-3.0-or-later
// The slots of JACK's server registry that killed test servers leave behind are freed, and no
// other slot is: a live server's, another program's or another user's.
#include "JackRegistry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// Writes a registry file byte by byte, runs reclaimDeadServers over it and reads the slots back.
// The offsets are worked out here from plain numbers and not taken from the code under test, so a
// wrong struct there cannot agree with itself: 24 + 8 × 264 = 2136 bytes, the header size it asks
// for. Each test builds its slots with registry(), puts them on disk through RegistryFile and
// compares what slotsIn() finds afterwards.
constexpr size_t headerLength = 24, slotLength = 264, slots = 8;

struct Slot
{
    pid_t pid;
    std::string name;
};

std::vector<char> registry(const std::vector<Slot>& servers, uint32_t magic = 0x4a41434b)
{
    // The zero fill ends each name and leaves unused slots with pid 0, which is never taken for a
    // dead process.
    std::vector<char> bytes(headerLength + slots * slotLength + 4096, 0);
    const uint32_t header[]
        = { magic, 0, 1, static_cast<uint32_t>(bytes.size()), static_cast<uint32_t>(headerLength + slots * slotLength),
            268 };
    // magic, protocol (with its padding), type, size, header length, entry length
    std::memcpy(bytes.data(), &header[0], 4);
    // Bytes 4 to 7, the protocol and its padding, stay zero; the last four fields follow from byte
    // 8, which puts the header length at byte 16.
    std::memcpy(bytes.data() + 8, &header[2], 16);
    for (size_t i = 0; i < servers.size(); ++i)
    {
        auto* slot = bytes.data() + headerLength + i * slotLength;
        std::memcpy(slot, &servers[i].pid, sizeof(pid_t));
        std::memcpy(slot + sizeof(pid_t), servers[i].name.c_str(), servers[i].name.size());
    }
    return bytes;
}

std::vector<Slot> slotsIn(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Slot> result;
    for (size_t i = 0; i < slots; ++i)
    {
        const auto* slot = bytes.data() + headerLength + i * slotLength;
        Slot s {};
        std::memcpy(&s.pid, slot, sizeof(pid_t));
        s.name = slot + sizeof(pid_t);
        result.push_back(s);
    }
    return result;
}

pid_t deadProcess()
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is reaped, the ended child still answers kill(pid, 0) as a live process would.
    waitpid(child, nullptr, 0);
    return child;
}

struct RegistryFile
{
    std::string path
        = (std::filesystem::temp_directory_path() / ("oveska-jack-registry-" + std::to_string(getpid()))).string();
    explicit RegistryFile(const std::vector<char>& bytes)
    {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ~RegistryFile() { std::remove(path.c_str()); }
};
} // namespace

TEST(JackRegistry, FreesTheSlotsOfDeadTestServersOnly)
{
    const auto user = "jack-" + std::to_string(getuid()) + ":";
    const auto otherUser = "jack-" + std::to_string(getuid() + 1) + ":";
    const auto dead = deadProcess();
    const std::vector<Slot> before {
        { dead, user + "oveska-test-1-1:" }, // killed test server: freed
        { getpid(), user + "oveska-test-2-2:" }, // live test server: kept
        { dead, user + "default:" }, // someone's own server: kept
        { dead, otherUser + "oveska-test-3-3:" }, // another user's: kept
        { dead, user + "oveska-test-4-4:" }, // freed
    };
    RegistryFile file { registry(before) };

    EXPECT_EQ(jacktest::reclaimDeadServers(file.path, "oveska-test-"), 2);
    const auto after = slotsIn(file.path);
    for (size_t i = 0; i < before.size(); ++i)
    {
        // Slot 1 is spared because its process lives, slots 2 and 3 by their names alone, as their
        // pid is the dead one.
        const bool freed = i == 0 || i == 4;
        EXPECT_EQ(after[i].pid, freed ? 0 : before[i].pid) << "slot " << i;
        EXPECT_EQ(after[i].name, freed ? "" : before[i].name) << "slot " << i;
    }
}

TEST(JackRegistry, LeavesARegistryOfAnotherLayoutOrNoneAlone)
{
    const auto name = "jack-" + std::to_string(getuid()) + ":oveska-test-1-1:";
    // The first test's freed slot under a different magic number, so only the header check can
    // spare it.
    RegistryFile file { registry({ { deadProcess(), name } }, 0x12345678) };
    EXPECT_EQ(jacktest::reclaimDeadServers(file.path, "oveska-test-"), 0);
    EXPECT_EQ(slotsIn(file.path)[0].name, name);

    // Opened without O_CREAT, a missing registry gives 0 and is not created.
    EXPECT_EQ(jacktest::reclaimDeadServers(file.path + "-absent", "oveska-test-"), 0);
}
