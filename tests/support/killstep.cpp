// Preloaded into a program under test (LD_PRELOAD), this library stands in for sqlite3_step:
// it counts the calls and ends the process abruptly, with SIGKILL, just before the call whose
// number KILLSTEP_AT gives (counted from 1). With KILLSTEP_TRACE naming a file, each call that
// runs first appends "<number> <statement>" to it, so that a run without a kill tells how many
// steps there are and what each of them does. Test use only.

#include <sqlite3.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using StepFunction = int (*)(sqlite3_stmt *);

StepFunction realStep()
{
    // The library links libsqlite3, so the real function is the next one in the search order.
    static const StepFunction step =
            reinterpret_cast<StepFunction>(dlsym(RTLD_NEXT, "sqlite3_step"));
    if (!step) {
        static const char message[] = "killstep: no sqlite3_step to wrap\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        _exit(125);
    }
    return step;
}

long envNumber(const char *name)
{
    const char *text = std::getenv(name);
    return text ? std::strtol(text, nullptr, 10) : 0;
}

void trace(long call, sqlite3_stmt *statement)
{
    static const int fd = [] {
        const char *path = std::getenv("KILLSTEP_TRACE");
        return path ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (fd < 0)
        return;
    // One line per step: the statement's line breaks become blanks.
    char head[32];
    const int headLength = std::snprintf(head, sizeof head, "%ld ", call);
    const char *sql = sqlite3_sql(statement);
    const size_t sqlLength = sql ? std::strlen(sql) : 0;
    char *line = static_cast<char *>(std::malloc(headLength + sqlLength + 1));
    if (!line)
        return;
    std::memcpy(line, head, headLength);
    for (size_t i = 0; i < sqlLength; ++i)
        line[headLength + i] = (sql[i] == '\n' || sql[i] == '\r') ? ' ' : sql[i];
    line[headLength + sqlLength] = '\n';
    (void)!write(fd, line, headLength + sqlLength + 1);
    std::free(line);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int sqlite3_step(sqlite3_stmt *statement)
{
    static const long killAt = envNumber("KILLSTEP_AT");
    static long calls = 0;
    ++calls;
    if (calls == killAt)
        raise(SIGKILL);
    trace(calls, statement);
    return realStep()(statement);
}
