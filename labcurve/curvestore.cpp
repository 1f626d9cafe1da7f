/*
 * Reads and writes the clot curves of data.db through the connection that Profile's singleton
 * holds, turning every failed step into a Failure whose message names the file by its absolute
 * path. open() checks that the file exists, that its header and tables are right, and settles the
 * store's side files. list(), sample() and fetch() then query the curve and patient tables, and
 * decode each blob through decoded(), which pairs CurveBlob's report with damageOf(). store()
 * deletes, saves and reads back inside one transaction, and uses MessageCatcher to see failures
 * that reach it only as log messages.
 */
#include "curvestore.h"

#include "curveblob_p.h"
#include "curvetable_p.h"
#include "profile.h"
#include "sqlerror_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace CurveStore {

namespace {

// A relative name, so QFileInfo, QFile and shownPath() all resolve it against the current working
// directory.
QString dataFile()
{
    return QStringLiteral("data.db");
}

// Used only in messages: the absolute path, with the platform's separators, so the user can tell
// which data.db was meant.
QString shownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(fileName));
}

// Collects the messages of Core while it lives, instead of letting them reach the console:
// Core reports failed statements only as warnings.
class MessageCatcher
{
public:
    // Installs handle() process-wide and keeps the previous handler for the destructor. active is
    // a single static pointer, so handle() writes into the catcher constructed last.
    MessageCatcher()
        : previous(qInstallMessageHandler(&MessageCatcher::handle))
    {
        active = this;
    }
    ~MessageCatcher()
    {
        // The previous handler is restored before active is cleared, so handle() stops being
        // called before active becomes null.
        qInstallMessageHandler(previous);
        active = nullptr;
    }
    MessageCatcher(const MessageCatcher &) = delete;
    MessageCatcher &operator=(const MessageCatcher &) = delete;

    QStringList messages;

private:
    // Debug and info messages are dropped rather than passed on to the previous handler. Warnings,
    // criticals and fatal messages are kept.
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            active->messages.append(message);
    }

    static MessageCatcher *active;
    QtMessageHandler previous;
};

MessageCatcher *MessageCatcher::active = nullptr;

QSqlDatabase data()
{
    return Profile::instance().dataDatabase();
}

// A file that is not a database or is damaged is bad input; anything else that fails a
// statement (another process holding the file locked, a full disk) fails at run time.
Failure::Code failureOf(const QSqlError &error)
{
    // The SQLite result code carried by the driver's error decides the class: not-a-database and
    // corrupt mean bad input, and every other code means a run error.
    const int code = sqliteCode(error);
    return code == NotADatabase || code == Corrupt ? Failure::BadInput : Failure::RunError;
}

bool queryFailed(Failure *failure, const QSqlQuery &query)
{
    // Returns fail()'s false, so a caller can write "return queryFailed(...)" straight after the
    // failed statement.
    return fail(failure, failureOf(query.lastError()),
                QStringLiteral("reading %1 failed: %2")
                        .arg(shownPath(dataFile()), query.lastError().text()));
}

QString typeName(ClotCurve::PointType type)
{
    switch (type) {
    case ClotCurve::Raw:
        return QStringLiteral("raw");
    case ClotCurve::OD:
        return QStringLiteral("OD");
    }
    // Reached for values outside the enum. decoded() casts the stored pointType without a check,
    // so a stored 5 is shown as "5".
    return QString::number(int(type));
}

