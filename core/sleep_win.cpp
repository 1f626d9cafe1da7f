#include "sleep_p.h"

#include <windows.h>

// Sleep(0) gives up the rest of the time slice, as the Unix form does.
void sleepThread(int ms)
{
    ::Sleep(static_cast<DWORD>(ms));
}
