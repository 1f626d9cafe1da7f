#ifndef SUPERUSER_H
#define SUPERUSER_H

// Whether the test runs as the superuser, who writes into read-only files and opens marked
// ports: the tests then run those programs as another user, or skip. One file per system.
bool isSuperuser();

#endif // SUPERUSER_H
