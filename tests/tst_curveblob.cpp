/*
 * Tests CurveBlob, the byte form of a clot curve. The blob holds a point type and a segment count,
 * then x0, dx, a value count and the y values of each segment, big-endian as QDataStream writes
 * them. Fixed rows pin the exact bytes, and random and special-value rows compare the encoder with
 * a QDataStream writer. Damaged rows check that decoding keeps each whole part and reads nothing
 * past the end. Further tests check the decoder's report, that huge counts reserve no memory, and
 * that the encoder refuses blobs too large for a byte array.
 */
#include "clotcurve.h"
#include "curveblob_p.h"
#include "curves.h"
#include "messages.h"

#include <QDataStream>
#include <QRandomGenerator>
#include <QtTest>

#include <cstring>
#include <limits>

Q_DECLARE_METATYPE(ClotCurve)

// The blob form of a clot curve: its bytes, its agreement with QDataStream, and blobs from
// damaged files.
class tst_CurveBlob : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void layout_data();
    void layout();
    void sameAsDataStream_data();
    void sameAsDataStream();
    void damaged_data();
    void damaged();
    void report_data();
    void report();
    void hugeCountsCostNothing();
    void tooLargeRefused_data();
    void tooLargeRefused();
};

namespace {

using Curves::curveOf;
using Curves::sameCurve;

// Shorthand for the encoder applied to a curve's type and segments.
QByteArray encoded(const ClotCurve &curve)
{
    return CurveBlob::encode(curve.type(), curve.segments());
}

// What the blob is by definition: the fields as QDataStream writes them.
QByteArray dataStreamBlob(const ClotCurve &curve)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    // The type as qint32 and the count as quint32 take four bytes each, and each double takes
    // eight.
    out << qint32(curve.type()) << quint32(curve.segments().size());
    for (const ClotCurve::Segment &segment : curve.segments())
        out << segment.x0 << segment.dx << segment.y;
    return blob;
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces in the rows only
// group the fields.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

} // namespace

void tst_CurveBlob::layout_data()
{
    QTest::addColumn<ClotCurve>("curve");
    QTest::addColumn<QByteArray>("blob");

    QTest::newRow("raw-one-segment")
            << curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0, 2.0 } } })
            << hex("00000000 00000001 0000000000000000 3FE0000000000000 00000002 "
                   "3FF0000000000000 4000000000000000");
    QTest::newRow("empty-od") << curveOf(ClotCurve::OD, {}) << hex("00000001 00000000");
    QTest::newRow("empty-raw") << ClotCurve() << hex("00000000 00000000");
    QTest::newRow("segment-without-points")
            << curveOf(ClotCurve::Raw, { { 0.0, 0.5, {} } })
            << hex("00000000 00000001 0000000000000000 3FE0000000000000 00000000");
    QTest::newRow("two-segments")
            << curveOf(ClotCurve::OD, { { -1.0, 0.1, { -0.0 } }, { 10.0, 0.25, {} } })
            << hex("00000001 00000002 BFF0000000000000 3FB999999999999A 00000001 "
                   "8000000000000000 4024000000000000 3FD0000000000000 00000000");
}

void tst_CurveBlob::layout()
{
    QFETCH(ClotCurve, curve);
    QFETCH(QByteArray, blob);

    // The bytes are compared as hex so that a failure prints readable text, and the blob must also
    // decode back to the same curve.
    QCOMPARE(encoded(curve).toHex(), blob.toHex());
    QVERIFY(sameCurve(ClotCurve::fromBuffer(blob), curve));
}

