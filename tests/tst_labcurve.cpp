/*
 * Runs the labcurve program as a child process on scratch copies of the fixture databases and
 * checks what a user would see: standard output, standard error, the exit code and the files left
 * behind. initTestCase builds the upgraded fixtures once. init copies them into a fresh directory
 * before each test row, and cleanup removes that directory. Curves are written straight into the
 * curve table as blobs made by blobOf and read back with blobs. Plot tests inspect PNG pixels, SVG
 * text and a PDF page rendered by pdftoppm. The Unix-only tests use a small tmpfs, device nodes,
 * pipes, links and an address-space limit.
 */
#include "console.h"
#include "fixtures.h"
#include "messages.h"
#include "sqlrows.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The outputs on a full disk, to pipes, devices and links, and the import under a memory
// limit use what Unix alone has (a tmpfs, mknod, mkfifo, link, ulimit).
#ifndef Q_OS_WIN
#include "preload.h"
#include "tmpfsmount.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// One run of evenly spaced points: point k lies at x0 + k * dx with value y[k], as the picture
// test maps it.
struct Segment
{
    double x0;
    double dx;
    QVector<double> y;
};

// The blob of a curve as the curve table holds it, written with QDataStream as the analyser
// application writes it: point type, segment count, then x0, dx, the count and the values.
QByteArray blobOf(qint32 type, const QVector<Segment> &segments)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    // QDataStream writes big-endian and puts doubles as 8 bytes, so a blob is 8 bytes of header
    // plus, per segment, 20 bytes of x0, dx and count and 8 bytes per value. Two segments of 300
    // and 121 points give 8 + 40 + 3368 = 3416 bytes.
    out << type << quint32(segments.size());
    for (const Segment &segment : segments) {
        out << segment.x0 << segment.dx << quint32(segment.y.size());
        for (const double y : segment.y)
            out << y;
    }
    return blob;
}

// Runs a statement with its values bound in order on a file of the scratch directory.
bool exec(const QString &path, const QString &sql, const QVariantList &values = {})
{
    // Uses a connection named inspect that is opened and removed within each call, so no handle on
    // the file stays open while labcurve runs. The inner block destroys the query and database
    // handle before removeDatabase. The result is false if opening, preparing or executing fails.
    // The values bind to the statement's question marks in order.
    bool ok = false;
    {
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        ok = db.open() && query.prepare(sql);
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = ok && query.exec();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return ok;
}

// exitCode stays -1 when the process did not start, did not finish within the time or crashed, so
// every comparison against 0, 1 or 2 fails.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QString errors;
};

// Runs a program in dir with input on its standard input, as process says where its output goes.
Run runIn(QProcess &process, const QString &dir, const QString &program,
          const QStringList &arguments, const QByteArray &input = {})
{
    // The process is passed in so that a caller can redirect its standard output before it starts,
    // as the full-device test does.
    process.setWorkingDirectory(dir);
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    // Closing the write channel gives the program end of file after input. An import reading "-"
    // would otherwise wait until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = consoleText(process.readAllStandardOutput());
    // The whole text: Qt 5 would end it at a NUL.
    const QByteArray errors = consoleText(process.readAllStandardError());
    run.errors = QString::fromUtf8(errors.constData(), errors.size());
    return run;
}

Run labcurve(const QString &dir, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    return runIn(process, dir, QStringLiteral(LABCURVE_PROGRAM), arguments, input);
}

#ifndef Q_OS_WIN
// The kind of file that path names, without following a symbolic link: S_IFREG, S_IFIFO, ...
mode_t kindOf(const QString &path)
{
    struct stat status;
    // lstat reports a symbolic link as S_IFLNK rather than as its target. A path that cannot be
    // examined gives 0.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
}
#endif

QStringList listing(const QString &dir)
{
    // Hidden entries are included so that a temporary or journal file left behind shows up.
    // Sorting by name makes two listings compare in order.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A missing file reads as the word missing rather than as nothing, so it cannot pass for an
    // empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

QString sampleCurve()
{
    return QStringLiteral(SAMPLE_CURVE);
}

// Distance from a point to a polyline.
double distanceTo(const QPointF &p, const QVector<QPointF> &line)
{
    // Starts at infinity, so a line of fewer than two points is infinitely far from everything.
    double best = Inf;
    for (int i = 0; i + 1 < line.size(); ++i) {
        const QPointF a = line.at(i);
        const QPointF d = line.at(i + 1) - a;
        const double length2 = QPointF::dotProduct(d, d);
        // t is where p projects onto the edge from a to a + d, clamped to the edge's ends. A
        // zero-length edge uses its start. For p (1, 1) and the edge (0, 0) to (2, 0), t = 2 / 4 =
        // 0.5, q is (1, 0) and the distance is 1.
        const double t =
                length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / length2, 0.0, 1.0) : 0.0;
        const QPointF q = a + t * d;
        best = std::min(best, std::hypot(p.x() - q.x(), p.y() - q.y()));
    }
    return best;
}

bool near(QRgb pixel, QColor colour, int tolerance)
{
    // Sums the differences of the three channels, so a tolerance of 60 allows, for example, 20 in
    // each.
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green())
            + std::abs(qBlue(pixel) - colour.blue())
            <= tolerance;
}

bool dark(QRgb pixel)
{
    return qRed(pixel) < 90 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// The plot's frame as the picture shows it: the columns and rows where dark pixels run over
// most of the picture's height or width; text never does.
QRect frameOf(const QImage &image)
{
    QVector<int> columns;
    QVector<int> rows;
    for (int x = 0; x < image.width(); ++x) {
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            count += dark(image.pixel(x, y));
        // A column counts as frame only if more than half the picture's height is dark in it. The
        // rows below use half the width the same way.
        if (count > image.height() / 2)
            columns.append(x);
    }
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += dark(image.pixel(x, y));
        if (count > image.width() / 2)
            rows.append(y);
    }
    // Fewer than two frame columns or rows means no frame was found, and the empty QRect fails the
    // size check of the caller.
    if (columns.size() < 2 || rows.size() < 2)
        return QRect();
    return QRect(QPoint(columns.first(), rows.first()), QPoint(columns.last(), rows.last()));
}

// The test curve of the pictures: x 0 to 100 and y within 0 to 1000, so that the axes run
// exactly from 0 to 100 and from 0 to 1000.
const QVector<Segment> PictureCurve = [] {
    // Segment 0 holds 100 points from x 0 to 49.5 and segment 1 holds 101 points from x 50 to 100.
    // The sine takes 0.08 times x in both, so the curve runs on across the segment boundary. Its
    // values stay within 20 to 980.
    QVector<Segment> segments = { { 0.0, 0.5, {} }, { 50.0, 0.5, {} } };
    for (int k = 0; k < 100; ++k)
        segments[0].y.append(500 + 480 * std::sin(0.08 * (0.5 * k)));
    for (int k = 0; k <= 100; ++k)
        segments[1].y.append(500 + 480 * std::sin(0.08 * (50.0 + 0.5 * k)));
    return segments;
}();
// The colour that the picture tests expect for segment 0 and segment 1.
const QColor SegmentColours[] = { QColor(0x15, 0x65, 0xc0), QColor(0xe6, 0x51, 0x00) };

} // namespace

// Lets QVector<Segment> serve as a column of test data.
Q_DECLARE_METATYPE(Segment)

// labcurve run as a user runs it, in scratch directories of database files.
class tst_LabCurve : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void exportEdgeCases_data();
    void exportEdgeCases();
    void importForms_data();
    void importForms();
    void importRefused_data();
    void importRefused();
    void importReplaces();
    void list();
    void plotPicture_data();
    void plotPicture();
    void plotBaselineWindow();
    void plotSvgText();
    void plotPdf();
    void plotFewLonePoints();
    void plotManyLonePoints_data();
    void plotManyLonePoints();
    void badInput_data();
    void badInput();
    void lockedByAnotherProcess_data();
    void lockedByAnotherProcess();
    void onlyDataFile();
    void otherDirectory();
    void helpAndVersion();
#ifndef Q_OS_WIN
    void outputOnFullDisk_data();
    void outputOnFullDisk();
    void fullStandardOutput_data();
    void fullStandardOutput();
    void outputNotARegularFile_data();
    void outputNotARegularFile();
    void outputIsDatabaseFile_data();
    void outputIsDatabaseFile();
    void importUnderMemoryLimit();
#endif

private:
    QString path(const QString &name) const { return QDir(dir->path()).filePath(name); }
    QString data() const { return path(QStringLiteral("data.db")); }
    // Adds one more row for the patient and item; earlier rows of the same pair stay.
    bool store(int patientId, const QString &item, const QByteArray &blob)
    {
        return exec(data(),
                    QStringLiteral("insert into curve(patientId, item, curve) values(?, ?, ?)"),
                    { patientId, item, blob });
    }
    // Rows come back in rowid order, which is the order they were inserted. The item is quoted
    // into the statement, which the plain item names of these tests allow.
    QList<QByteArray> blobs(int patientId, const QString &item)
    {
        QList<QByteArray> blobs;
        const QString sql =
                QStringLiteral("select curve from curve where patientId = %1 and item = '%2' "
                               "order by rowid");
        for (const QVariantList &values : rowValues(data(), sql.arg(patientId).arg(item)))
            blobs.append(values.value(0).toByteArray());
        return blobs;
    }

    // Built once for the whole test case; each row works on copies in dir.
    QTemporaryDir fixtures;
    QScopedPointer<QTemporaryDir> dir;
};

