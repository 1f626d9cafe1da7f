#include "sleep_p.h"

#include <cerrno>
#include <ctime>
#include <sched.h>

void sleepThread(int ms)
{
    if (ms == 0) {
        sched_yield();
        return;
    }
    timespec remaining { ms / 1000, (ms % 1000) * 1000000L };
    // A signal cuts the pause short; go on with what is left of it.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) { }
}
