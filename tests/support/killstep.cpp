// Preloaded into a program under test (LD_PRELOAD), this library stands in for sqlite3_step
// and for the calls with which SQLite changes files (pwrite64, fdatasync, ftruncate64 and
// unlink, the last of which commits a transaction by deleting its journal). It counts these
// events (from 1) and, as the environment says:
// - KILLSTEP_AT: ends the process abruptly, with SIGKILL, just before that event;
// - KILLSTEP_STOP_AT: stops the process, with SIGSTOP, just before that event, so that another
//   process meets the files as this one holds them; after SIGCONT it goes on;
// - KILLSTEP_FAIL_AT: makes that file change fail with the error number KILLSTEP_FAIL_ERRNO
//   (a full disk, an I/O error) instead of running it, and as many following file changes as
//   KILLSTEP_FAIL_COUNT says (1 by default, every one after it when negative).
// With KILLSTEP_TRACE naming a file, each event that runs first appends one line to it,
// "<number> <statement>" for a step and "<number> <call> <file>" for a file change, so that a
// run without a kill tells how many events there are and what each of them does. Test use only.

#include <sqlite3.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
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

long events = 0; // counted so far

// Counts one event, ends or stops the process when it is the one to do so at, and traces it.
void event(const char *what, const char *detail)
{
    static const long killAt = envNumber("KILLSTEP_AT");
    static const long stopAt = envNumber("KILLSTEP_STOP_AT");
    ++events;
    if (events == killAt)
        raise(SIGKILL);
    if (events == stopAt)
        raise(SIGSTOP);
    appendTrace(events, what, detail);
}

// Whether the file change with that number is to fail.
bool failing(long event)
{
    static const long failAt = envNumber("KILLSTEP_FAIL_AT");
    static const long failCount =
            std::getenv("KILLSTEP_FAIL_COUNT") ? envNumber("KILLSTEP_FAIL_COUNT") : 1;
    return failAt > 0 && event >= failAt && (failCount < 0 || event < failAt + failCount);
}

// A file change: counts it, with the call and the base name of the file it changes. True, with
// errno set, when the change is to fail instead of running.
bool fileEvent(const char *call, const char *path)
{
    const char *slash = std::strrchr(path, '/');
    const bool fail = failing(events + 1);
    event(call, slash ? slash + 1 : path);
    if (fail)
        errno = static_cast<int>(envNumber("KILLSTEP_FAIL_ERRNO"));
    return fail;
}

bool fileEvent(const char *call, int fd)
{
    char link[64];
    char path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    return fileEvent(call, path);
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
    return fileEvent("[pwrite]", fd) ? -1 : real(fd, buffer, count, offset);
}

KILLSTEP_EXPORT int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    return fileEvent("[fdatasync]", fd) ? -1 : real(fd);
}

KILLSTEP_EXPORT int ftruncate64(int fd, off64_t length)
{
    static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
    return fileEvent("[ftruncate]", fd) ? -1 : real(fd, length);
}

KILLSTEP_EXPORT int unlink(const char *path)
{
    static const auto real = next<int (*)(const char *)>("unlink");
    return fileEvent("[unlink]", path) ? -1 : real(path);
}