void tst_LabCurve::initTestCase()
{
    TestMessages::install();
    QVERIFY(fixtures.isValid());
    QVERIFY(Fixtures::createAll(fixtures.path(), 2, true));
}

// Copies of the upgraded files with their sample rows: patient 1 is sample 7 of 2024-01-02,
// patient 2 sample 12 of the same day.
void tst_LabCurve::init()
{
    // A new directory for each row, so what one row stores or breaks never reaches the next.
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    for (const QString &file : listing(fixtures.path()))
        QVERIFY(QFile::copy(QDir(fixtures.path()).filePath(file), path(file)));
}

void tst_LabCurve::cleanup()
{
    Fixtures::removeDirectory(dir->path());
    dir.reset();
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

void tst_LabCurve::roundTrip_data()
{
    QTest::addColumn<qint32>("type");
    QTest::addColumn<QVector<Segment>>("segments");

    // 200 values that fall smoothly from 30000 towards 21000, centred near index 125.
    QVector<double> twoHundred;
    for (int k = 0; k < 200; ++k)
        twoHundred.append(30000.0 - 9000.0 / (1 + std::exp(-(0.1 * k - 12.5))));
    QTest::newRow("two-segments") << qint32(
            0) << QVector<Segment> { { 0.0, 0.1, twoHundred }, { 20.0, 0.5, twoHundred.mid(50) } };
    QTest::newRow("od-curve") << qint32(1)
                              << QVector<Segment> { { 0.0, 0.05, { 0.0, 0.012, 0.5 } } };
    // Values whose text form is easy to get wrong: the largest double, the smallest normal one
    // negated, the smallest denormal, one third, negative zero, NaNs of both signs, both
    // infinities and a long decimal.
    QTest::newRow("extreme-values")
            << qint32(0)
            << QVector<Segment> { { 0.0,
                                    0.1,
                                    { std::numeric_limits<double>::max(),
                                      -std::numeric_limits<double>::min(),
                                      std::numeric_limits<double>::denorm_min(), 1.0 / 3.0, -0.0,
                                      NaN, -NaN, Inf, -Inf, 1e-300, 123456789.123456789 } } };
    QTest::newRow("negative-zero-start")
            << qint32(0) << QVector<Segment> { { -0.0, 0.25, { 1, 2 } } };
    QTest::newRow("unround-step") << qint32(
            0) << QVector<Segment> { { 0.0, 0.123456789012345, { 1, 2, 3, 4, 5 } } };
    QTest::newRow("late-start") << qint32(0) << QVector<Segment> { { 1e6, 0.5, { 1, 2, 3, 4 } } };
    // A segment with no points between two others, with a step of 0 and an x0 that must still
    // survive the round trip.
    QTest::newRow("segment-without-points") << qint32(0)
                                            << QVector<Segment> { { 0.0, 0.1, { 1, 2, 3 } },
                                                                  { 7.5, 0.0, {} },
                                                                  { 10.0, 0.25, { 4, 5 } } };
    QTest::newRow("one-point-segments")
            << qint32(0) << QVector<Segment> { { 5.0, 0.0, { 42 } }, { 6.0, 0.0, { 43 } } };
    // A point type other than raw (0) or OD (1).
    QTest::newRow("point-type-of-the-application")
            << qint32(7) << QVector<Segment> { { 0.0, 1.0, { 1, 2 } } };
}

// A stored curve exported and imported for another patient is stored with the same bytes, and
// exports to the same text.
void tst_LabCurve::roundTrip()
{
    QFETCH(qint32, type);
    QFETCH(QVector<Segment>, segments);
    // The blob is stored for patient 1, while patient 2 must have no PT curve yet, so that the
    // import's row is the only one that blobs finds.
    const QByteArray blob = blobOf(type, segments);
    QVERIFY(store(1, QStringLiteral("PT"), blob));

    const Run exported = labcurve(dir->path(), { "export", "1", "PT" });
    QCOMPARE(exported.errors, QString());
    QCOMPARE(exported.exitCode, 0);
    QFile csv(path(QStringLiteral("curve.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write(exported.out);
    csv.close();

    // The point type is not in the CSV: the one the application gave goes back only as raw or OD.
    const QString typeName = type == 1 ? QStringLiteral("od") : QStringLiteral("raw");
    // Standard output was written to curve.csv first, so the import reads the file exactly as a
    // user would save it.
    const Run imported =
            labcurve(dir->path(), { "import", "2", "PT", "curve.csv", "--type", typeName });
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    const QList<QByteArray> stored = blobs(2, QStringLiteral("PT"));
    QCOMPARE(stored.size(), 1);
    // Type 7 is imported as raw, so the stored blob carries type 0 and is otherwise equal to the
    // original.
    const QByteArray expected = type == 7 ? blobOf(0, segments) : blob;
    QCOMPARE(stored.first().toHex(), expected.toHex());

    // The second export must give the same text, byte for byte, as the first.
    const Run again = labcurve(dir->path(), { "export", "2", "PT" });
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, exported.out);
}

void tst_LabCurve::exportEdgeCases_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("csv");

    // The header line is always present, even for a curve without points.
    const QByteArray header = "segment,index,x,y\n";
    QTest::newRow("empty-curve") << blobOf(1, {}) << QStringList() << header;
    // A segment without points becomes one line with its x0 and empty index and y fields.
    QTest::newRow("segment-without-points")
            << blobOf(0, { { 2.5, 0.1, {} } }) << QStringList() << header + "0,,2.5,\n";
    // A NaN keeps its sign but not its payload.
    QTest::newRow("not-finite") << blobOf(
            0, { { 0.0, 0.5, { NaN, -NaN, std::nan("0x123"), Inf, -Inf } } })
                                << QStringList()
                                << header
                    + "0,0,0,nan\n0,1,0.5,-nan\n0,2,1,nan\n0,3,1.5,inf\n0,4,2,-inf\n";
    // Negative zero is written as -0, in x as well as in y.
    QTest::newRow("negative-zero") << blobOf(0, { { -0.0, 1.0, { -0.0, 0.0 } } }) << QStringList()
                                   << header + "0,0,-0,-0\n0,1,1,0\n";
    // Each number is written in its shortest form that reads back to the same double. For example,
    // x of index 1 is 0 + 1 * 0.1 = 0.1, and 1e21 is written 1e+21.
    QTest::newRow("shortest-forms")
            << blobOf(0, { { 0.0, 0.1, { 0.1, 1e21, 5e-324 } }, { 100.0, 0.5, { 2.0 } } })
            << QStringList() << header + "0,0,0,0.1\n0,1,0.1,1e+21\n0,2,0.2,5e-324\n1,3,100,2\n";
    // The index counts points across segments without restarting. Segment 1 has no points, so it
    // uses no index and the next point is index 1.
    QTest::newRow("running-index")
            << blobOf(0, { { 0.0, 1.0, { 1 } }, { 5.0, 0.0, {} }, { 9.0, 1.0, { 2, 3 } } })
            << QStringList() << header + "0,0,0,1\n1,,5,\n2,1,9,2\n2,2,10,3\n";
    // OD through the conversion: the baseline is the mean of the points from x = 3 for one
    // unit of x (here 3 and 3.5, mean 100); half the window on, the values are log10(100/y).
    QTest::newRow("od-conversion")
            << blobOf(0, { { 0.0, 0.5, { 7, 7, 7, 7, 7, 7, 100, 100, 10, 1000 } } })
            << QStringList { "--od" }
            << header
                    + "0,0,0,0\n0,1,0.5,0\n0,2,1,0\n0,3,1.5,0\n0,4,2,0\n0,5,2.5,0\n0,6,3,0\n"
                      "0,7,3.5,0\n0,8,4,1\n0,9,4.5,-1\n";
}

// Each row runs twice, once to standard output and once into a file, and both must hold the same
// bytes.
void tst_LabCurve::exportEdgeCases()
{
    QFETCH(QByteArray, blob);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, csv);
    QVERIFY(store(1, QStringLiteral("PT"), blob));
    const Run run = labcurve(dir->path(), QStringList { "export", "1", "PT" } + arguments);
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, csv);

    // The same into a file.
    const Run toFile =
            labcurve(dir->path(), QStringList { "export", "1", "PT", "-o", "out.csv" } + arguments);
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(contents(path(QStringLiteral("out.csv"))), csv);
}