bool sameBits(const void *a, const void *b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// Compares bits rather than using ==, so a NaN that is read back equal counts as the same. A
// read-back with different bits, such as -0.0 for 0.0, counts as different.
bool sameCurve(const ClotCurve &a, const ClotCurve &b)
{
    const QVector<ClotCurve::Segment> x = a.segments();
    const QVector<ClotCurve::Segment> y = b.segments();
    if (a.type() != b.type() || x.size() != y.size())
        return false;
    for (int s = 0; s < x.size(); ++s) {
        const ClotCurve::Segment &p = x.at(s);
        const ClotCurve::Segment &q = y.at(s);
        // The y sizes are compared before memcmp, so memcmp never reads past the shorter array.
        if (!sameBits(&p.x0, &q.x0, sizeof p.x0) || !sameBits(&p.dx, &q.dx, sizeof p.dx)
            || p.y.size() != q.y.size()
            || !sameBits(p.y.constData(), q.y.constData(), sizeof(double) * size_t(p.y.size())))
            return false;
    }
    return true;
}

// The least and greatest x of the curve's points.
bool xRange(const QVector<ClotCurve::Segment> &segments, double *from, double *to)
{
    bool any = false;
    for (const ClotCurve::Segment &segment : segments) {
        // Empty segments add no x. When every segment is empty the function returns false, and
        // list() shows "-".
        if (segment.y.isEmpty())
            continue;
        const double first = segment.x0;
        // For example, x0 = 10, dx = 0.5 and 5 points give 12. A negative dx puts last below
        // first, hence the min and max.
        const double last = segment.x0 + double(segment.y.size() - 1) * segment.dx;
        const double lo = std::min(first, last);
        const double hi = std::max(first, last);
        *from = any ? std::min(*from, lo) : lo;
        *to = any ? std::max(*to, hi) : hi;
        any = true;
    }
    return any;
}

// "1 point", "2 points".
QString counted(qint64 n, const char *noun)
{
    // Only exactly 1 takes the singular, so 0 gives "0 points".
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(noun)
            + (n == 1 ? QString() : QStringLiteral("s"));
}

// A failed query yields an empty string, which fetch() reports as "the patient has no curves".
QString itemsOf(int patientId)
{
    QSqlQuery query(data());
    query.prepare(QStringLiteral(
            "select distinct item from curve where patientId=:patientId order by item"));
    query.bindValue(QStringLiteral(":patientId"), patientId);
    QStringList items;
    if (query.exec()) {
        while (query.next())
            items.append(query.value(0).toString());
    }
    return items.join(QStringLiteral(", "));
}

// What is wrong with a blob of size bytes beyond the curve that could be read from it.
QString damageOf(qint64 size, const CurveBlob::Report &report, const ClotCurve &curve)
{
    // No header means not even the counts could be read.
    if (!report.header)
        return QStringLiteral("its blob of %1 bytes is too short to hold a curve").arg(size);
    const QString read = counted(report.segmentsRead, "segment");
    const QString points = counted(report.pointsRead, "point");
    // Complete means every announced segment was read. An empty result is how callers learn that
    // the blob is intact.
    if (report.complete) {
        if (report.bytesLeft == 0)
            return QString();
        return QStringLiteral("its blob holds %1 bytes after the %2 with %3 it announces")
                .arg(report.bytesLeft)
                .arg(read, points);
    }
    QString message = QStringLiteral("its blob of %1 bytes announces %2")
                              .arg(size)
                              .arg(counted(report.segmentsAnnounced, "segment"));
    const QVector<ClotCurve::Segment> segments = curve.segments();
    // Adds the count that the last segment announced when it differs from what was read. For
    // example, 300 announced but 120 read in segment 2 gives ", segment 2 with 300 points".
    if (!segments.isEmpty() && report.lastSegmentAnnounced != quint32(segments.last().y.size()))
        message += QStringLiteral(", segment %1 with %2")
                           .arg(segments.size() - 1)
                           .arg(counted(report.lastSegmentAnnounced, "point"));
    return message + QStringLiteral("; %1 with %2 could be read").arg(read, points);
}

} // namespace

// Always returns what could be read, even from a damaged blob. list() shows that partial curve
// next to the damage, while fetch() rejects it.
ClotCurve decoded(const QByteArray &blob, QString *damage)
{
    CurveBlob::Report report;
    CurveBlob::Curve stored = CurveBlob::decode(blob, &report);
    ClotCurve curve;
    curve.setType(ClotCurve::PointType(stored.pointType));
    curve.setSegments(stored.segments);
    *damage = damageOf(blob.size(), report, curve);
    return curve;
}