void tst_CurveBlob::sameAsDataStream_data()
{
    QTest::addColumn<ClotCurve>("curve");

    QRandomGenerator random(20240102);
    for (int round = 0; round < 6; ++round) {
        QVector<ClotCurve::Segment> segments;
        // There are up to four segments of up to 299 values each, so some rows have no segments
        // and some segments have no values.
        const int count = random.bounded(5);
        for (int s = 0; s < count; ++s) {
            ClotCurve::Segment segment { random.generateDouble() * 10, 0.1 * (s + 1), {} };
            const int points = random.bounded(300);
            for (int i = 0; i < points; ++i)
                segment.y.append(random.generateDouble() * 4000 - 1000);
            segments.append(segment);
        }
        QTest::addRow("random-%d", round)
                << curveOf(round % 2 ? ClotCurve::OD : ClotCurve::Raw, segments);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN, the infinities, the smallest denormal, the largest double and negative zero must come
    // out as QDataStream writes them and decode to the same curve.
    QTest::newRow("special-values")
            << curveOf(ClotCurve::Raw,
                       { { nan,
                           inf,
                           { -inf, std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max(), -0.0 } } });
}

void tst_CurveBlob::sameAsDataStream()
{
    QFETCH(ClotCurve, curve);

    const QByteArray blob = encoded(curve);
    // The blob must equal, byte for byte, what QDataStream writes for the same fields.
    QCOMPARE(blob, dataStreamBlob(curve));
    QVERIFY(sameCurve(ClotCurve::fromBuffer(blob), curve));
}

// Blobs whose counts promise more than follows. Rows give the blob in hex and the curve
// expected from it.
void tst_CurveBlob::damaged_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<ClotCurve>("curve");

    // With no bytes, or fewer than the four of the type, the result is a default curve.
    QTest::newRow("empty") << QByteArray() << ClotCurve();
    QTest::newRow("point-type-cut-short") << hex("000001") << ClotCurve();
    QTest::newRow("point-type-only") << hex("00000001") << curveOf(ClotCurve::OD, {});
    QTest::newRow("segment-count-cut-short") << hex("00000001 0000") << curveOf(ClotCurve::OD, {});
    // A count of FFFFFFFF followed by only four bytes yields no segments, because a segment header
    // needs twenty bytes.
    QTest::newRow("huge-segment-count-in-12-bytes")
            << hex("00000000 FFFFFFFF 3FF00000") << curveOf(ClotCurve::Raw, {});
    QTest::newRow("segment-header-cut-short")
            << hex("00000000 00000001 3FF0000000000000 3FE0000000000000 0000")
            << curveOf(ClotCurve::Raw, {});
    // Three segments are announced, but after the first whole one only eight bytes remain, so the
    // decoder keeps that one segment.
    QTest::newRow("fewer-segments-than-counted")
            << hex("00000001 00000003 3FF0000000000000 3FE0000000000000 00000001 "
                   "4000000000000000 4008000000000000")
            << curveOf(ClotCurve::OD, { { 1.0, 0.5, { 2.0 } } });
    // A value count beyond the bytes present keeps just the values that are there.
    QTest::newRow("huge-value-count")
            << hex("00000000 00000001 0000000000000000 3FE0000000000000 FFFFFFFF "
                   "3FF0000000000000 4000000000000000")
            << curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0, 2.0 } } });
    // A second segment is announced, but the first segment's third value has only two bytes, so
    // the curve keeps the first segment with its two whole values.
    QTest::newRow("value-cut-short")
            << hex("00000000 00000002 0000000000000000 3FE0000000000000 00000003 "
                   "3FF0000000000000 4000000000000000 4008")
            << curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0, 2.0 } } });
    // Bytes after every announced part are ignored.
    QTest::newRow("bytes-after-the-end")
            << hex("00000000 00000001 0000000000000000 3FE0000000000000 00000001 "
                   "3FF0000000000000 DEADBEEF")
            << curveOf(ClotCurve::Raw, { { 0.0, 0.5, { 1.0 } } });
    QTest::newRow("unknown-point-type-kept")
            << hex("00000007 00000000") << curveOf(ClotCurve::PointType(7), {});
}

void tst_CurveBlob::damaged()
{
    QFETCH(QByteArray, blob);
    QFETCH(ClotCurve, curve);

    // A copy of exactly the blob's length, so that AddressSanitizer sees any read past it.
    const QScopedArrayPointer<char> exact(new char[qMax(1, blob.size())]);
    // For the empty row, one byte is allocated and none is copied.
    std::memcpy(exact.data(), blob.constData(), size_t(blob.size()));
    // fromRawData wraps the buffer without copying it, so the decoder reads the exact allocation.
    QVERIFY(sameCurve(ClotCurve::fromBuffer(QByteArray::fromRawData(exact.data(), blob.size())),
                      curve));
}

// What the decoder reports beside the curve. Rows give the blob in hex, whether it holds its
// header, the segment count it announces, the value count of the last segment read, the
// segments and values read, whether all that was announced was read, and the bytes left.
void tst_CurveBlob::report_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<bool>("header");
    QTest::addColumn<uint>("announced");
    QTest::addColumn<uint>("lastAnnounced");
    QTest::addColumn<int>("segments");
    QTest::addColumn<qint64>("points");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<qint64>("left");

    QTest::newRow("empty") << QByteArray() << false << 0u << 0u << 0 << qint64(0) << false
                           << qint64(0);
    QTest::newRow("point-type-only")
            << hex("00000001") << false << 0u << 0u << 0 << qint64(0) << false << qint64(0);
    // The blob has six bytes: the type takes four and leaves two, and without a whole count there
    // is no header.
    QTest::newRow("segment-count-cut-short")
            << hex("00000001 0000") << false << 0u << 0u << 0 << qint64(0) << false << qint64(2);
    QTest::newRow("no-segments") << hex("00000000 00000000") << true << 0u << 0u << 0 << qint64(0)
                                 << true << qint64(0);
    // lastAnnounced is zero because the second and final segment announces no values, while points
    // counts values over all segments.
    QTest::newRow("whole") << hex("00000000 00000002 0000000000000000 3FE0000000000000 00000001 "
                                  "3FF0000000000000 4024000000000000 3FE0000000000000 00000000")
                           << true << 2u << 0u << 2 << qint64(1) << true << qint64(0);
    // The eight header bytes are read, but the partial segment's eighteen bytes are not taken, so
    // all eighteen are left.
    QTest::newRow("segment-header-cut-short")
            << hex("00000000 00000001 3FF0000000000000 3FE0000000000000 0000") << true << 1u << 0u
            << 0 << qint64(0) << false << qint64(18);
    // The blob has forty-four bytes: eight of header and twenty-eight of the one whole segment are
    // read, leaving eight, too few for another segment header.
    QTest::newRow("fewer-segments-than-counted")
            << hex("00000001 00000003 3FF0000000000000 3FE0000000000000 00000001 "
                   "4000000000000000 4008000000000000")
            << true << 3u << 1u << 1 << qint64(1) << false << qint64(8);
    // A segment cut short in its values still counts as read, giving one segment, two values, and
    // the two bytes of the third value left.
    QTest::newRow("value-cut-short")
            << hex("00000000 00000002 0000000000000000 3FE0000000000000 00000003 "
                   "3FF0000000000000 4000000000000000 4008")
            << true << 2u << 3u << 1 << qint64(2) << false << qint64(2);
    // All announced parts were read, so the blob is complete even though four bytes are left.
    QTest::newRow("bytes-after-the-end")
            << hex("00000000 00000001 0000000000000000 3FE0000000000000 00000001 "
                   "3FF0000000000000 DEADBEEF")
            << true << 1u << 1u << 1 << qint64(1) << true << qint64(4);
}