void tst_LabCurve::importForms_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QByteArray>("blob");

    const QByteArray header = "segment,index,x,y\n";
    // x values exactly as an export writes them.
    QTest::newRow("as-exported") << header + "0,0,0,1\n0,1,0.1,2\n0,2,0.2,3\n"
                                 << blobOf(0, { { 0.0, 0.1, { 1, 2, 3 } } });
    // An instrument log writes x with fewer digits: 0.3 is not 0 + 3 * 0.1 in doubles.
    QTest::newRow("rounded-x") << header + "0,0,0.0,1\n0,1,0.1,2\n0,2,0.2,3\n0,3,0.3,4\n"
                               << blobOf(0, { { 0.0, 0.1, { 1, 2, 3, 4 } } });
    // Slightly uneven x values are accepted. The stored step is 1/3, matching a point at x 1 for
    // index 3, rather than the gap between any two lines.
    QTest::newRow("nearly-even-x") << header + "0,0,0,1\n0,1,0.333,2\n0,2,0.667,3\n0,3,1,4\n"
                                   << blobOf(0, { { 0.0, 1.0 / 3.0, { 1, 2, 3, 4 } } });
    // A byte-order mark, a header with capitals and spaces, CRLF line ends, blanks around fields,
    // plus signs, an exponent and a trailing empty line are all accepted.
    QTest::newRow("spaces-crlf-bom-plus") << QByteArray("\xEF\xBB\xBF")
                    + "Segment, Index, X, Y\r\n 0 , 0 , +0 , +1.5 \r\n0,1,2,-2e3\r\n\r\n"
                                          << blobOf(0, { { 0.0, 2.0, { 1.5, -2000 } } });
    QTest::newRow("not-finite-words") << header + "0,0,0,NaN\n0,1,1,Infinity\n0,2,2,-inf\n"
                                      << blobOf(0, { { 0.0, 1.0, { NaN, Inf, -Inf } } });
    // A segment line without index, x or y stores a segment with x0 0, step 0 and no points. A
    // segment of one point gets step 0.
    QTest::newRow("segment-without-x") << header + "0,,,\n1,0,4,1\n"
                                       << blobOf(0, { { 0.0, 0.0, {} }, { 4.0, 0.0, { 1 } } });
}

void tst_LabCurve::importForms()
{
    QFETCH(QByteArray, csv);
    QFETCH(QByteArray, blob);
    // The file name "-" makes the import read the CSV from standard input.
    const Run run = labcurve(dir->path(), { "import", "1", "PT", "-" }, csv);
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(blobs(1, QStringLiteral("PT")), QList<QByteArray> { blob });
}

void tst_LabCurve::importRefused_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");

    const QByteArray header = "segment,index,x,y\n";
    QTest::newRow("empty-file")
            << QByteArray()
            << "in.csv: the file is empty: expected the header \"segment,index,x,y\"";
    QTest::newRow("no-header") << QByteArray("0,0,0,1\n")
                               << "in.csv:1: expected the header \"segment,index,x,y\"";
    QTest::newRow("header-only") << header
                                 << "in.csv holds no points: a curve without points is not stored";
    QTest::newRow("only-segments-without-points")
            << header + "0,,1,\n"
            << "in.csv holds no points: a curve without points is not stored";
    QTest::newRow("too-few-fields")
            << header + "0,0,0,1\n0,1,1\n"
            << "in.csv:3: 3 fields where 4 (segment,index,x,y) were expected";
    QTest::newRow("too-many-fields")
            << header + "0,0,0,1,5\n"
            << "in.csv:2: 5 fields where 4 (segment,index,x,y) were expected";
    QTest::newRow("bad-y") << header + "0,0,0,1\n0,1,1,1.5.2\n"
                           << "in.csv:3: y \"1.5.2\" is not a number";
    QTest::newRow("missing-y") << header + "0,0,0,\n"
                               << "in.csv:2: y \"\" is not a number";
    // The quotes are not treated as CSV quoting, so the comma inside them splits the line into
    // five fields.
    QTest::newRow("decimal-comma")
            << header + "0,0,0,\"1,5\"\n"
            << "in.csv:2: 5 fields where 4 (segment,index,x,y) were expected";
    QTest::newRow("x-not-finite") << header + "0,0,inf,1\n"
                                  << "in.csv:2: x \"inf\" is not a finite number";
    // A negative segment is refused as a number before its order is checked.
    QTest::newRow("negative-segment") << header + "-1,0,0,1\n"
                                      << "in.csv:2: segment \"-1\" is not a number of 0 or more";
    QTest::newRow("first-segment-not-0") << header + "1,0,0,1\n"
                                         << "in.csv:2: segment 1 where 0 was expected: segments "
                                            "are numbered 0, 1, 2, ... in order";
    QTest::newRow("segment-skipped") << header + "0,0,0,1\n2,1,5,1\n"
                                     << "in.csv:3: segment 2 where 0 or 1 was expected: segments "
                                        "are numbered 0, 1, 2, ... in order";
    QTest::newRow("index-gap") << header + "0,0,0,1\n0,2,1,1\n"
                               << "in.csv:3: index 2 where 1 was expected: the points are numbered "
                                  "0, 1, 2, ... across the segments";
    QTest::newRow("index-restarts") << header + "0,0,0,1\n1,0,5,1\n"
                                    << "in.csv:3: index 0 where 1 was expected: the points are "
                                       "numbered 0, 1, 2, ... across the segments";
    QTest::newRow("x-falls") << header + "0,0,1,1\n0,1,0.5,1\n"
                             << "in.csv:3: x 0.5 does not rise above the x 1 of the point before: "
                                "x rises within a segment";
    // With a step of 1 from x 0, index 3 should lie near 3; 3.5 is too far off.
    QTest::newRow("uneven-x") << header + "0,0,0,1\n0,1,1,1\n0,2,2,1\n0,3,3.5,1\n0,4,4,1\n"
                              << "in.csv:5: x 3.5 is off the even spacing of segment 0 (about 3 "
                                 "expected): the points of a segment lie a fixed step apart";
    QTest::newRow("point-after-empty-segment") << header + "0,,1,\n0,0,1,1\n"
                                               << "in.csv:3: segment 0 has a line without a point, "
                                                  "which must be the only line of its segment";
    // A segment without points may give its x, but not a y.
    QTest::newRow("empty-segment-with-y")
            << header + "0,,1,5\n"
            << "in.csv:2: a line without an index (a segment without points) must have no y";
    // A NUL inside a field is shown, and does not end the message.
    QTest::newRow("nul-in-y") << header + QByteArray("0,0,0,1\0x\n", 10)
                              << QStringLiteral("in.csv:2: y \"1") + QChar(0)
                    + QStringLiteral("x\" is not a number");
    // x0 + k * step would not come back as finite numbers.
    QTest::newRow("step-beyond-doubles")
            << header + "0,0,-1e308,1\n0,1,1e308,2\n"
            << "in.csv:3: the step of segment 0 cannot be represented: x 1e+308 lies further "
               "from the segment's start at x -1e+308 than the largest double";
    // The steps are large but finite within the segment; only the segment's whole span from -1e308
    // to 1e308 exceeds the largest double, about 1.8e308.
    QTest::newRow("span-beyond-doubles")
            << header + "0,0,1,1\n1,1,-1e308,1\n1,2,0,1\n1,3,1e308,1\n"
            << "in.csv:5: the step of segment 1 cannot be represented: x 1e+308 lies further "
               "from the segment's start at x -1e+308 than the largest double";
}

// A malformed CSV is refused with its line, and data.db stays exactly as it was.
void tst_LabCurve::importRefused()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);
    // An earlier curve exists, so a refused import must neither replace it nor leave any trace of
    // a partial write.
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, { { 0.0, 1.0, { 1, 2 } } })));
    QFile file(path(QStringLiteral("in.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(csv);
    file.close();
    // The file's bytes are compared, so even a change that reads back the same would fail the
    // test.
    const QByteArray before = contents(data());

    const Run run = labcurve(dir->path(), { "import", "1", "PT", "in.csv" });
    // Exit code 2 marks input that labcurve refuses.
    QCOMPARE(run.exitCode, 2);
    // The message names in.csv by the directory's absolute path, even though it was given as a
    // relative name.
    QCOMPARE(run.errors,
             QStringLiteral("labcurve: ") + QDir(dir->path()).absolutePath() + QLatin1Char('/')
                     + message + QLatin1Char('\n'));
    QVERIFY(contents(data()) == before);
}

// An import replaces every earlier row of the patient and item, so that the curve read back is
// the imported one; the other items stay.
void tst_LabCurve::importReplaces()
{
    // Two PT rows for the same patient; after the import exactly one must remain.
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, { { 0.0, 1.0, { 1 } } })));
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, { { 0.0, 1.0, { 2 } } })));
    QVERIFY(store(1, QStringLiteral("APTT"), blobOf(0, { { 0.0, 1.0, { 3 } } })));
    const Run run = labcurve(dir->path(), { "import", "1", "PT", sampleCurve() });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    const QList<QByteArray> stored = blobs(1, QStringLiteral("PT"));
    QCOMPARE(stored.size(), 1);
    // 8 bytes of header, 20 bytes for each of the 2 segments and 8 bytes for each of the 421
    // points: 3416 bytes.
    QCOMPARE(stored.first().size(), 8 + 2 * 20 + 421 * 8);
    QCOMPARE(blobs(1, QStringLiteral("APTT")),
             QList<QByteArray> { blobOf(0, { { 0.0, 1.0, { 3 } } }) });

    // The shipped curve: 300 points every 0.1 s from 0, then 121 every 0.5 s from 30.
    const Run exported = labcurve(dir->path(), { "export", "1", "PT" });
    const QList<QByteArray> lines = exported.out.split('\n');
    // The header, 421 point lines and the empty piece that split leaves after the final newline.
    QCOMPARE(lines.size(), 1 + 421 + 1);
    QVERIFY(lines.at(1).startsWith("0,0,0,"));
    // x is computed as x0 + k * step, not summed point by point. So index 299 prints 299 * 0.1,
    // which is 29.900000000000002 in doubles.
    QVERIFY(lines.at(300).startsWith("0,299,29.900000000000002,"));
    QVERIFY(lines.at(301).startsWith("1,300,30,"));
    QVERIFY(lines.at(421).startsWith("1,420,90,"));
}

