// The kernel's own record of a terminal's output rate, beyond the fixed rates that stty and
// <termios.h> can name. Kept apart because <asm/termbits.h> cannot meet <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

long long outputRateOf(int fd)
{
    termios2 tio;
    return ::ioctl(fd, TCGETS2, &tio) == 0 ? static_cast<long long>(tio.c_ospeed) : -1;
}
