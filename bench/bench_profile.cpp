#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QReadWriteLock>
#include <QSqlQuery>
#include <QTemporaryDir>

// Profile::value of a cached key against a bare hash lookup under a read lock: the cost the
// store adds over the least it has to do.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;

    QStringList keys;
    for (int i = 0; i < 64; ++i)
        keys.append(QStringLiteral("schedule/test/item%1").arg(i));
    {
        // The three files, each with a table, so that the store opens without complaint.
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        for (const QString &file :
             { QStringLiteral("data.db"), QStringLiteral("qc.db"), QStringLiteral("profile.db") }) {
            db.setDatabaseName(file);
            db.open();
            QSqlQuery(db).exec(QStringLiteral("create table profile(name text unique, value)"));
        }
        QSqlQuery query(db);
        query.prepare(QStringLiteral("insert into profile values(?, ?)"));
        for (int i = 0; i < keys.size(); ++i) {
            query.addBindValue(keys.at(i));
            query.addBindValue(i % 2 ? QVariant(i) : QVariant(keys.at(i)));
            query.exec();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

    Profile store;
    QHash<QString, QVariant> hash;
    for (const QString &key : qAsConst(keys))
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
