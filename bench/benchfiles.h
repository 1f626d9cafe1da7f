/*
 * Creates a temporary directory, makes it the current one and puts data.db, qc.db and profile.db
 * there, each with a profile table, then inserts the given settings into profile.db. isValid() is
 * true only when every step succeeded; the directory and its files go when the object is
 * destroyed.
 */
#ifndef BENCHFILES_H
#define BENCHFILES_H

#include <QDir>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <QVector>

// A scratch working directory with the three database files, each holding a settings table
// so that a store opens them without complaint; settings go into profile.db.
class BenchFiles
{
public:
    explicit BenchFiles(const QVector<QPair<QString, QVariant>> &settings = {})
    {
        // On failure m_ok stays false, so isValid() reports it.
        if (!m_dir.isValid() || !QDir::setCurrent(m_dir.path()))
            return;
        const QString name = QStringLiteral("benchfiles");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            for (const QString &file : { QStringLiteral("data.db"), QStringLiteral("qc.db"),
                                         QStringLiteral("profile.db") }) {
                db.setDatabaseName(file);
                m_ok = db.open()
                        && QSqlQuery(db).exec(
                                QStringLiteral("create table profile(name text unique, value)"));
                if (!m_ok)
                    return;
            }
            // After the loop the connection still points at profile.db, the last name set, so the
            // settings land there.
            QSqlQuery query(db);
            query.prepare(QStringLiteral("insert into profile values(?, ?)"));
            for (const auto &setting : settings) {
                query.addBindValue(setting.first);
                query.addBindValue(setting.second);
                m_ok = m_ok && query.exec();
            }
            db.close();
        }
        // Called after the block, once no QSqlDatabase handle to the connection remains.
        QSqlDatabase::removeDatabase(name);
    }

    bool isValid() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

#endif // BENCHFILES_H