bool open(Failure *failure)
{
    const QString path = shownPath(dataFile());
    const QFileInfo info(dataFile());
    if (!info.exists())
        return fail(failure, Failure::BadInput,
                    QStringLiteral("no data.db in %1")
                            .arg(QDir::toNativeSeparators(QDir::currentPath())));
    QFile file(dataFile());
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return fail(failure, Failure::BadInput,
                    QStringLiteral("cannot read %1: %2")
                            .arg(path,
                                 info.isDir() ? QStringLiteral("it is a directory")
                                              : file.errorString()));
    // A file shorter than 16 bytes reads fewer bytes and fails the comparison, as does an empty
    // file.
    const QByteArray header = file.read(16);
    file.close();
    if (header != QByteArray("SQLite format 3\0", 16))
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 is not a database: it does not begin with the header of "
                                   "an SQLite 3 file")
                            .arg(path));

    // The store opens profile.db and qc.db as well and makes empty files of missing ones.
    const QStringList others = { QStringLiteral("profile.db"), QStringLiteral("qc.db") };
    // Taken before Profile::instance() is reached, since the store creates the files that are
    // missing.
    QStringList missing;
    for (const QString &other : others) {
        if (!QFileInfo::exists(other))
            missing.append(other);
    }
    {
        // Catches only the messages raised while the store is reached and closed; it is destroyed
        // at the closing brace.
        const MessageCatcher quiet;
        Profile &store = Profile::instance();
        // The side connections are closed only when some file was missing, so that the files made
        // for them can then be removed.
        if (!missing.isEmpty()) {
            store.database().close();
            store.qcDatabase().close();
        }
    }
    for (const QString &other : std::as_const(missing)) {
        // Only files that are still empty are removed. A missing file is also reported with size
        // 0, and removing it just fails.
        if (QFileInfo(other).size() == 0)
            QFile::remove(other);
    }

    QSqlQuery query(data());
    // The first statement that data.db must answer. A file that has the right header but is
    // damaged fails here and is reported as unusable.
    if (!query.exec(QStringLiteral("select name from sqlite_master where type = 'table'"))) {
        const Failure::Code code = failureOf(query.lastError());
        const bool unusable = code == Failure::BadInput;
        return fail(failure, code,
                    (unusable ? QStringLiteral("%1 cannot be read as a database: %2")
                              : QStringLiteral("reading %1 failed: %2"))
                            .arg(path, query.lastError().text()));
    }
    QStringList tables;
    while (query.next())
        tables.append(query.value(0).toString());
    // Both tables are required. When both are missing the message names curve.
    if (!tables.contains(QLatin1String("curve")) || !tables.contains(QLatin1String("patient")))
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 is not a data.db of the analyser: it has no %2 table")
                            .arg(path,
                                 tables.contains(QLatin1String("curve"))
                                         ? QStringLiteral("patient")
                                         : QStringLiteral("curve")));
    return true;
}

bool list(QIODevice *out, Failure *failure)
{
    QSqlQuery query(data());
    // Rows are read once, in order, so the driver need not keep the ones already read.
    query.setForwardOnly(true);
    // Sample numbers sort numerically first ("9" before "10"), with the text order as a tiebreak
    // and rowid keeping duplicates in insertion order. The left join keeps curves whose patient
    // row is gone, with an empty sample and date.
    if (!query.exec(QStringLiteral(
                "select c.patientId, p.sampleNo, p.date, c.item, c.curve from curve c "
                "left join patient p on p.id = c.patientId "
                "order by p.date, cast(p.sampleNo as integer), p.sampleNo, c.item, c.rowid")))
        return queryFailed(failure, query);

    using Row = std::array<QString, 9>;
    // Row 0 is the header line. Its ninth column has no title and carries "damaged: …" for blobs
    // that damageOf() faults.
    QVector<Row> rows;
    rows.append(Row { QStringLiteral("patient"), QStringLiteral("sample"), QStringLiteral("date"),
                      QStringLiteral("item"), QStringLiteral("type"), QStringLiteral("segments"),
                      QStringLiteral("points"), QStringLiteral("x range (s)"), QString() });
    while (query.next()) {
        QString damage;
        const ClotCurve curve = decoded(query.value(4).toByteArray(), &damage);
        const QVector<ClotCurve::Segment> segments = curve.segments();
        double from = 0.0;
        double to = 0.0;
        rows.append(Row { query.value(0).toString(), query.value(1).toString(),
                          query.value(2).toString(), query.value(3).toString(),
                          typeName(curve.type()), QString::number(segments.size()),
                          QString::number(curve.size()),
                          xRange(segments, &from, &to) ? QString::number(from, 'g', 6)
                                          + QStringLiteral(" .. ") + QString::number(to, 'g', 6)
                                                       : QStringLiteral("-"),
                          damage.isEmpty() ? QString() : QStringLiteral("damaged: ") + damage });
    }
    // Tells an error that ended next() early from the normal end of the rows.
    if (!query.isActive() || query.lastError().isValid())
        return queryFailed(failure, query);

    // Numbers are aligned to the right, texts to the left; the last column runs free.
    const std::array<bool, 9> right = { true, true, false, false, false, true, true, false, false };
    // Widths include the header row, so every title fits its column.
    std::array<int, 9> widths {};
    for (const Row &row : std::as_const(rows)) {
        for (size_t c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], int(row[c].size()));
    }
    QString text;
    for (const Row &row : std::as_const(rows)) {
        QString line;
        for (size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += QStringLiteral("  ");
            // The last column is given width 0, so it gets no padding. The trimming below then
            // drops the separator left before an empty damage column.
            line += right[c] ? row[c].rightJustified(widths[c])
                             : row[c].leftJustified(c + 1 < row.size() ? widths[c] : 0);
        }
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        text += line;
        text += QLatin1Char('\n');
    }
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, as a failed one does.
    if (out->write(bytes) != bytes.size())
        return fail(failure, Failure::RunError,
                    QStringLiteral("writing the list failed: %1").arg(out->errorString()));
    return true;
}

