#ifndef TMPFSMOUNT_H
#define TMPFSMOUNT_H

#include <QByteArray>
#include <QString>

// A small file system in memory, mounted for a test and taken away with it. It is mounted in
// a mount namespace of the test process's own where the system lets it make one, so that it
// goes away with the process even when the process is killed. Mounting takes the superuser.
struct TmpfsMount
{
    TmpfsMount(const QString &path, qint64 size);
    ~TmpfsMount();
    bool resize(qint64 size);
    bool makeReadOnly(qint64 size);

    QByteArray path;
    QString error; // why the mount failed
    bool mounted = false;

private:
    bool mountWith(unsigned long flags, qint64 size);
};

#endif // TMPFSMOUNT_H