void tst_LabCurve::list()
{
    // Patient 3 has an earlier date than the fixture's patients, so its row is listed before
    // theirs.
    QVERIFY(exec(data(),
                 QStringLiteral(
                         "insert into patient(id, sampleNo, date) values(3, '9', '2024-01-01')")));
    QVERIFY(store(2, QStringLiteral("PT"),
                  blobOf(0, { { 0.0, 0.1, { 1, 2, 3 } }, { 10.0, 0.5, { 4, 5 } } })));
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(1, { { 2.0, 0.5, { 1, 2, 3, 4, 5 } } })));
    QVERIFY(store(1, QStringLiteral("APTT"), blobOf(0, { { 0.0, 1.0, {} } })));
    // A blob cut to 40 bytes keeps the 8-byte header, the 20 bytes of segment 0 and one 8-byte
    // value, plus 4 bytes of the next. So 1 of the 3 announced points is readable.
    QVERIFY(store(3, QStringLiteral("FIB"), blobOf(0, { { 0.0, 1.0, { 1, 2, 3 } } }).left(40)));
    // Patient 4 has no patient row, and its unknown point type 5 is listed as the number.
    QVERIFY(store(4, QStringLiteral("TT"), blobOf(5, { { -1.0, 1.0, { 1, 2 } } })));

    const Run run = labcurve(dir->path(), { "list" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    // Sorted by date, sample number (as a number) and item; a curve without a patient row first.
    const QByteArray expected =
            "patient  sample  date        item  type  segments  points  x range (s)\n"
            "      4                      TT    5            1       2  -1 .. 0\n"
            "      3       9  2024-01-01  FIB   raw          1       1  0 .. 0       damaged: its "
            "blob of 40 bytes announces 1 segment, segment 0 with 3 points; 1 segment with 1 point "
            "could be read\n"
            "      1       7  2024-01-02  APTT  raw          1       0  -\n"
            "      1       7  2024-01-02  PT    OD           1       5  2 .. 4\n"
            "      2      12  2024-01-02  PT    raw          2       5  0 .. 10.5\n";
    // Compared line by line first, so a failure shows the first line that differs, then the
    // counts.
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'));
    const QStringList expectedLines = QString::fromUtf8(expected).split(QLatin1Char('\n'));
    for (int i = 0; i < std::min(lines.size(), expectedLines.size()); ++i)
        QCOMPARE(lines.at(i), expectedLines.at(i));
    QCOMPARE(lines.size(), expectedLines.size());

    // A curve whose patient row is gone is drawn all the same, titled with the patient id.
    const Run plotted = labcurve(dir->path(), { "plot", "4", "TT", "-o", "tt.svg" });
    QCOMPARE(plotted.errors, QString());
    QCOMPARE(plotted.exitCode, 0);
    QVERIFY(contents(path(QStringLiteral("tt.svg"))).contains(">Patient 4  ·  TT</text>"));
}

void tst_LabCurve::plotPicture_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QStringList>("arguments");
    // Without --size a PNG is 1200 by 800 pixels.
    QTest::newRow("default-size") << QSize(1200, 800) << QStringList();
    QTest::newRow("small") << QSize(640, 400) << QStringList { "--size", "640x400" };
    QTest::newRow("tall") << QSize(900, 1400) << QStringList { "--size", "900x1400" };
}

// The picture, not the code: the curve's pixels lie on its path at the points and nowhere else,
// inside a frame whose edges are the axis ends, with labels beside the axes and a title above.
void tst_LabCurve::plotPicture()
{
    QFETCH(QSize, size);
    QFETCH(QStringList, arguments);
    // PictureCurve spans exactly the axes' 0 to 100 and 0 to 1000, so a curve point's pixel can be
    // computed from the frame alone.
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    const Run run =
            labcurve(dir->path(), QStringList { "plot", "1", "PT", "-o", "pt.png" } + arguments);
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);

    QImage image(path(QStringLiteral("pt.png")));
    QCOMPARE(image.size(), size);
    // Converted so that pixel() returns plain RGB whatever format the PNG was saved in.
    image = image.convertToFormat(QImage::Format_RGB32);
    const QRect frame = frameOf(image);
    // A frame smaller than half the picture in either direction means frameOf found something
    // other than the plot's frame.
    QVERIFY2(frame.width() > size.width() / 2 && frame.height() > size.height() / 2,
             qPrintable(QStringLiteral("frame %1,%2 %3x%4")
                                .arg(frame.x())
                                .arg(frame.y())
                                .arg(frame.width())
                                .arg(frame.height())));
    // Maps a curve point to pixel centres. x 0 lies at the frame's left column and x 100 at its
    // right one, and y 0 lies at its bottom row. For example, x 50 maps to frame.left() + 0.5 +
    // 0.5 * (width - 1).
    auto map = [&](double x, double y) {
        return QPointF(frame.left() + 0.5 + x / 100.0 * (frame.width() - 1),
                       frame.bottom() + 0.5 - y / 1000.0 * (frame.height() - 1));
    };

    QVector<QVector<QPointF>> paths;
    for (int s = 0; s < PictureCurve.size(); ++s) {
        const Segment &segment = PictureCurve.at(s);
        QVector<QPointF> line;
        for (int k = 0; k < segment.y.size(); ++k)
            line.append(map(segment.x0 + k * segment.dx, segment.y.at(k)));
        paths.append(line);
        // At every fifth point a pixel of the segment's colour lies within 3 pixels of the path
        // where it leaves that point: a point on the frame is covered by the frame's line, and
        // a steep line leaves it within a pixel.
        for (int k = 0; k < line.size(); k += 5) {
            const QPointF next = line.at(qMin(k + 1, int(line.size()) - 1));
            bool found = false;
            // Eleven places from the point to the next one, each searched in a 7 by 7 square of
            // pixels, stopping at the first pixel near the segment's colour.
            for (int step = 0; step <= 10 && !found; ++step) {
                const QPoint centre = (line.at(k) + (next - line.at(k)) * (step / 10.0)).toPoint();
                for (int dy = -3; dy <= 3 && !found; ++dy) {
                    for (int dx = -3; dx <= 3 && !found; ++dx) {
                        const QPoint p = centre + QPoint(dx, dy);
                        found = image.rect().contains(p)
                                && near(image.pixel(p), SegmentColours[s], 60);
                    }
                }
            }
            QVERIFY2(found, qPrintable(QStringLiteral("segment %1, point %2").arg(s).arg(k)));
        }
    }
    // Every pixel of a segment's colour inside the frame lies within 3 pixels of its path.
    int coloured = 0;
    // Two pixels inside each frame edge are left out, so the frame's own line and anything drawn
    // over it are not judged.
    for (int y = frame.top() + 2; y < frame.bottom() - 1; ++y) {
        for (int x = frame.left() + 2; x < frame.right() - 1; ++x) {
            for (int s = 0; s < paths.size(); ++s) {
                if (!near(image.pixel(x, y), SegmentColours[s], 60))
                    continue;
                ++coloured;
                const double distance = distanceTo(QPointF(x + 0.5, y + 0.5), paths.at(s));
                QVERIFY2(distance <= 3.0,
                         qPrintable(QStringLiteral("pixel %1,%2 of segment %3 is %4 px off")
                                            .arg(x)
                                            .arg(y)
                                            .arg(s)
                                            .arg(distance)));
            }
        }
    }
    // More coloured pixels than the frame is wide shows that the curve was drawn at all, so the
    // distance check above was not passed by an empty plot.
    QVERIFY(coloured > frame.width());

    // Text: the title above the frame, tick labels left of and below it, the axis titles.
    auto inkIn = [&](const QRect &rect) {
        int count = 0;
        const QRect r = rect.intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x)
                count += qGray(image.pixel(x, y)) < 160;
        }
        return count;
    };
    // Each region must hold more than 100 pixels whose grey level is below 160: the title band
    // above the frame, the column left of it, and the strip below it.
    QVERIFY(inkIn(QRect(frame.left(), 0, frame.width(), frame.top() - 4)) > 100); // title
    QVERIFY(inkIn(QRect(0, frame.top() - 10, frame.left() - 4, frame.height() + 20))
            > 100); // y labels
    QVERIFY(inkIn(QRect(frame.left() - 20, frame.bottom() + 4, frame.width() + 40,
                        size.height() - frame.bottom() - 4))
            > 100); // x labels
    // Nothing is drawn to the right of the frame but for the half of the last x label.
    QCOMPARE(inkIn(QRect(frame.right() + 30, 0, size.width(), size.height())), 0);
}

