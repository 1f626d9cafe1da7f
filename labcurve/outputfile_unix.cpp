/*
 * Identifies a file as "device:inode" from stat(), which follows symbolic links; empty when stat
 * fails.
 */
#include "outputfile_p.h"

#include <QFile>

#include <sys/stat.h>

QByteArray fileIdentity(const QString &path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QByteArray();
    return QByteArray::number(quint64(status.st_dev)) + ':'
            + QByteArray::number(quint64(status.st_ino));
}
