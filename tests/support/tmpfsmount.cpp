/*
 * Mounts a tmpfs at a path. Where unshare succeeds, it first moves into a new mount namespace and
 * makes every mount there private, so the mount does not propagate back out. Remounting changes
 * the size or makes it read-only, and the destructor detaches the mount lazily.
 */
#include "tmpfsmount.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

TmpfsMount::TmpfsMount(const QString &path, qint64 size)
    : path(QFile::encodeName(path))
{
    if (unshare(CLONE_NEWNS) == 0)
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    mounted = mountWith(0, size);
}

TmpfsMount::~TmpfsMount()
{
    if (mounted)
        umount2(path.constData(), MNT_DETACH);
}

bool TmpfsMount::resize(qint64 size)
{
    return mountWith(MS_REMOUNT, size);
}

bool TmpfsMount::makeReadOnly(qint64 size)
{
    return mountWith(MS_REMOUNT | MS_RDONLY, size);
}

bool TmpfsMount::mountWith(unsigned long flags, qint64 size)
{
    // Size in whole KiB, rounded up: 1500 bytes gives "size=2k" and 1024 gives "size=1k".
    const QByteArray options = "size=" + QByteArray::number((size + 1023) / 1024) + 'k';
    if (::mount("tmpfs", path.constData(), "tmpfs", flags, options.constData()) == 0)
        return true;
    error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