// With --od the window that the conversion averaged is marked as a band from x 3 to 3.5.
void tst_LabCurve::plotBaselineWindow()
{
    QVector<Segment> raw = { { 0.0, 0.5, {} } };
    // 201 points every 0.5 from x 0 to 100, falling from about 1000 to about 100 around x 25.
    for (int k = 0; k <= 200; ++k)
        raw[0].y.append(1000.0 - 900.0 / (1 + std::exp(-(0.5 * k - 50) / 5)));
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, raw)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "--od", "-o", "od.png" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    const QImage image =
            QImage(path(QStringLiteral("od.png"))).convertToFormat(QImage::Format_RGB32);
    const QRect frame = frameOf(image);
    QVERIFY(frame.isValid());
    // The x axis runs from 0 to 100; the band covers x 3 to 3.5 at mid height.
    const double perUnit = (frame.width() - 1) / 100.0;
    // Pixels within 30 of this colour count as band.
    const QColor band(0xff, 0xed, 0xb5); // the band's colour over white
    // The share of the frame's rows inside the frame whose pixel at curve x is band-coloured.
    auto bandShare = [&](double x) {
        int count = 0;
        for (int y = frame.top() + 1; y < frame.bottom(); ++y)
            count += near(image.pixel(qRound(frame.left() + x * perUnit), y), band, 30);
        return double(count) / frame.height();
    };
    // Mid-band at x 3.25 the band covers most of the height, while at 2.5, 4.5 and 50 it must not
    // appear at all.
    QVERIFY2(bandShare(3.25) > 0.8, qPrintable(QString::number(bandShare(3.25))));
    QCOMPARE(bandShare(2.5), 0.0);
    QCOMPARE(bandShare(4.5), 0.0);
    QCOMPARE(bandShare(50), 0.0);
}

// The SVG holds its texts as text: the title, the axis titles and every tick label.
void tst_LabCurve::plotSvgText()
{
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "-o", "pt.svg" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    const QString svg = QString::fromUtf8(contents(path(QStringLiteral("pt.svg"))));
    QVERIFY(svg.startsWith(QLatin1String("<?xml")));
    QStringList texts;
    // Captures the text of each text element that holds no nested element.
    const QRegularExpression text(QStringLiteral("<text[^>]*>([^<]*)</text>"));
    for (QRegularExpressionMatchIterator i = text.globalMatch(svg); i.hasNext();)
        texts.append(i.next().captured(1));
    // The title of patient 1 (sample 7 with its date and item), both axis titles, and tick labels
    // from both axes.
    for (const QString &expected :
         { QStringLiteral("Sample 7  ·  2024-01-02  ·  PT"), QStringLiteral("Time (s)"),
           QStringLiteral("Signal (a.u.)"), QStringLiteral("0"), QStringLiteral("20"),
           QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("1000") })
        QVERIFY2(texts.contains(expected),
                 qPrintable(expected + QStringLiteral(" not in ") + texts.join(QLatin1Char('|'))));
}

// The PDF opens in another reader, and its page shows the curve.
void tst_LabCurve::plotPdf()
{
#ifdef Q_OS_WIN
    // The skip is unconditional on Windows, so nothing below runs there.
    QSKIP("the page is read back with poppler's pdftoppm, which a Windows build has not");
#endif
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    QVERIFY2(!pdftoppm.isEmpty(), "pdftoppm (poppler-utils) is missing");
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "-o", "pt.pdf" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY(contents(path(QStringLiteral("pt.pdf"))).startsWith("%PDF-"));

    QProcess process;
    process.setWorkingDirectory(dir->path());
    // Renders the page at 40 dots per inch into one image named page.png in the scratch directory.
    process.start(pdftoppm, { "-r", "40", "-png", "-singlefile", "pt.pdf", "page" });
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    const QImage page =
            QImage(path(QStringLiteral("page.png"))).convertToFormat(QImage::Format_RGB32);
    // A page wider than it is high shows that the A4 page is in landscape.
    QVERIFY(page.width() > page.height()); // landscape
    int ink = 0;
    int blue = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            ink += dark(page.pixel(x, y));
            // The tolerance is looser than for the PNG, since the page is rasterised at a low
            // resolution.
            blue += near(page.pixel(x, y), SegmentColours[0], 120);
        }
    }
    QVERIFY2(ink > 500, qPrintable(QString::number(ink)));
    QVERIFY2(blue > 50, qPrintable(QString::number(blue)));
}

// Lone points, between values that cannot be drawn or as segments of one point, are dots of
// their own where each has a device column to itself: one circle per point, from left to right.
void tst_LabCurve::plotFewLonePoints()
{
    QVector<Segment> curve = { { 0.0, 1.0, {} }, { 90.0, 1.0, { 300 } }, { 95.0, 1.0, { 400 } } };
    // NaN at every odd index leaves 40 finite points, each without a drawable neighbour. With the
    // two one-point segments that makes 42 dots.
    for (int k = 0; k < 80; ++k)
        curve[0].y.append(k % 2 ? NaN : 500 + 400 * std::sin(0.1 * k));
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, curve)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "-o", "pt.svg" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    const QString svg = QString::fromUtf8(contents(path(QStringLiteral("pt.svg"))));
    const QRegularExpression circle(QStringLiteral("<circle cx=\"([-0-9.e]+)\""));
    QVector<double> centres;
    for (QRegularExpressionMatchIterator i = circle.globalMatch(svg); i.hasNext();)
        centres.append(i.next().captured(1).toDouble());
    // Exactly one circle per lone point.
    QCOMPARE(centres.size(), 42);
    // Centres rise by more than 5 each, so every dot has a device column of its own and they are
    // drawn from left to right.
    for (int i = 1; i < centres.size(); ++i)
        QVERIFY2(centres.at(i) > centres.at(i - 1) + 5, qPrintable(QString::number(i)));
}

// A million points with a gap after each one: their dots are drawn a device column at a time,
// so that the file stays the size of a picture (before, each dot was drawn on its own: 230 MB
// of SVG).
void tst_LabCurve::plotManyLonePoints_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("maxBytes");

    QTest::newRow("svg") << "many.svg" << qint64(4) * 1024 * 1024;
    QTest::newRow("pdf") << "many.pdf" << qint64(1024) * 1024;
}

void tst_LabCurve::plotManyLonePoints()
{
    QFETCH(QString, file);
    QFETCH(qint64, maxBytes);

    const int points = 1000000;
    // A step of 0.001 over a million points spans x 0 to about 1000. Every odd value is NaN, so
    // 500000 points stand alone.
    QVector<Segment> curve = { { 0.0, 0.001, {} } };
    curve[0].y.reserve(points);
    for (int k = 0; k < points; ++k)
        curve[0].y.append(k % 2 ? NaN : 500 + 400 * std::sin(6.0 * k / points) + k % 7);
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, curve)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "-o", file });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    // The size limits are 4 MB for SVG and 1 MB for PDF, while the blob itself holds about 8 MB of
    // values.
    const qint64 size = QFileInfo(path(file)).size();
    QVERIFY2(size > 0 && size < maxBytes, qPrintable(QString::number(size)));
}