void tst_CurveBlob::report()
{
    QFETCH(QByteArray, blob);
    QFETCH(bool, header);
    QFETCH(uint, announced);
    QFETCH(uint, lastAnnounced);
    QFETCH(int, segments);
    QFETCH(qint64, points);
    QFETCH(bool, complete);
    QFETCH(qint64, left);

    CurveBlob::Report report;
    const CurveBlob::Curve curve = CurveBlob::decode(blob, &report);
    QCOMPARE(report.header, header);
    QCOMPARE(report.segmentsAnnounced, quint32(announced));
    QCOMPARE(report.lastSegmentAnnounced, quint32(lastAnnounced));
    QCOMPARE(report.segmentsRead, segments);
    QCOMPARE(report.pointsRead, points);
    QCOMPARE(report.complete, complete);
    QCOMPARE(report.bytesLeft, left);
    // The report tells of the curve that the same call gives, and of no other.
    QCOMPARE(curve.segments.size(), segments);
    QVERIFY(sameCurve(ClotCurve::fromBuffer(blob),
                      Curves::curveOf(ClotCurve::PointType(curve.pointType), curve.segments)));
}

// A count of four billion in a small blob reserves nothing beyond what the blob can fill.
void tst_CurveBlob::hugeCountsCostNothing()
{
    // A count of FFFFFFFF with four trailing bytes must leave the segment vector with capacity for
    // at most one element.
    const CurveBlob::Curve many = CurveBlob::decode(hex("00000000 FFFFFFFF 00000000"));
    QCOMPARE(many.segments.size(), 0);
    QVERIFY(many.segments.capacity() <= 1);

    // A value count of FFFFFFFF with one value present reserves room for exactly that one value.
    const CurveBlob::Curve long_ = CurveBlob::decode(
            hex("00000000 00000001 0000000000000000 3FE0000000000000 FFFFFFFF 3FF0000000000000"));
    QCOMPARE(long_.segments.size(), 1);
    QCOMPARE(long_.segments.at(0).y.size(), 1);
    QCOMPARE(long_.segments.at(0).y.capacity(), 1);
}

void tst_CurveBlob::tooLargeRefused_data()
{
    QTest::addColumn<int>("segments");
    QTest::addColumn<int>("lastValues");
    QTest::addColumn<qint64>("blobSize");

    // Segments of 2^20 values each (8 MiB, one shared vector), then one of lastValues.
    QTest::newRow("int-max-less-seven") << 255 << 1047934 << qint64(2147483640);
    // 256 full segments give 8 + 256 × 8388628 = 2147488776, which is past INT_MAX.
    QTest::newRow("past-int-max") << 256 << 0 << qint64(2147488776);
    QTest::newRow("past-four-gib") << 512 << 0 << qint64(4294977544);
}

// Curves whose blob would exceed what a byte array holds: the encoder gives nothing rather
// than cutting the size down and writing past what it allocated. The segments share their
// values, so the curve itself takes a few megabytes.
void tst_CurveBlob::tooLargeRefused()
{
    QFETCH(int, segments);
    QFETCH(int, lastValues);
    QFETCH(qint64, blobSize);

    // The test only applies where a byte array holds under 2 GiB.
    if (!Curves::byteArrayHoldsUnder2GiB())
        QSKIP("a byte array of this Qt holds such a blob");
    const QVector<ClotCurve::Segment> curve = Curves::manySegments(segments, lastValues);
    // The size is eight bytes of type and count, then twenty per segment header and eight per
    // value, following the blob layout. The sum checks the row's blobSize.
    qint64 size = 8;
    for (const ClotCurve::Segment &segment : curve)
        size += 20 + 8 * qint64(segment.y.size());
    QCOMPARE(size, blobSize);

    // A null array, not a truncated blob, marks the refusal.
    QVERIFY(CurveBlob::encode(ClotCurve::Raw, curve).isNull());
}

QTEST_GUILESS_MAIN(tst_CurveBlob)
#include "tst_curveblob.moc"
