// Preloaded into a program under test (LD_PRELOAD), this library stands in for sqlite3_step
// and for the calls with which SQLite changes files (pwrite64, fdatasync, ftruncate64 and
// unlink, the last of which commits a transaction by deleting its journal). It counts these
// events and ends the process abruptly, with SIGKILL, just before the event whose number
// KILLSTEP_AT gives (counted from 1). With KILLSTEP_TRACE naming a file, each event that runs
// first appends one line to it, "<number> <statement>" for a step and
// "<number> <call> <file>" for a file change, so that a run without a kill tells how many
// events there are and what each of them does. Test use only.

#include <sqlite3.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The next definition of a function after this library: libsqlite3 (which this library links,
// so that it is loaded and found even when the program opens it later) or the C library.
template<typename Function>
Function next(const char *name)
{
    const Function function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!function) {
        static const char message[] = "killstep: a function to wrap is missing\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(125);
    }
    return function;
}

long envNumber(const char *name)
{
    const char *text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

void appendTrace(long event, const char *what, const char *detail)
{
    static const int fd = [] {
        const char *path = std::getenv("KILLSTEP_TRACE");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (fd < 0)
        return;
    // One line per event: line breaks of a statement become blanks.
    char head[32];
    const size_t headLength = std::snprintf(head, sizeof head, "%ld ", event);
    const size_t whatLength = std::strlen(what);
    const size_t detailLength = detail ? std::strlen(detail) : 0;
    const size_t length = headLength + whatLength + (detail ? 1 + detailLength : 0) + 1;
    char *line = static_cast<char *>(std::malloc(length));
    if (!line)
        return;
    char *at = line;
    std::memcpy(at, head, headLength);
    at += headLength;
    std::memcpy(at, what, whatLength);
    at += whatLength;
    if (detail) {
        *at++ = ' ';
        std::memcpy(at, detail, detailLength);
        at += detailLength;
    }
    *at = '\n';
    for (char *c = line; c < at; ++c) {
        if (*c == '\n' || *c == '\r')
            *c = ' ';
    }
    (void)!write(fd, line, length);
    std::free(line);
}

// Counts one event, ends the process when it is the one to die at, and traces it otherwise.
void event(const char *what, const char *detail)
{
    static const long killAt = envNumber("KILLSTEP_AT");
    static long events = 0;
    ++events;
    if (events == killAt)
        raise(SIGKILL);
    appendTrace(events, what, detail);
}

// A file change: the call and the base name of the file it changes.
void fileEvent(const char *call, int fd)
{
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    const char *slash = std::strrchr(path, '/');
    event(call, slash ? slash + 1 : path);
}

} // namespace

#define KILLSTEP_EXPORT extern "C" __attribute__((visibility("default")))

KILLSTEP_EXPORT int sqlite3_step(sqlite3_stmt *statement)
{
    static const auto real = next<int (*)(sqlite3_stmt *)>("sqlite3_step");
    // Statements that SQLite runs inside another one (schema loads, renames) have no text.
    const char *sql = sqlite3_sql(statement);
    event(sql ? sql : "(inside SQLite)", nullptr);
    return real(statement);
}

KILLSTEP_EXPORT ssize_t pwrite64(int fd, const void *buffer, size_t count, off64_t offset)
{
    static const auto real = next<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    fileEvent("[pwrite]", fd);
    return real(fd, buffer, count, offset);
}

KILLSTEP_EXPORT int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    fileEvent("[fdatasync]", fd);
    return real(fd);
}

KILLSTEP_EXPORT int ftruncate64(int fd, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
    fileEvent("[ftruncate]", fd);
    return real(fd, length);
}

KILLSTEP_EXPORT int unlink(const char *path)
{
    static const auto real = next<int (*)(const char *)>("unlink");
    const char *slash = std::strrchr(path, '/');
    event("[unlink]", slash ? slash + 1 : path);
    return real(path);
}