void tst_LabCurve::badInput_data()
{
    // The system's own text for a missing file, in its language on Windows.
    const QTemporaryDir scratch;
    // Opening a file that does not exist gives the system's own wording for it, so the expected
    // message matches the platform.
    QFile missing(scratch.filePath(QStringLiteral("none.csv")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    const QString noSuchFile = missing.errorString();
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    // In each message '@' stands for the scratch directory's absolute path. A message ending in ":
    // " is compared as a prefix, since the system's reason follows it.
    QTest::newRow("no-command") << "" << QStringList()
                                << "no command given: list, plot, export or import (see --help)";
    QTest::newRow("unknown-command")
            << "" << QStringList { "draw" }
            << "unknown command \"draw\": list, plot, export or import (see --help)";
    QTest::newRow("unknown-option")
            << "" << QStringList { "list", "--colour" } << "Unknown option 'colour'. (see --help)";
    QTest::newRow("missing-arguments")
            << "" << QStringList { "plot", "1" }
            << "plot takes 2 arguments: labcurve plot PATIENT ITEM [--od] [--size WxH] -o FILE";
    QTest::newRow("option-of-another-command")
            << "" << QStringList { "list", "--od" } << "--od does not apply to list";
    QTest::newRow("patient-not-a-number") << "" << QStringList { "export", "one", "PT" }
                                          << "patient \"one\" is not a patient id (a whole number)";
    QTest::newRow("no-output") << "" << QStringList { "plot", "1", "PT" }
                               << "plot needs the picture to write: -o FILE";
    QTest::newRow("unknown-format")
            << "" << QStringList { "plot", "1", "PT", "-o", "pt.gif" }
            << "unknown picture format of @/pt.gif: the name must end in .png, .svg or .pdf";
    // The size must be two numbers joined by x, each from 100 to 10000.
    QTest::newRow("bad-size")
            << "" << QStringList { "plot", "1", "PT", "-o", "pt.png", "--size", "1200" }
            << "size \"1200\" is not WxH with a width and a height of 100 to 10000 pixels";
    QTest::newRow("absurd-size")
            << "" << QStringList { "plot", "1", "PT", "-o", "pt.png", "--size", "100000x100000" }
            << "size \"100000x100000\" is not WxH with a width and a height of 100 to 10000 pixels";
    QTest::newRow("size-of-pdf") << "" << QStringList { "plot",   "1",      "PT",     "-o",
                                                        "pt.pdf", "--size", "800x600" }
                                 << "--size does not apply to PDF, which is drawn on an A4 page";
    QTest::newRow("bad-type") << ""
                              << QStringList { "import", "1", "PT", "in.csv", "--type", "abs" }
                              << "--type \"abs\" is neither raw nor od";
    QTest::newRow("no-csv") << "" << QStringList { "import", "1", "PT", "none.csv" }
                            << QStringLiteral("cannot read @/none.csv: ") + noSuchFile;
    QTest::newRow("no-directory") << "" << QStringList { "list", "--dir", "nowhere" }
                                  << "no directory nowhere";
    // setup names a change made to the directory before labcurve runs; an empty setup changes
    // nothing.
    QTest::newRow("no-data-db") << "remove-data" << QStringList { "list" } << "no data.db in @";
    QTest::newRow("data-db-not-a-database")
            << "text-data" << QStringList { "list" }
            << "@/data.db is not a database: it does not begin with the header of an SQLite 3 file";
    QTest::newRow("data-db-empty")
            << "empty-data" << QStringList { "list" }
            << "@/data.db is not a database: it does not begin with the header of an SQLite 3 file";
    QTest::newRow("data-db-a-directory") << "directory-data" << QStringList { "list" }
                                         << "cannot read @/data.db: it is a directory";
    QTest::newRow("data-db-of-something-else")
            << "foreign-data" << QStringList { "list" }
            << "@/data.db is not a data.db of the analyser: it has no curve table";
    QTest::newRow("data-db-damaged") << "damaged-data" << QStringList { "list" }
                                     << "@/data.db cannot be read as a database: ";
    // Qt 6 reports SQLite's extended code of a damaged index (779), Qt 5 its primary one.
    QTest::newRow("data-db-index-damaged")
            << "damaged-index" << QStringList { "import", "1", "PT", "in.csv" }
            << "storing the curve in @/data.db failed: database disk image is malformed";
    QTest::newRow("no-such-patient") << "" << QStringList { "plot", "99", "PT", "-o", "pt.png" }
                                     << "no patient 99 in @/data.db";
    QTest::newRow("no-such-patient-export")
            << "" << QStringList { "export", "99", "PT" } << "no patient 99 in @/data.db";
    QTest::newRow("no-such-patient-import")
            << "" << QStringList { "import", "99", "PT", "in.csv" } << "no patient 99 in @/data.db";
    QTest::newRow("no-such-item")
            << "" << QStringList { "plot", "1", "XYZ", "-o", "pt.png" }
            << "no curve for patient 1, item XYZ (the patient has curves for APTT, PT)";
    QTest::newRow("no-curves") << "" << QStringList { "export", "2", "PT" }
                               << "no curve for patient 2, item PT (the patient has no curves)";
    // The APTT blob stored by badInput is cut to 60 bytes. The 8-byte header, segment 0's 20 bytes
    // and its 3 values of 8 bytes make 52, which leaves 8 of the second segment's 20 header bytes.
    QTest::newRow("damaged-blob")
            << "" << QStringList { "plot", "1", "APTT", "-o", "pt.png" }
            << "the curve of patient 1, item APTT is damaged: its blob of 60 bytes announces 2 "
               "segments; 1 segment with 3 points could be read";
    // The message is left empty here because badInput stores a different APTT blob for this row
    // and sets the message there.
    QTest::newRow("blob-with-extra-bytes")
            << "" << QStringList { "export", "1", "APTT", "--od" } << "";
    // The directory missing does not exist, so the output cannot be created.
    QTest::newRow("unwritable-output")
            << "" << QStringList { "plot", "1", "PT", "-o", "missing/pt.png" }
            << "cannot write @/missing/pt.png: ";
    QTest::newRow("output-a-directory")
            << "directory-output" << QStringList { "plot", "1", "PT", "-o", "pt.svg" }
            << "cannot write @/pt.svg: ";
    QTest::newRow("export-unwritable")
            << "" << QStringList { "export", "1", "PT", "-o", "missing/pt.csv" }
            << "cannot write @/missing/pt.csv: ";
}

// Exit code 2, the message on standard error, nothing on standard output and no file left
// behind or changed.
void tst_LabCurve::badInput()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    // Every row finds a complete PT curve, a cut-short APTT curve and a valid in.csv, so only the
    // arguments and setup decide which error is hit.
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    // Two segments announced, one of three points present: the blob was cut short.
    QVERIFY(store(1, QStringLiteral("APTT"),
                  blobOf(0, { { 0.0, 1.0, { 1, 2, 3 } }, { 5.0, 1.0, { 1, 2, 3 } } }).left(60)));
    QFile csv(path(QStringLiteral("in.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("segment,index,x,y\n0,0,0,1\n");
    csv.close();
    if (setup == QLatin1String("remove-data")) {
        QVERIFY(QFile::remove(data()));
    } else if (setup == QLatin1String("text-data")) {
        QVERIFY(QFile::remove(data()));
        QFile file(data());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("patient;sample;date\n1;7;2024-01-02\n");
    } else if (setup == QLatin1String("empty-data")) {
        // An empty data.db must be refused as not a database, in the same way as a text file.
        QVERIFY(QFile::resize(data(), 0));
    } else if (setup == QLatin1String("directory-data")) {
        QVERIFY(QFile::remove(data()));
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("data.db")));
    } else if (setup == QLatin1String("foreign-data")) {
        QVERIFY(QFile::remove(data()));
        QVERIFY(exec(data(), QStringLiteral("create table patient(id integer primary key)")));
    } else if (setup == QLatin1String("damaged-data")) {
        // The header of an SQLite file, then pages of noise.
        QByteArray bytes = contents(data()).left(100);
        // Keeps the first 100 bytes, the header of the SQLite file, then appends 8192 bytes of a
        // fixed pattern.
        for (int i = 0; i < 8192; ++i)
            bytes.append(char(i * 7919 % 251));
        QFile file(data());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    } else if (setup == QLatin1String("damaged-index")) {
        // An index made empty, then declared whole: deleting a curve finds no entry for it.
        QVERIFY(exec(data(), QStringLiteral("create index curve_blob on curve(curve) where 0")));
        {
            QSqlDatabase db =
                    QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("schema"));
            db.setDatabaseName(data());
            QVERIFY(db.open());
            QSqlQuery query(db);
            // writable_schema lets the statement recorded for the index in sqlite_master be
            // rewritten. The connection is closed and removed before labcurve opens the file.
            QVERIFY(query.exec(QStringLiteral("pragma writable_schema = on")));
            QVERIFY(query.exec(QStringLiteral("update sqlite_master set sql = 'create index "
                                              "curve_blob on curve(curve)' where name = "
                                              "'curve_blob'")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("schema"));
    } else if (setup == QLatin1String("directory-output")) {
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("pt.svg")));
    }
    // The row's own blob, a valid one-point curve followed by 4 bytes, replaces the cut APTT blob.
    if (QTest::currentDataTag() == QLatin1String("blob-with-extra-bytes")) {
        QVERIFY(exec(data(), QStringLiteral("delete from curve where item = 'APTT'")));
        QVERIFY(store(1, QStringLiteral("APTT"), blobOf(0, { { 0.0, 1.0, { 1 } } }) + "junk"));
        message = QStringLiteral("the curve of patient 1, item APTT is damaged: its blob holds 4 "
                                 "bytes after the 1 segment with 1 point it announces");
    }
    // The directory listing and data.db's bytes are taken after setup, so only labcurve's own
    // changes are compared.
    const QStringList before = listing(dir->path());
    const QByteArray dataBefore = contents(data());

    const Run run = labcurve(dir->path(), arguments);
    QCOMPARE(run.exitCode, 2);
    // Exit code 2 marks a refused request.
    QString expected = QStringLiteral("labcurve: ") + message;
    expected.replace(QLatin1Char('@'), QDir(dir->path()).absolutePath());
    // On Windows labcurve names data.db in the system's form (C:\...), other files as given.
    const QString errors = QDir::fromNativeSeparators(run.errors);
    // Exactly one line on standard error, beginning with the expected message.
    QVERIFY2(errors.startsWith(expected) && errors.endsWith(QLatin1Char('\n'))
                     && errors.count(QLatin1Char('\n')) == 1,
             qPrintable(run.errors));
    // Nothing may reach standard output, and no file may be added, removed or changed.
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(listing(dir->path()), before);
    QVERIFY(contents(data()) == dataBefore);
}

void tst_LabCurve::lockedByAnotherProcess_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    // A writer that has begun (reserved lock) lets readers in but no second writer; one that
    // is committing (exclusive lock) keeps readers out too.
    QTest::newRow("writer-while-importing")
            << "begin immediate" << QStringList { "import", "1", "PT", "in.csv" }
            << "storing the curve in @/data.db failed: ";
    // An exclusive transaction keeps even a reader such as list out.
    QTest::newRow("committing-while-listing") << "begin exclusive" << QStringList { "list" }
                                              << "reading @/data.db failed: database is locked";
}

