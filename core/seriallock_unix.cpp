#include "seriallock_unix_p.h"
#include "serialport_unix_p.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether the descriptors listed in dir (a process's "/proc/<pid>/fd/") open the character
// device, leaving out the descriptor named skip. One that cannot be listed may.
bool opensDevice(const std::string &dir, dev_t device, const std::string &skip)
{
    DIR *const descriptors = ::opendir(dir.c_str());
    if (!descriptors)
        return errno != ENOENT; // a process that just ended holds nothing
    bool found = false;
    while (const dirent *entry = ::readdir(descriptors)) {
        struct stat target;
        if (entry->d_name[0] != '.' && entry->d_name != skip
            && ::stat((dir + entry->d_name).c_str(), &target) == 0 && S_ISCHR(target.st_mode)
            && target.st_rdev == device) {
            found = true;
            break;
        }
    }
    ::closedir(descriptors);
    return found;
}

// The lock files of serial programs on Linux: "LCK.." and the device's base name in the
// system's lock directory, holding the owner's PID as ten characters and a new line (older
// programs wrote a binary int).
std::string &lockDirectory()
{
    static std::string directory = [] {
        for (const char *candidate : { "/var/lock", "/run/lock" }) {
            struct stat info;
            if (::stat(candidate, &info) == 0 && S_ISDIR(info.st_mode))
                return std::string(candidate);
        }
        return std::string();
    }();
    return directory;
}

// The lock files that the open ports of this process hold, and the lock over them and over
// taking a lock, so that two threads of ours never both take one. A lock that names our PID
// and is not among them was left by an earlier run under the same PID.
std::mutex &ownLocksMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<std::string> &ownLocks()
{
    static std::set<std::string> paths;
    return paths;
}

// The lock file of a device, its links followed (a by-id name locks the device it names);
// empty without a lock directory.
std::string lockFilePath(const char *device)
{
    char *const real = ::realpath(device, nullptr);
    std::string name = real ? real : device;
    std::free(real);
    name.erase(0, name.rfind('/') + 1);
    if (lockDirectory().empty() || name.empty())
        return std::string();
    return lockDirectory() + "/LCK.." + name;
}

// The PID that a lock file names: 0 when there is none or it names none, -1 when it cannot
// be read.
pid_t lockOwner(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd == invalidFd)
        return path.empty() || errno == ENOENT ? 0 : -1;
    char text[32] = {};
    const ssize_t size = retryOnSignal([&] { return ::read(fd, text, sizeof text - 1); });
    ::close(fd);
    std::int32_t binary = 0;
    const auto isText = [](char c) { return (c >= ' ' && c <= '~') || c == '\n' || c == '\t'; };
    if (size == sizeof binary && !std::all_of(text, text + size, isText))
        std::memcpy(&binary, text, sizeof binary);
    else if (size > 0)
        binary = std::int32_t(std::clamp(std::strtol(text, nullptr, 10), 0L, long(INT32_MAX)));
    return pid_t(std::max(binary, 0));
}

// Whether the process has ended and waits to be reaped: kill() still finds it, but it holds
// nothing. Its state follows the name in "/proc/<pid>/stat", after the last parenthesis (the
// name may hold any character).
bool isZombie(pid_t pid)
{
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == invalidFd)
        return false;
    char text[512];
    const ssize_t size = retryOnSignal([&] { return ::read(fd, text, sizeof text); });
    ::close(fd);
    const std::string stat(text, size_t(std::max<ssize_t>(size, 0)));
    const size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size()
            && (stat[end + 2] == 'Z' || stat[end + 2] == 'X');
}

// Whether a lock file keeps the device from us: its owner lives, or nobody can tell. We
// ourselves hold it only through an open port.
bool lockHeld(const std::string &path)
{
    const pid_t owner = lockOwner(path);
    if (owner == -1)
        return true;
    if (owner == 0)
        return false;
    if (owner == ::getpid())
        return ownLocks().count(path) != 0;
    return (::kill(owner, 0) == 0 || errno == EPERM) && !isZombie(owner);
}

} // namespace

// Writes our lock in full under a temporary name and links it into place, so that nobody
// reads it half written and no lock that appeared meanwhile is replaced; a stale lock goes
// first.
bool SerialLockFile::lock(const std::string &devicePath)
{
    unlock();
    const std::string path = lockFilePath(devicePath.c_str());
    if (path.empty())
        return true;
    const std::lock_guard<std::mutex> guard(ownLocksMutex());
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
    if (fd == invalidFd)
        return !lockHeld(path);
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%10d\n", int(::getpid()));
    const bool written = ::write(fd, text, size_t(length)) == length && ::fchmod(fd, 0644) == 0;
    ::close(fd);
    bool linked = false;
    for (int attempt = 0; written && !linked && attempt < 3; ++attempt) {
        linked = ::link(temporary.c_str(), path.c_str()) == 0;
        if (linked || errno != EEXIST || lockHeld(path))
            break;
        ::unlink(path.c_str());
    }
    ::unlink(temporary.c_str());
    if (!linked)
        return !lockHeld(path);
    ownLocks().insert(path);
    m_path = path;
    return true;
}

void SerialLockFile::unlock()
{
    if (m_path.empty())
        return;
    const std::lock_guard<std::mutex> guard(ownLocksMutex());
    if (lockOwner(m_path) == ::getpid())
        ::unlink(m_path.c_str());
    ownLocks().erase(m_path);
    m_path.clear();
}

bool terminalHeldElsewhere(int fd)
{
    struct stat own;
    DIR *const processes = ::fstat(fd, &own) == 0 ? ::opendir("/proc") : nullptr;
    if (!processes)
        return true;
    const std::string self = std::to_string(::getpid());
    bool held = false;
    while (const dirent *process = ::readdir(processes)) {
        if (process->d_name[0] < '1' || process->d_name[0] > '9')
            continue;
        const std::string skip = self == process->d_name ? std::to_string(fd) : std::string();
        if (opensDevice(std::string("/proc/") + process->d_name + "/fd/", own.st_rdev, skip)) {
            held = true;
            break;
        }
    }
    ::closedir(processes);
    return held;
}

void setSerialLockDirectory(const std::string &dir)
{
    lockDirectory() = dir;
}
