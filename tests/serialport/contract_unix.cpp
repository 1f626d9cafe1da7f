// The contract test's view of a Unix system: device nodes in /dev, line settings from termios2,
// and the port list from a fake sysfs tree.
#include "contract.h"

#include <asm/termbits.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::vector<std::pair<std::string, std::string>> devicePathRows()
{
    return {
        { "ttyS0", "/dev/ttyS0" }, { "ttyUSB10", "/dev/ttyUSB10" }, { "/dev/ttyS0", "/dev/ttyS0" },
        { "pts/3", "pts/3" },      { "./ttyS0", "./ttyS0" },        { "", "" },
    };
}

// A bare name lies in /dev; the pseudo-terminal multiplexer is one every machine has.
std::vector<std::string> namesOf(const std::string &port)
{
    return { port, "ptmx" };
}

std::string missingPort()
{
    return "no-such-port";
}

std::string missingPortText()
{
    return std::strerror(ENOENT);
}

bool lineSettings(void *handle, SerialPort::LineSettings *settings)
{
    termios2 tio;
    if (::ioctl(int(reinterpret_cast<std::intptr_t>(handle)), TCGETS2, &tio) == -1)
        return false;
    static const int sizes[] = { 5, 6, 7, 8 };
    settings->baudRate = int(tio.c_ospeed);
    settings->dataBits = sizes[(tio.c_cflag & CSIZE) / CS6];
    if (!(tio.c_cflag & PARENB))
        settings->parity = 0;
    else if (tio.c_cflag & CMSPAR)
        settings->parity = tio.c_cflag & PARODD ? 3 : 4;
    else
        settings->parity = tio.c_cflag & PARODD ? 1 : 2;
    settings->stopBits = tio.c_cflag & CSTOPB ? 2 : 0;
    return true;
}

namespace {

bool makeDirectory(const std::string &path)
{
    for (size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string part = path.substr(0, slash);
        if (::mkdir(part.c_str(), 0755) == -1 && errno != EEXIST)
            return false;
    }
    return true;
}

bool makeFile(const std::string &path, const std::string &contents)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd == -1)
        return false;
    const bool written = ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
    return ::close(fd) == 0 && written;
}

int removeEntry(const char *path, const struct stat *, int, FTW *)
{
    return ::remove(path);
}

// A scratch directory that goes with its contents.
class ScratchTree
{
public:
    ScratchTree()
    {
        char name[] = "/tmp/serialport-XXXXXX";
        if (::mkdtemp(name))
            m_root = name;
    }
    ~ScratchTree()
    {
        if (!m_root.empty())
            ::nftw(m_root.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string &root() const { return m_root; }

private:
    std::string m_root;
};

// Each entry is a terminal of the fake tree: "name" has a device behind it, "name:N" is a
// serial-core port of UART type N (0: no hardware), "name:-" has no device (virtual consoles,
// pseudo terminals), "name:8250" an 8250 port without a type attribute or a device node.
bool buildTree(const std::string &root, const std::vector<std::string> &entries)
{
    const std::string ttys = root + "/sys/class/tty/";
    for (const std::string &entry : entries) {
        const std::string name = entry.substr(0, entry.find(':'));
        const std::string kind = entry.find(':') == std::string::npos
                ? std::string()
                : entry.substr(entry.find(':') + 1);
        const std::string dir = ttys + name;
        if (!makeDirectory(dir) || !makeFile(dir + "/dev", "4:64\n"))
            return false;
        if (kind == "-")
            continue;
        // Like sysfs, the device is a link into the device hierarchy.
        const std::string device = root + "/devices/" + name;
        if (!makeDirectory(device) || ::symlink(device.c_str(), (dir + "/device").c_str()) != 0)
            return false;
        if (kind == "8250") {
            const std::string driver = root + "/bus/platform/drivers/serial8250";
            if (!makeDirectory(driver)
                || ::symlink(driver.c_str(), (device + "/driver").c_str()) != 0) {
                return false;
            }
        } else if (!kind.empty() && !makeFile(dir + "/type", kind + "\n")) {
            return false;
        }
    }
    return makeDirectory(root + "/dev");
}

void enumeration()
{
    const struct
    {
        std::vector<std::string> entries;
        std::vector<std::string> expected;
    } rows[] = {
        { {}, {} },
        { { "ttyS0:4", "ttyS1:0", "ttyS2:1", "ttyS10:4", "ttyUSB0", "ttyACM0", "tty1:-", "ptmx:-",
            "ttyS5:8250", "ttyAMA0:93" },
          { "ttyACM0", "ttyAMA0", "ttyS0", "ttyS2", "ttyS10", "ttyUSB0" } },
    };
    for (const auto &row : rows) {
        ScratchTree tree;
        CHECK(!tree.root().empty());
        if (!row.entries.empty())
            CHECK(buildTree(tree.root(), row.entries));
        CHECK_EQUAL(SerialPort::portNames(tree.root()), row.expected);
    }

    // Whatever this machine has: every name has a device node and a device behind it.
    for (const std::string &name : SerialPort::portNames(std::string())) {
        CHECK_EQUAL(::access(("/dev/" + name).c_str(), F_OK), 0);
        CHECK_EQUAL(::access(("/sys/class/tty/" + name + "/device").c_str(), F_OK), 0);
    }
}

} // namespace

std::vector<TestCase> cases()
{
    return { { "enumeration", enumeration } };
}

} // namespace platform
