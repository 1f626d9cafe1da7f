#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include "failure.h"

#include <QScopedPointer>
#include <QString>
#include <QStringList>

class QFileDevice;
class QIODevice;

// Where a command writes its output. "-" and /dev/stdout are standard output; a name of
// something that exists and is not a regular file (a pipe, a device node such as /dev/null)
// is written directly, as a shell's redirection writes it; any other name is a regular file,
// written to a temporary file beside it that replaces it only once complete, so that a failed
// write leaves an earlier file as it was.
class OutputFile
{
public:
    explicit OutputFile(const QString &fileName);
    ~OutputFile();

    // False, with exit code 2, when the name is one of files (by whatever path: links and
    // hard links included), so that an output never replaces one of them.
    bool isNoneOf(const QStringList &files, Failure *failure) const;

    // Opens the output; a name that cannot be written is bad input (exit code 2).
    bool open(Failure *failure);

    // The device to write to, once open() succeeded.
    QIODevice *device() const;

    // Ends the output after a step that wrote to device() and returned written. An output
    // that could not be written all the way (a full disk, a closed pipe) is a run failure
    // (exit code 1) with the system's reason, also where it made the step fail; the output
    // appears only when the step succeeded and everything was written.
    bool finish(bool written, Failure *failure);

private:
    Q_DISABLE_COPY(OutputFile)

    bool writeFailed(Failure *failure) const;

    enum Kind { StandardOutput, Direct, Replaced };

    QString fileName;
    Kind kind = Replaced;
    QScopedPointer<QFileDevice> file;
};

#endif // OUTPUTFILE_H
