/*
 * Opens the database file under its own connection and runs one prepared statement with the given
 * values bound in order. It collects every column of each row in order, and rows() joins each
 * row's values as strings with '|'. If prepare or exec fails, one row naming the statement is
 * added, and the inactive query then yields no rows.
 */
#include "sqlrows.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

QList<QVariantList> rowValues(const QString &path, const QString &sql, const QVariantList &values)
{
    const QString connection = QStringLiteral("inspect");
    QList<QVariantList> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            result.append(QVariantList { QString(QStringLiteral("cannot open ") + path) });
        } else {
            QSqlQuery query(db);
            const bool ok = query.prepare(sql);
            for (const QVariant &value : values)
                query.addBindValue(value);
            if (!ok || !query.exec())
                result.append(QVariantList { QString(QStringLiteral("failed: ") + sql) });
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < query.record().count(); ++i)
                    row.append(query.value(i));
                result.append(row);
            }
        }
    }
    // This runs only after the inner block has closed. Otherwise db and query would still hold the
    // connection, and Qt would warn that it is still in use, a message that TestMessages would
    // report as unexpected.
    QSqlDatabase::removeDatabase(connection);
    return result;
}

QStringList rows(const QString &path, const QString &sql)
{
    QStringList result;
    for (const QVariantList &values : rowValues(path, sql)) {
        QStringList columns;
        for (const QVariant &value : values)
            columns.append(value.toString());
        result.append(columns.join(QLatin1Char('|')));
    }
    return result;
}
