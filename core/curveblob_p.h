#ifndef CURVEBLOB_P_H
#define CURVEBLOB_P_H

#include "clotcurve.h"

#include <QByteArray>

// The blob form of a clot curve in the curve table of data.db, as QDataStream writes it:
// big-endian, no header. The point type (qint32), the segment count (quint32), then per
// segment x0 and dx (doubles), the value count (quint32) and the values (doubles).
// Kept apart from the storage so that the fuzzer can build the decoder on its own.
namespace CurveBlob {

struct Curve
{
    qint32 pointType = 0;
    QVector<ClotCurve::Segment> segments;
};

// A null array when the blob would exceed what a byte array holds (2 GiB in Qt 5) or a
// count would not fit its 32-bit field.
QByteArray encode(qint32 pointType, const QVector<ClotCurve::Segment> &segments);

// What decoding a blob found beside the curve: what the blob announces and how much of it
// could be read, so that a damaged blob can be told from a whole one.
struct Report
{
    bool header = false; // the blob holds a point type and a segment count
    quint32 segmentsAnnounced = 0;
    quint32 lastSegmentAnnounced = 0; // the value count of the last segment read
    int segmentsRead = 0;
    qint64 pointsRead = 0;
    bool complete = false; // every announced segment and value was read
    qint64 bytesLeft = 0; // the bytes after what was read
};

// Blobs come from files that may be damaged: every count is checked against the bytes that
// are left, so nothing is read past the end and nothing is allocated that the blob cannot
// fill. A blob that ends early gives what it holds: a point type or count cut short reads
// as 0, a segment whose x0, dx or count is cut short is dropped, a segment whose values are
// cut short keeps those present, and decoding stops there. Bytes after the last segment
// are ignored.
// With report, also says what was found.
Curve decode(const char *data, qsizetype size, Report *report = nullptr);
inline Curve decode(const QByteArray &blob, Report *report = nullptr)
{
    return decode(blob.constData(), blob.size(), report);
}

} // namespace CurveBlob

#endif // CURVEBLOB_P_H
