// SPDX-License-Identifier: AGPL-3.0-or-later
#include "JackRegistry.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

namespace jacktest
{
namespace
{
// The registry's header as JACK 1.9 lays it out: eight server slots after six fields.
constexpr uint32_t registryMagic = 0x4a41434b; // "JACK"
constexpr int maxServers = 8;
constexpr size_t serverNameSize = 256;

struct ServerSlot
{
    pid_t pid;
    char name[serverNameSize + 1];
};

struct RegistryHeader
{
    uint32_t magic;
    uint16_t protocol;
    int32_t type;
    uint32_t size;
    uint32_t headerLength;
    uint32_t entryLength;
    ServerSlot server[maxServers];
};
static_assert(sizeof(RegistryHeader) == 2136, "the header of JACK 1.9's registry");

// The System V semaphore with which every JACK program locks the registry.
constexpr key_t registryLockKey = 0x282929;

class RegistryLock
{
public:
    RegistryLock()
        : id(semget(registryLockKey, 0, 0))
    {
        if (id < 0)
            id = create();
        locked = id >= 0 && change(-1);
    }
    ~RegistryLock()
    {
        if (locked)
            change(1);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return locked; }

private:
    // As JACK does when it is the first to lock: one owner at a time.
    int create()
    {
        const int made = semget(registryLockKey, 1, IPC_CREAT | IPC_EXCL | 0666);
        if (made < 0)
            return errno == EEXIST ? semget(registryLockKey, 0, 0) : -1;
        sembuf release { 0, 1, 0 };
        return semop(made, &release, 1) == 0 ? made : -1;
    }
    bool change(short by)
    {
        sembuf operation { 0, by, SEM_UNDO };
        while (semop(id, &operation, 1) != 0)
            if (errno != EINTR)
                return false;
        return true;
    }
    int id;
    bool locked = false;
};

bool dead(pid_t pid)
{
    return pid > 0 && kill(pid, 0) != 0 && errno == ESRCH;
}
} // namespace

int reclaimDeadServers(const std::string& registryPath, const std::string& namePrefix)
{
    const int fd = open(registryPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0; // no JACK server has run here yet
    struct stat info
    {
    };
    int freed = 0;
    if (fstat(fd, &info) == 0 && static_cast<size_t>(info.st_size) >= sizeof(RegistryHeader))
    {
        void* mapped = mmap(nullptr, sizeof(RegistryHeader), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
        {
            auto& header = *static_cast<RegistryHeader*>(mapped);
            // JACK names a slot after its user and server: "jack-<uid>:<server>:".
            const auto slotPrefix = "jack-" + std::to_string(getuid()) + ":" + namePrefix;
            // Without the lock the registry stays as it is: a jackd may be writing to it.
            RegistryLock lock;
            if (lock.held() && header.magic == registryMagic && header.headerLength == sizeof(RegistryHeader))
                for (auto& slot : header.server)
                    if (std::strncmp(slot.name, slotPrefix.c_str(), slotPrefix.size()) == 0 && dead(slot.pid))
                    {
                        std::memset(&slot, 0, sizeof(slot));
                        ++freed;
                    }
            munmap(mapped, sizeof(RegistryHeader));
        }
    }
    close(fd);
    return freed;
}
} // namespace jacktest
