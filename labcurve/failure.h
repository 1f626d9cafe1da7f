#ifndef FAILURE_H
#define FAILURE_H

#include <QString>

// Why a command of labcurve failed, and the exit code that says so.
struct Failure
{
    enum Code {
        RunError = 1, // a statement, a transaction or a write failed while running
        BadInput = 2 // the command line, a file or the stored data cannot be used
    };

    Code code = BadInput;
    QString message;
};

#endif // FAILURE_H
