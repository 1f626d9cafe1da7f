#include "serialport_p.h"
#include "serialport_unix_p.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include <linux/serial.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool exists(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The last part of the target of the link at path; empty when path is no link.
std::string linkTargetName(const std::string &path)
{
    char target[4096];
    const ssize_t size = ::readlink(path.c_str(), target, sizeof target - 1);
    if (size <= 0)
        return std::string();
    std::string name(target, size_t(size));
    return name.substr(name.rfind('/') + 1);
}

// The number that the file at path holds, blanks around it allowed.
bool readNumber(const std::string &path, long *number)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd == invalidFd)
        return false;
    char text[64];
    const ssize_t size = retryOnSignal([&] { return ::read(fd, text, sizeof text - 1); });
    ::close(fd);
    if (size < 0)
        return false;
    text[size] = '\0';
    char *end = nullptr;
    errno = 0;
    *number = std::strtol(text, &end, 10);
    if (end == text || errno != 0)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r')
        ++end;
    return *end == '\0';
}

// Serial-core ports name their UART type in sysfs, and a slot that no hardware answers is
// PORT_UNKNOWN; reading the type there spares opening the port, which would raise its
// modem lines. Kernels without that attribute are asked through the 8250 port itself.
bool isPresent(const std::string &ttyDir, const std::string &devicePath)
{
    const std::string type = ttyDir + "/type";
    if (::access(type.c_str(), R_OK) == 0) {
        long code = 0;
        return readNumber(type, &code) && code != PORT_UNKNOWN;
    }
    if (linkTargetName(ttyDir + "/device/driver") != "serial8250")
        return true;

    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd == invalidFd)
        return errno == EBUSY; // held by another program, so it is there
    serial_struct info = {};
    const bool answers = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    ::close(fd);
    return answers;
}

// ttyS2 before ttyS10.
bool naturalLess(const std::string &a, const std::string &b)
{
    const auto split = [](const std::string &name) {
        size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        return std::make_pair(name.substr(0, digits),
                              std::strtoull(name.c_str() + digits, nullptr, 10));
    };
    const auto keyA = split(a);
    const auto keyB = split(b);
    return keyA != keyB ? keyA < keyB : a < b;
}

} // namespace

std::string SerialPort::devicePath(const std::string &name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return name;
    return "/dev/" + name;
}

std::vector<std::string> SerialPort::portNames(const std::string &root)
{
    const std::string ttys = root + "/sys/class/tty/";
    const std::string devices = root + "/dev/";
    std::vector<std::string> names;
    DIR *dir = ::opendir(ttys.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Virtual consoles and pseudo terminals have no device behind them.
        if (exists(ttys + name + "/device") && isPresent(ttys + name, devices + name))
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), naturalLess);
    return names;
}
