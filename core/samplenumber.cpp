#include "labglobal.h"

#include "profile.h"
#include "sqlerror_p.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

#include <limits>

namespace {

// The tag of sample numbering's warning lines.
const char LogTag[] = "labglobal";

} // namespace

QString samplePrefix(lab::SampleType type)
{
    switch (type) {
    case lab::StatimSample:
        return Profile::instance().statim_sample_prefix(QStringLiteral("S"));
    case lab::QcSample:
        return Profile::instance().qc_sample_prefix(QStringLiteral("QC"));
    default:
        return QString();
    }
}

int nextSampleNo(const QDate &day)
{
    QSqlQuery query(Profile::instance().dataDatabase());
    if (!query.prepare(QStringLiteral(
                "select max(cast(sampleNo as integer)) from patient where date=:date")))
        warnSqlError(LogTag, 145, query.lastError());
    // The SQLite driver passes a date as its ISO text, the form of the date column.
    query.bindValue(QStringLiteral(":date"), day);
    if (!query.exec())
        warnSqlError(LogTag, 148, query.lastError());

    // Without a row (failed statement) the maximum counts as 0. Numbers beyond the range of
    // int, such as bar codes typed as sample numbers, give the largest int rather than a
    // truncated or overflowing one.
    const qint64 largest = query.next() ? query.value(0).toLongLong() : 0;
    const qint64 bounded = qBound(qint64(std::numeric_limits<int>::min()), largest,
                                  qint64(std::numeric_limits<int>::max() - 1));
    return int(bounded) + 1;
}

void setGeneratedValue(QSqlRecord &record, const QString &name, const QVariant &value)
{
    const int index = record.indexOf(name);
    record.setValue(index, value);
    record.setGenerated(index, true);
}
