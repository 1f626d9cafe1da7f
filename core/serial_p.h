#ifndef SERIAL_P_H
#define SERIAL_P_H

#include "core_global.h"

#include <QStringList>

// The names of the serial ports present, read below root instead of the system's own place
// (see SerialPort::portNames). Exported so that tests can point it at a fake tree.
CORE_EXPORT QStringList serialPortNames(const QString &root);

#endif // SERIAL_P_H