// Another process holding data.db: labcurve waits as long as the driver waits, then fails with
// exit code 1 and leaves the file as it was.
void tst_LabCurve::lockedByAnotherProcess()
{
    QFETCH(QString, lock);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, { { 0.0, 1.0, { 1, 2 } } })));
    QVERIFY(QFile::copy(sampleCurve(), path(QStringLiteral("in.csv"))));
    const QByteArray before = contents(data());
    Run run;
    {
        // This connection holds the lock for as long as labcurve runs.
        QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        db.setDatabaseName(data());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(lock));
        // A write inside the transaction, so the holder has changes pending; the rollback below
        // discards them.
        QVERIFY(query.exec(QStringLiteral("delete from exam")));
        run = labcurve(dir->path(), arguments);
        // Rolled back only after labcurve has exited, so the lock lasts for its whole run.
        QVERIFY(query.exec(QStringLiteral("rollback")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // Exit code 1, unlike the 2 of refused input, marks a failure while working.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QDir::fromNativeSeparators(run.errors)
                     .startsWith(QStringLiteral("labcurve: ")
                                 + QString(message).replace(QLatin1Char('@'),
                                                            QDir(dir->path()).absolutePath())),
             qPrintable(run.errors));
    QVERIFY(contents(data()) == before);
    // The holder's own delete was rolled back, and labcurve stored nothing, so the single PT row
    // is the one stored above.
    QCOMPARE(blobs(1, QStringLiteral("PT")).size(), 1);
}

// In a directory with data.db alone, labcurve works, says nothing of the missing profile.db and
// qc.db, and leaves no empty ones behind.
void tst_LabCurve::onlyDataFile()
{
    QVERIFY(QFile::remove(path(QStringLiteral("profile.db"))));
    QVERIFY(QFile::remove(path(QStringLiteral("qc.db"))));
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    const Run run = labcurve(dir->path(), { "plot", "1", "PT", "-o", "pt.png" });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    // Exactly these two entries: no profile.db, qc.db or journal file is created.
    QCOMPARE(listing(dir->path()), QStringList({ "data.db", "pt.png" }));
}

// --dir names the database directory; file names stay relative to where labcurve was started.
void tst_LabCurve::otherDirectory()
{
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QVERIFY(QFile::copy(sampleCurve(), QDir(elsewhere.path()).filePath(QStringLiteral("in.csv"))));
    // --dir may come before the command, and in the next run after its arguments. in.csv and
    // pt.png are resolved against elsewhere, where labcurve starts.
    const Run imported =
            labcurve(elsewhere.path(), { "--dir", dir->path(), "import", "2", "PT", "in.csv" });
    QCOMPARE(imported.errors, QString());
    QCOMPARE(imported.exitCode, 0);
    const Run plotted =
            labcurve(elsewhere.path(), { "plot", "2", "PT", "--dir", dir->path(), "-o", "pt.png" });
    QCOMPARE(plotted.errors, QString());
    QCOMPARE(plotted.exitCode, 0);
    // The picture lands in the starting directory, not in the database directory.
    QCOMPARE(listing(elsewhere.path()), QStringList({ "in.csv", "pt.png" }));
    QCOMPARE(blobs(2, QStringLiteral("PT")).size(), 1);
    // Removed here because the directory was created within this function rather than by init.
    Fixtures::removeDirectory(elsewhere.path());
}

void tst_LabCurve::helpAndVersion()
{
    const Run help = labcurve(dir->path(), { "--help" });
    QCOMPARE(help.exitCode, 0);
    for (const char *word : { "list", "plot PATIENT ITEM -o FILE", "export PATIENT ITEM",
                              "import PATIENT ITEM FILE.csv", "--dir", "--od", "--size", "--type" })
        QVERIFY2(help.out.contains(word), word);
    const Run version = labcurve(dir->path(), { "--version" });
    QCOMPARE(version.exitCode, 0);
    // The version output is one exact line.
    QCOMPARE(version.out, QByteArray("labcurve 2.0\n"));
}

#ifndef Q_OS_WIN
void tst_LabCurve::outputOnFullDisk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("earlier");

    // The output file's path on the small file system is appended to these arguments in the test.
    const QStringList exporting = { "export", "1", "PT", "-o" };
    const QStringList plotting = { "plot", "1", "PT", "-o" };
    // earlier means that a file of the output's name exists before labcurve runs.
    QTest::newRow("export-over-earlier") << exporting << "out.csv" << true;
    QTest::newRow("export-new") << exporting << "out.csv" << false;
    // Under the 16 KB that the file device keeps before it writes.
    QTest::newRow("small-png-over-earlier")
            << QStringList { "plot", "1", "PT", "--size", "100x100", "-o" } << "pt.png" << true;
    QTest::newRow("png") << plotting << "pt.png" << false;
    QTest::newRow("svg-over-earlier") << plotting << "pt.svg" << true;
    QTest::newRow("pdf") << plotting << "pt.pdf" << false;
}

// On a full disk the output fails with exit code 1 and the system's reason, and an earlier
// file of the name stays as it was, with no temporary file left beside it.
void tst_LabCurve::outputOnFullDisk()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, target);
    QFETCH(bool, earlier);
    // Mounting needs the superuser, so the test is skipped for other users.
    if (geteuid() != 0)
        QSKIP("filling a small file system needs one mounted for the test, which only the "
              "superuser can do (tmpfs)");
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    // A file system of 256 KB, small enough to fill quickly.
    TmpfsMount mount(mountPoint.path(), 256 * 1024);
    if (!mount.mounted)
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: mount failed: ")
                         + mount.error));
    const QString file = mountPoint.filePath(target);
    const QByteArray before = "an earlier complete output\n";
    if (earlier) {
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(before), before.size());
    }
    QFile filler(mountPoint.filePath(QStringLiteral("filler")));
    QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const QByteArray block(4096, 'x');
    // Unbuffered 4096-byte writes continue until one falls short, which leaves the file system
    // without room for labcurve's output.
    while (filler.write(block) == block.size()) { }
    filler.close();

    // The path is absolute, so labcurve, started in dir, writes onto the full file system.
    const Run run = labcurve(dir->path(), arguments << file);
    // The PNG library says on its own that a write failed, before labcurve says which and why.
    QCOMPARE(QString(run.errors).remove(QStringLiteral("libpng error: Write Error\n")),
             QStringLiteral("labcurve: cannot write %1: No space left on device\n").arg(file));
    QCOMPARE(run.exitCode, 1);
    // Only the filler and, where it existed, the earlier file may remain: a temporary file beside
    // the target would show up here.
    QCOMPARE(listing(mountPoint.path()),
             earlier ? QStringList({ "filler", target }) : QStringList({ "filler" }));
    if (earlier)
        QCOMPARE(contents(file), before);
}

void tst_LabCurve::fullStandardOutput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList { "list" };
    QTest::newRow("export") << QStringList { "export", "1", "PT" };
    // Both "-" and /dev/stdout name standard output, so both must report the full device.
    QTest::newRow("export-to-dash") << QStringList { "export", "1", "PT", "-o", "-" };
    QTest::newRow("export-to-dev-stdout")
            << QStringList { "export", "1", "PT", "-o", "/dev/stdout" };
    QTest::newRow("help") << QStringList { "--help" };
    QTest::newRow("version") << QStringList { "--version" };
}

