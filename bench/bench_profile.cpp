#include "benchfiles.h"
#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>
#include <QReadWriteLock>

#include <utility>

// Profile::value of a cached key against a bare hash lookup under a read lock: the cost the
// store adds over the least it has to do.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList keys;
    QVector<QPair<QString, QVariant>> settings;
    for (int i = 0; i < 64; ++i) {
        keys.append(QStringLiteral("schedule/test/item%1").arg(i));
        settings.append({ keys.last(), i % 2 ? QVariant(i) : QVariant(keys.last()) });
    }
    const BenchFiles files(settings);
    if (!files.isValid())
        return 1;

    Profile store;
    QHash<QString, QVariant> hash;
    for (const QString &key : std::as_const(keys))
        hash.insert(key, store.value(key));
    QReadWriteLock lock;

    const int mask = keys.size() - 1;
    volatile int sink = 0; // keeps the lookups from being optimised away
    const auto times = medianNanoseconds(
            31, 200000,
            [&](int i) { sink += store.value(keys.at(i & mask), QVariant()).userType(); },
            [&](int i) {
                QReadLocker locker(&lock);
                sink += hash.value(keys.at(i & mask)).userType();
            });
    report("Profile::value", "QHash::value under QReadLocker", times);
    return 0;
}
