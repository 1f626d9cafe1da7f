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

namespace lab {

// The flag bits of an analysis result that the library gives a meaning to; the application
// may use the other bits freely.
enum ResultFlag : int {
    DilutionResultFlag = 0x0002,
    LowerReportLimitFlag = 0x0004,
    UpperReportLimitFlag = 0x0008,
    LowerMarkLimitFlag = 0x0010,
    UpperMarkLimitFlag = 0x0020,
    ManualTestFlag = 0x1000,
    ManualInputFlag = 0x8000
};

} // namespace lab

#endif // LABGLOBAL_H
