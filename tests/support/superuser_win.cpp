#include "superuser.h"

// The read-only attribute of a file binds administrators too, and there is no other user to
// run a program as: no one on Windows is the superuser of the tests.
bool isSuperuser()
{
    return false;
}
