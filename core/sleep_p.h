#ifndef SLEEP_P_H
#define SLEEP_P_H

// The system's pause of the calling thread for ms milliseconds (not negative); 0 gives up the
// rest of the time slice. Each system has its own file (sleep_unix.cpp, sleep_win.cpp).
void sleepThread(int ms);

#endif // SLEEP_P_H