bool sample(int patientId, Sample *sample, Failure *failure)
{
    QSqlQuery query(data());
    query.prepare(QStringLiteral("select sampleNo, date from patient where id=:id"));
    query.bindValue(QStringLiteral(":id"), patientId);
    if (!query.exec())
        return queryFailed(failure, query);
    // An id with no patient row is bad input, not a run error.
    if (!query.next())
        return fail(
                failure, Failure::BadInput,
                QStringLiteral("no patient %1 in %2").arg(patientId).arg(shownPath(dataFile())));
    sample->number = query.value(0).toString();
    sample->date = query.value(1).toString();
    return true;
}

bool fetch(int patientId, const QString &item, ClotCurve *curve, Failure *failure)
{
    // The statement of ClotCurve::load(), so that the same first row is read; the blob itself
    // is needed to tell a damaged one.
    QSqlQuery query(data());
    CurveTable::prepareSelect(query, patientId, item);
    if (!query.exec())
        return queryFailed(failure, query);
    const QString which = QStringLiteral("patient %1, item %2").arg(patientId).arg(item);
    // With no curve row, sample() first checks that the patient exists, so a missing patient fails
    // with "no patient" and its message. Otherwise the message lists the items the patient does
    // have.
    if (!query.next()) {
        Sample ignored;
        if (!sample(patientId, &ignored, failure))
            return false;
        const QString items = itemsOf(patientId);
        return fail(failure, Failure::BadInput,
                    QStringLiteral("no curve for %1 (%2)")
                            .arg(which,
                                 items.isEmpty()
                                         ? QStringLiteral("the patient has no curves")
                                         : QStringLiteral("the patient has curves for ") + items));
    }
    const QByteArray blob = query.value(0).toByteArray();
    // Checked before decoding, so an empty blob gets its own message instead of a "too short"
    // damage sentence.
    if (blob.isEmpty())
        return fail(failure, Failure::BadInput,
                    QStringLiteral("the curve of %1 is an empty blob").arg(which));
    QString damage;
    const ClotCurve stored = decoded(blob, &damage);
    // Any damage, even trailing bytes after a complete curve, is rejected. In that case *curve is
    // left untouched.
    if (!damage.isEmpty())
        return fail(failure, Failure::BadInput,
                    QStringLiteral("the curve of %1 is damaged: %2").arg(which, damage));
    *curve = stored;
    return true;
}

bool store(int patientId, const QString &item, const ClotCurve &curve, Failure *failure)
{
    QSqlDatabase db = data();
    const QString path = shownPath(dataFile());
    // Everything up to commit() runs in this transaction, so a rollback leaves the file as it was.
    if (!db.transaction())
        return fail(failure, Failure::RunError,
                    QStringLiteral("cannot change %1: %2").arg(path, db.lastError().text()));
    // save() adds a row beside any earlier one and load() reads the first: the earlier ones are
    // deleted first, as an empty curve's save() does, but here its error tells a damaged file
    // from one that cannot be changed now.
    QSqlQuery remove(db);
    CurveTable::prepareDelete(remove, patientId, item);
    if (!remove.exec()) {
        const QSqlError error = remove.lastError();
        db.rollback();
        return fail(failure, failureOf(error),
                    QStringLiteral("storing the curve in %1 failed: %2").arg(path, error.text()));
    }
    // Lives across both save() and load(), whose failures arrive only as log messages.
    MessageCatcher catcher;
    curve.save(patientId, item);
    ClotCurve back;
    back.load(patientId, item);
    // Commits only when nothing was logged and the read-back matches bit for bit. A failed commit
    // also falls through to the rollback below.
    if (catcher.messages.isEmpty() && sameCurve(back, curve) && db.commit())
        return true;
    // Logged messages are preferred as the reason. Otherwise the connection's error is used, as
    // after a failed commit, and failing both, the mismatch of the read-back.
    const QString reason = catcher.messages.isEmpty()
            ? (db.lastError().isValid() ? db.lastError().text()
                                        : QStringLiteral("the curve read back differs"))
            : catcher.messages.join(QStringLiteral("; "));
    db.rollback();
    return fail(failure, Failure::RunError,
                QStringLiteral("storing the curve in %1 failed: %2").arg(path, reason));
}

} // namespace CurveStore
