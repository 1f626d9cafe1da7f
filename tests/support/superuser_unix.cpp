/*
 * Answers by the effective user id: zero is the superuser.
 */
#include "superuser.h"

#include <unistd.h>

bool isSuperuser()
{
    return geteuid() == 0;
}
