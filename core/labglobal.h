#ifndef LABGLOBAL_H
#define LABGLOBAL_H

#include "core_global.h"

// An exported class without members or behaviour; applications link against it
// to make sure the library is loaded.
class CORE_EXPORT Core
{
public:
    Core();
    ~Core();
    Core &operator=(const Core &other);
};

#endif // LABGLOBAL_H
