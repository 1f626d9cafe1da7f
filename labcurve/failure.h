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

// Says why a step failed; returns false for the step to return.
inline bool fail(Failure *failure, Failure::Code code, const QString &message)
{
    failure->code = code;
    failure->message = message;
    return false;
}

#endif // FAILURE_H
