#include "curveblob_p.h"

#include <QtEndian>

#include <cstring>
#include <limits>

namespace CurveBlob {

namespace {

const qsizetype HeaderSize = 8; // point type, segment count
const qsizetype SegmentHeaderSize = 20; // x0, dx, value count
const qsizetype ValueSize = 8;

// The largest blob a byte array holds: its size type bounds it (int in Qt 5), less room for
// the array's header and terminating null within the same allocation.
using ByteCount = decltype(QByteArray().size());
const qint64 MaxBlobSize = qint64(std::numeric_limits<ByteCount>::max()) - 64;
const qint64 MaxCount = std::numeric_limits<quint32>::max();

// The blob's size, or -1 when it exceeds what a byte array holds or a count does not fit its
// 32-bit field. Each step is checked before it is added, so the sum cannot overflow.
qint64 encodedSize(const QVector<ClotCurve::Segment> &segments)
{
    if (qint64(segments.size()) > MaxCount)
        return -1;
    qint64 size = HeaderSize;
    for (const ClotCurve::Segment &segment : segments) {
        const qint64 values = segment.y.size();
        if (values > MaxCount)
            return -1;
        const qint64 record = SegmentHeaderSize + ValueSize * values;
        if (record > MaxBlobSize - size)
            return -1;
        size += record;
    }
    return size;
}

// Doubles travel as the big-endian bytes of their IEEE 754 binary64 form.
void putDouble(double value, uchar *out)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToBigEndian(bits, out);
}

double takeDouble(const uchar *in)
{
    const quint64 bits = qFromBigEndian<quint64>(in);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

QByteArray encode(qint32 pointType, const QVector<ClotCurve::Segment> &segments)
{
    const qint64 size = encodedSize(segments);
    if (size < 0)
        return QByteArray();

    QByteArray blob(ByteCount(size), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(blob.data());
    qToBigEndian(pointType, out);
    qToBigEndian(quint32(segments.size()), out + 4);
    out += HeaderSize;
    for (const ClotCurve::Segment &segment : segments) {
        putDouble(segment.x0, out);
        putDouble(segment.dx, out + 8);
        qToBigEndian(quint32(segment.y.size()), out + 16);
        out += SegmentHeaderSize;
        qToBigEndian<quint64>(segment.y.constData(), segment.y.size(), out);
        out += ValueSize * segment.y.size();
    }
    return blob;
}

Curve decode(const char *data, qsizetype size, Report *report)
{
    Curve curve;
    Report found;
    const auto *in = reinterpret_cast<const uchar *>(data);
    const uchar *const end = in + (size > 0 ? size : 0);

    if (end - in >= 4) {
        curve.pointType = qFromBigEndian<qint32>(in);
        in += 4;
    }
    if (end - in >= 4) {
        found.header = true;
        found.segmentsAnnounced = qFromBigEndian<quint32>(in);
        in += 4;
    }
    const quint32 count = found.segmentsAnnounced;

    curve.segments.reserve(int(qMin<qint64>(count, (end - in) / SegmentHeaderSize)));
    quint32 s = 0;
    for (; s < count && end - in >= SegmentHeaderSize; ++s) {
        ClotCurve::Segment segment;
        segment.x0 = takeDouble(in);
        segment.dx = takeDouble(in + 8);
        const quint32 stored = qFromBigEndian<quint32>(in + 16);
        in += SegmentHeaderSize;

        const qint64 present = qMin<qint64>(stored, (end - in) / ValueSize);
        if (present > 0) {
            segment.y.reserve(int(present)); // exactly: resize() alone rounds up
            segment.y.resize(int(present));
            qFromBigEndian<quint64>(in, present, segment.y.data());
            in += ValueSize * present;
        }
        curve.segments.append(std::move(segment));
        found.lastSegmentAnnounced = stored;
        found.pointsRead += present;
        if (present < stored)
            break;
    }
    if (report) {
        found.segmentsRead = curve.segments.size();
        found.complete = found.header && s == count;
        found.bytesLeft = end - in;
        *report = found;
    }
    return curve;
}

} // namespace CurveBlob
