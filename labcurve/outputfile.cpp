#include "outputfile.h"
#include "outputfile_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

// The path that a name of no file yet resolves to: its symbolic links followed, as a write
// follows them, in its folder's own path.
QString resolvedPath(const QString &name)
{
    QFileInfo info(name);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    const QString folder = QDir(info.absolutePath()).canonicalPath();
    return QDir(folder.isEmpty() ? info.absolutePath() : folder).filePath(info.fileName());
}

bool sameFile(const QString &a, const QString &b)
{
    const QByteArray identity = fileIdentity(a);
    if (!identity.isEmpty() || !fileIdentity(b).isEmpty())
        return identity == fileIdentity(b);
    return resolvedPath(a) == resolvedPath(b);
}

} // namespace

OutputFile::OutputFile(const QString &fileName)
    : fileName(fileName)
{ }

OutputFile::~OutputFile() = default;

bool OutputFile::isNoneOf(const QStringList &files, Failure *failure) const
{
    if (fileName == QLatin1String("-"))
        return true;
    for (const QString &other : files) {
        if (sameFile(fileName, other))
            return fail(failure, Failure::BadInput,
                        QStringLiteral("cannot write %1: it is the database file %2")
                                .arg(fileName, QFileInfo(other).absoluteFilePath()));
    }
    return true;
}

bool OutputFile::open(Failure *failure)
{
    if (fileName == QLatin1String("-") || fileName == QLatin1String("/dev/stdout")) {
        kind = StandardOutput;
        QFile *out = new QFile;
        file.reset(out);
        return out->open(stdout, QIODevice::WriteOnly) || writeFailed(failure);
    }
    // A pipe or a device cannot be replaced by a file, nor renamed over: it is the target
    // itself. Opening a pipe waits for its reader, as a shell's redirection does.
    const QFileInfo info(fileName);
    kind = info.exists() && !info.isFile() && !info.isDir() ? Direct : Replaced;
    if (kind == Direct)
        file.reset(new QFile(fileName));
    else
        file.reset(new QSaveFile(fileName));
    if (!file->open(QIODevice::WriteOnly))
        return fail(failure, Failure::BadInput,
                    QStringLiteral("cannot write %1: %2").arg(fileName, file->errorString()));
    return true;
}

QIODevice *OutputFile::device() const
{
    return file.data();
}

bool OutputFile::finish(bool written, Failure *failure)
{
    // An output shorter than the device's buffer is still in it: only the flush tells whether
    // it could be written.
    if (!file->flush() || file->error() != QFileDevice::NoError)
        return writeFailed(failure);
    if (!written)
        return false;
    return kind != Replaced || static_cast<QSaveFile *>(file.data())->commit()
            || writeFailed(failure);
}

// Says why the output could not be written; a temporary file that was not put in place goes
// away with the device.
bool OutputFile::writeFailed(Failure *failure) const
{
    return fail(failure, Failure::RunError,
                kind == StandardOutput
                        ? QStringLiteral("writing to standard output failed: %1")
                                  .arg(file->errorString())
                        : QStringLiteral("cannot write %1: %2").arg(fileName, file->errorString()));
}
