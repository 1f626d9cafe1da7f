/*
 * Builds the select, insert and delete statements of the curve table on a query the caller owns.
 * Each goes through one helper that prepares the statement text and then binds the patient and
 * item, so the values are bound whatever preparing returned, and the result reports only the
 * preparation.
 */
#include "curvetable_p.h"

#include <QByteArray>
#include <QSqlQuery>
#include <QVariant>

namespace CurveTable {

namespace {

bool prepare(QSqlQuery &query, const QString &statement, int patientId, const QString &item)
{
    const bool prepared = query.prepare(statement);
    query.bindValue(QStringLiteral(":patientId"), patientId);
    query.bindValue(QStringLiteral(":item"), item);
    return prepared;
}

} // namespace

bool prepareSelect(QSqlQuery &query, int patientId, const QString &item)
{
    return prepare(query,
                   QStringLiteral("select curve from curve where patientId=:patientId and "
                                  "item=:item"),
                   patientId, item);
}

bool prepareInsert(QSqlQuery &query, int patientId, const QString &item, const QByteArray &blob)
{
    const bool prepared = prepare(query,
                                  QStringLiteral("insert into curve (patientId, item, curve) "
                                                 "values(:patientId, :item, :curve)"),
                                  patientId, item);
    // The shared helper has already prepared the insert text, so the blob can only be bound here,
    // after it; :curve is the one placeholder that only this statement has.
    query.bindValue(QStringLiteral(":curve"), blob);
    return prepared;
}

bool prepareDelete(QSqlQuery &query, int patientId, const QString &item)
{
    return prepare(query,
                   QStringLiteral("delete from curve where patientId=:patientId and item=:item"),
                   patientId, item);
}

} // namespace CurveTable
