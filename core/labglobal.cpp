#include "labglobal.h"

Core::Core() = default;

Core::~Core() = default;

Core &Core::operator=(const Core &)
{
    return *this;
}
