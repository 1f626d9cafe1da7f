#ifndef CURVETABLE_P_H
#define CURVETABLE_P_H

#include <QString>

class QByteArray;
class QSqlQuery;

// The statements of the clot curves' storage in the curve table of data.db, each prepared on
// query with its values bound; false when the statement cannot be prepared (the values are
// bound all the same, so that the failure shows again when it runs). A curve is found by its
// patient and test item; the first row of the select is the stored curve.
namespace CurveTable {

bool prepareSelect(QSqlQuery &query, int patientId, const QString &item);
bool prepareInsert(QSqlQuery &query, int patientId, const QString &item, const QByteArray &blob);
bool prepareDelete(QSqlQuery &query, int patientId, const QString &item);

} // namespace CurveTable

#endif // CURVETABLE_P_H
