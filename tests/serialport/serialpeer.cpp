// Plays the equipment on the master side of a pseudo terminal while a program drives the port
// on the slave side, and ends with that program's exit status.
//
// Usage: serialpeer [--link PATH] -- PROGRAM [ARG ...]
// Every "{}" among the arguments becomes the slave's path; --link makes PATH a symbolic link to
// the slave for the time of the run (how a Wine prefix gets a COM port).
//
// Commands come over the line, one a line: "sync" (answers "ok"), "send HEX" (sends those
// bytes), "after MS HEX" (waits, then sends), "recv N" (reads N bytes, answers their hex) and
// "count MS" (reads nothing for MS ms, then answers how many bytes came until the line went
// quiet for half a second).

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

void pauseFor(long ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

class Peer
{
public:
    explicit Peer(int master)
        : m_master(master)
    { }

    // Reads what has arrived within waitMs and carries out every complete command.
    void serve(int waitMs)
    {
        receive(waitMs);
        for (size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            const std::string command = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            run(command);
        }
    }

private:
    // Appends what arrives within waitMs; false when nothing did.
    bool receive(int waitMs)
    {
        pollfd entry = { m_master, POLLIN, 0 };
        if (::poll(&entry, 1, waitMs) != 1)
            return false;
        char chunk[65536];
        const ssize_t n = ::read(m_master, chunk, sizeof chunk);
        if (n > 0) {
            m_pending.append(chunk, size_t(n));
            return true;
        }
        // No slave open at the moment (EIO): wait for the next opener.
        pauseFor(10);
        return false;
    }

    void send(const std::string &bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += size_t(n);
            else if (n == -1 && errno != EINTR && errno != EAGAIN)
                return;
        }
    }

    static std::string fromHex(const std::string &hex)
    {
        std::string bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        return bytes;
    }

    static std::string toHex(const std::string &bytes)
    {
        std::string hex;
        char digits[3];
        for (const unsigned char byte : bytes) {
            std::snprintf(digits, sizeof digits, "%02x", byte);
            hex += digits;
        }
        return hex;
    }

    void run(const std::string &command)
    {
        const size_t blank = command.find(' ');
        const std::string verb = command.substr(0, blank);
        const std::string argument = blank == std::string::npos ? "" : command.substr(blank + 1);
        if (verb.empty())
            return; // an empty line asks for nothing
        if (verb == "sync") {
            send("ok\n");
        } else if (verb == "send") {
            send(fromHex(argument));
        } else if (verb == "after") {
            const size_t next = argument.find(' ');
            pauseFor(std::stol(argument.substr(0, next)));
            send(fromHex(argument.substr(next + 1)));
        } else if (verb == "recv") {
            const size_t count = std::stoul(argument);
            while (m_pending.size() < count && receive(10000)) { }
            const std::string bytes = m_pending.substr(0, count);
            m_pending.erase(0, bytes.size());
            send(toHex(bytes) + "\n");
        } else if (verb == "count") {
            pauseFor(std::stol(argument));
            while (receive(500)) { }
            const size_t count = m_pending.size();
            m_pending.clear();
            send(std::to_string(count) + "\n");
        } else {
            send("?\n");
        }
    }

    int m_master;
    std::string m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    std::string link;
    int first = 1;
    if (first + 1 < argc && std::strcmp(argv[first], "--link") == 0) {
        link = argv[first + 1];
        first += 2;
    }
    if (first < argc && std::strcmp(argv[first], "--") == 0)
        ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--link PATH] -- PROGRAM [ARG ...]\n", argv[0]);
        return 2;
    }

    int master = -1;
    int slave = -1;
    char slaveName[256] = {};
    if (::openpty(&master, &slave, slaveName, nullptr, nullptr) != 0) {
        std::perror("openpty");
        return 2;
    }
    // Raw from the start, whoever opens the slave. The peer keeps a slave descriptor of its
    // own, so that the line stays up while the program under test closes and reopens it.
    termios tio;
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);

    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(slaveName, link.c_str()) != 0) {
            std::perror("symlink");
            return 2;
        }
    }

    std::vector<std::string> arguments;
    for (int i = first; i < argc; ++i)
        arguments.push_back(std::strcmp(argv[i], "{}") == 0 ? slaveName : argv[i]);

    struct sigaction action = {};
    action.sa_handler = requestStop;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char *> childArguments;
        for (std::string &argument : arguments)
            childArguments.push_back(&argument[0]);
        childArguments.push_back(nullptr);
        ::execvp(childArguments[0], childArguments.data());
        std::perror(childArguments[0]);
        ::_exit(127);
    }

    Peer peer(master);
    int status = 0;
    for (;;) {
        if (stopRequested) {
            ::kill(child, SIGTERM);
            ::waitpid(child, &status, 0);
            status = 1 << 8;
            break;
        }
        if (::waitpid(child, &status, WNOHANG) == child)
            break;
        peer.serve(20);
    }

    if (!link.empty())
        ::unlink(link.c_str());
    ::close(slave);
    ::close(master);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "%s ended by signal %d\n", arguments[0].c_str(),
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return 1;
}
