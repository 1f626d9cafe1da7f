#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QTemporaryDir>

// A named getter after its first read against the variant cast it cannot avoid: the cost
// the getter adds to reading a mark of a result.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()))
        return 1;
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
        QSqlQuery(db).exec(QStringLiteral("insert into profile values('manual_input_flag', 'M')"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));

    Profile store;
    const QString defaultValue = QStringLiteral("X");
    store.manual_input_flag(defaultValue);
    // The same text as the member holds: read from the file, so its copies count references
    // (a literal's would not, and the figures would compare reference counting instead).
    const QVariant local = store.value(QStringLiteral("manual_input_flag"));

    volatile int sink = 0; // keeps the reads from being optimised away
    const auto times = medianNanoseconds(
            31, 1000000, [&](int) { sink += store.manual_input_flag(defaultValue).size(); },
            [&](int) { sink += local.value<QString>().size(); });
    report("Profile::manual_input_flag", "QVariant::value<QString>", times);
    return 0;
}