// Standard output on a full device: every command that writes there says that it failed, also
// where the whole output waited in a buffer until the end.
void tst_LabCurve::fullStandardOutput()
{
    QFETCH(QStringList, arguments);
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, { { 0.0, 1.0, { 1, 2 } } })));
    // The listing must match after the run, so labcurve creates nothing in the directory.
    const QStringList before = listing(dir->path());
    // The superuser makes a full device of its own: a labcurve that replaced the file behind
    // /dev/stdout by a regular file would otherwise replace the system's /dev/full.
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    // Made with the number pair that outputNotARegularFile uses for the full device. If mknod
    // fails, as it does for an ordinary user, the system's /dev/full is used.
    QString full = devices.filePath(QStringLiteral("full"));
    if (::mknod(QFile::encodeName(full).constData(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        full = QStringLiteral("/dev/full");
    QProcess process;
    // The child's standard output goes to the full device, so its first write that reaches the
    // device fails for lack of space.
    process.setStandardOutputFile(full);
    const Run run = runIn(process, dir->path(), QStringLiteral(LABCURVE_PROGRAM), arguments);
    QCOMPARE(run.errors,
             QStringLiteral("labcurve: writing to standard output failed: No space left on "
                            "device\n"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(listing(dir->path()), before);
    // The device must still be a character device, not replaced by a regular file.
    QCOMPARE(kindOf(full), mode_t(S_IFCHR));
}

void tst_LabCurve::outputNotARegularFile_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("node");
    QTest::addColumn<int>("exitCode");

    const QStringList exporting = { "export", "1", "PT", "-o" };
    // Each row names the output, the kind of node made for it (fifo, null, full or none) and the
    // expected exit code.
    QTest::newRow("pipe") << exporting << "pipe.csv"
                          << "fifo" << 0;
    QTest::newRow("pipe-picture") << QStringList { "plot", "1", "PT", "-o" } << "pipe.png"
                                  << "fifo" << 0;
    QTest::newRow("null-device") << exporting << "null"
                                 << "null" << 0;
    // Only the full device makes the write fail, with exit code 1.
    QTest::newRow("full-device") << exporting << "full"
                                 << "full" << 1;
    // No node is made for "-" and /dev/stdout: their output must appear on labcurve's standard
    // output.
    QTest::newRow("dash") << exporting << "-"
                          << "" << 0;
    QTest::newRow("dev-stdout") << exporting << "/dev/stdout"
                                << "" << 0;
}

// A pipe or a device node named as the output is written directly and stays what it is; "-"
// and /dev/stdout are standard output.
void tst_LabCurve::outputNotARegularFile()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QString, node);
    QFETCH(int, exitCode);
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    // The reference text for the comparisons, taken from a plain export to standard output.
    const QByteArray csv = labcurve(dir->path(), { "export", "1", "PT" }).out;
    QVERIFY(csv.startsWith("segment,index,x,y\n"));

    const QByteArray target = QFile::encodeName(path(output));
    mode_t kind = 0;
    if (node == QLatin1String("fifo")) {
        QVERIFY(::mkfifo(target.constData(), 0600) == 0);
        kind = S_IFIFO;
    } else if (!node.isEmpty()) {
        // The system's null and full devices, made afresh where nothing else depends on them.
        const dev_t device = node == QLatin1String("null") ? makedev(1, 3) : makedev(1, 7);
        if (::mknod(target.constData(), S_IFCHR | 0666, device) != 0)
            QSKIP(qPrintable(QStringLiteral("cannot make a device node: ")
                             + QString::fromLocal8Bit(std::strerror(errno))));
        kind = S_IFCHR;
    }
    const QStringList before = listing(dir->path());

    // A reader on the other end of the pipe, as a shell's pipeline has one.
    QTemporaryDir readerDir;
    QVERIFY(readerDir.isValid());
    QProcess reader;
    // The reader is started before labcurve, since opening a pipe for writing waits until a reader
    // has it open.
    if (kind == S_IFIFO) {
        reader.setStandardOutputFile(readerDir.filePath(QStringLiteral("read")));
        reader.start(QStringLiteral("cat"), { QFile::decodeName(target) });
        QVERIFY(reader.waitForStarted());
    }
    const Run run = labcurve(dir->path(), arguments << output);
    if (kind == S_IFIFO) {
        // Up to 10 seconds for the reader to see the end. If it does not, it is killed so that the
        // test cannot hang, and the check below fails.
        const bool ended = reader.waitForFinished(10000);
        if (!ended) {
            reader.kill();
            reader.waitForFinished();
        }
        QVERIFY2(ended, "the pipe was never written and closed");
    }
    if (exitCode == 0)
        QCOMPARE(run.errors, QString());
    else
        QCOMPARE(run.errors,
                 QStringLiteral("labcurve: cannot write %1: No space left on device\n")
                         .arg(path(output)));
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(listing(dir->path()), before);
    // The pipe or device must keep its kind rather than be replaced by a regular file.
    if (kind != 0)
        QCOMPARE(kindOf(QFile::decodeName(target)), kind);

    // With no node, the output went to standard output and must equal the reference export.
    if (node.isEmpty()) {
        QCOMPARE(run.out, csv);
    } else if (kind == S_IFIFO) {
        QCOMPARE(run.out, QByteArray());
        const QByteArray read = contents(readerDir.filePath(QStringLiteral("read")));
        // A PNG through the pipe is checked by decoding it at the default size of 1200 by 800. A
        // CSV is checked against the reference bytes.
        if (output.endsWith(QLatin1String(".png")))
            QCOMPARE(QImage::fromData(read, "PNG").size(), QSize(1200, 800));
        else
            QCOMPARE(read, csv);
    }
}

void tst_LabCurve::outputIsDatabaseFile_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("workingDir");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("database");

    const QStringList exporting = { "export", "1", "PT", "-o" };
    // '@' stands for the database directory. workingDir "@" starts labcurve there; any other value
    // starts it in an empty directory elsewhere. database is the file that the message must name.
    QTest::newRow("data-db") << ""
                             << "@" << exporting + QStringList { "data.db" } << "@/data.db"
                             << "data.db";
    QTest::newRow("from-elsewhere")
            << ""
            << "elsewhere" << QStringList { "--dir", "@", "export", "1", "PT", "-o", "@/data.db" }
            << "@/data.db"
            << "data.db";
    // The path reaches data.db through a subdirectory and back up.
    QTest::newRow("roundabout-path")
            << "folder"
            << "@" << exporting + QStringList { "sub/../data.db" } << "@/sub/../data.db"
            << "data.db";
    QTest::newRow("symbolic-link") << "symbolic-link"
                                   << "@" << exporting + QStringList { "pt.csv" } << "@/pt.csv"
                                   << "data.db";
    QTest::newRow("hard-link") << "hard-link"
                               << "@" << exporting + QStringList { "pt.csv" } << "@/pt.csv"
                               << "data.db";
    // pt.png is a relative symbolic link to data.db, so the picture writer would otherwise write
    // through it into the database.
    QTest::newRow("picture-through-link")
            << "picture-link"
            << "@" << QStringList { "plot", "1", "PT", "-o", "pt.png" } << "@/pt.png"
            << "data.db";
    QTest::newRow("profile-db") << ""
                                << "@" << exporting + QStringList { "profile.db" } << "@/profile.db"
                                << "profile.db";
    QTest::newRow("qc-db") << ""
                           << "@" << exporting + QStringList { "qc.db" } << "@/qc.db"
                           << "qc.db";
    // The journal that SQLite keeps beside data.db counts as a database file too.
    QTest::newRow("journal") << ""
                             << "@" << exporting + QStringList { "data.db-journal" }
                             << "@/data.db-journal"
                             << "data.db-journal";
}

// An output that is one of the database files, by whatever path, is refused with exit code 2,
// and every file stays as it was.
void tst_LabCurve::outputIsDatabaseFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, workingDir);
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(QString, database);
    QVERIFY(store(1, QStringLiteral("PT"), blobOf(0, PictureCurve)));
    if (setup == QLatin1String("folder"))
        QVERIFY(QDir(dir->path()).mkdir(QStringLiteral("sub")));
    else if (setup == QLatin1String("symbolic-link"))
        QVERIFY(QFile::link(data(), path(QStringLiteral("pt.csv"))));
    else if (setup == QLatin1String("picture-link"))
        QVERIFY(QFile::link(QStringLiteral("data.db"), path(QStringLiteral("pt.png"))));
    else if (setup == QLatin1String("hard-link"))
        QVERIFY(::link(QFile::encodeName(data()).constData(),
                       QFile::encodeName(path(QStringLiteral("pt.csv"))).constData())
                == 0);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // The placeholder is replaced by an absolute path, so every argument names the same files
    // whatever the starting directory.
    const QString at = QDir(dir->path()).absolutePath();
    for (QString &argument : arguments)
        argument.replace(QLatin1Char('@'), at);
    const QStringList before = listing(dir->path());
    // Every file's bytes are kept, so a write through a link or a new name can be detected.
    QHash<QString, QByteArray> files;
    for (const QString &name : before)
        files[name] = contents(path(name));

    const Run run = labcurve(workingDir == QLatin1String("@") ? at : elsewhere.path(), arguments);
    QCOMPARE(run.errors,
             QStringLiteral("labcurve: cannot write %1: it is the database file %2/%3\n")
                     .arg(output.replace(QLatin1Char('@'), at), at, database));
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(listing(dir->path()), before);
    for (const QString &name : before)
        QVERIFY2(contents(path(name)) == files.value(name), qPrintable(name));
    // Nothing may appear in the other starting directory either.
    QCOMPARE(listing(elsewhere.path()), QStringList());
}

// Importing reads the file into memory as large as the file, not as the largest file it takes:
// under a limit of the address space well below that, the shipped curve imports.
void tst_LabCurve::importUnderMemoryLimit()
{
    // A sanitizer runtime needs more address space than the limit allows, so the test is skipped
    // under one.
    if (!Preload::sanitizerRuntime().isEmpty())
        QSKIP("a sanitizer's shadow memory takes more address space than the limit");
    const auto limited = [&](const QStringList &arguments) {
        QProcess process;
        // The shell sets the limit and then execs labcurve, with $0 as its path and $@ as its
        // arguments. The exit code and output are therefore labcurve's own.
        return runIn(
                process, dir->path(), QStringLiteral("/bin/sh"),
                QStringList { "-c", "ulimit -v 700000 && exec \"$0\" \"$@\"", LABCURVE_PROGRAM }
                        + arguments);
    };
    // The program itself runs within the limit.
    const Run version = limited({ "--version" });
    // Running --version first shows that the program starts under the limit, so a failure of the
    // import below is the import's own.
    QCOMPARE(version.errors, QString());
    QCOMPARE(version.exitCode, 0);

    const Run run = limited({ "import", "1", "PT", sampleCurve() });
    QCOMPARE(run.errors, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(blobs(1, QStringLiteral("PT")).size(), 1);
}
#endif

QTEST_GUILESS_MAIN(tst_LabCurve)
#include "tst_labcurve.moc"
