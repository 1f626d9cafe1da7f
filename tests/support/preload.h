#ifndef PRELOAD_H
#define PRELOAD_H

#include <QString>

// Libraries preloaded into a program under test (LD_PRELOAD), such as the one that kills,
// stops or fails it at a chosen SQLite step or file change (killstep.cpp).
namespace Preload {

// The path of the sanitizer runtime when this test runs under one; empty otherwise.
QString sanitizerRuntime();

// The value of LD_PRELOAD that loads library into the program. Under a sanitizer its runtime
// stays first among the preloaded libraries, as the sanitizer demands.
QString value(const QString &library);

} // namespace Preload

#endif // PRELOAD_H
