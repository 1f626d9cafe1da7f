// Encoding and decoding the blob of a clot curve of 10 segments of 10,000 points, against
// QDataStream writing the same fields and reading them back into QVectors.

#include "clotcurve.h"
#include "curveblob_p.h"

#include "benchutil.h"

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>

#include <cmath>
#include <cstdio>

namespace {

// The curve holds Segments * Points = 100,000 points in total.
const int Segments = 10;
const int Points = 10000;
const int Rounds = 15;
const int CallsPerRound = 20;

// Segment s starts at s * 100 with dx 0.01, so its 10,000 points span 0 to 99.99 inside its own
// 100-wide stretch. The sine phase uses i + s * Points, so it carries on across segments.
ClotCurve makeCurve()
{
    ClotCurve curve;
    for (int s = 0; s < Segments; ++s) {
        QVector<double> y(Points);
        for (int i = 0; i < Points; ++i)
            y[i] = 1000.0 + 500.0 * std::sin(0.001 * (i + s * Points));
        curve.append(s * 100.0, 0.01, y);
    }
    return curve;
}

// Writes the type as qint32 and the segment count as quint32, then each segment's x0, dx and y
// vector, all through QDataStream's own operators.
QByteArray streamEncode(qint32 type, const QVector<ClotCurve::Segment> &segments)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out << type << quint32(segments.size());
    for (const ClotCurve::Segment &segment : segments)
        out << segment.x0 << segment.dx << segment.y;
    return blob;
}

CurveBlob::Curve streamDecode(const QByteArray &blob)
{
    CurveBlob::Curve curve;
    QDataStream in(blob);
    quint32 count = 0;
    in >> curve.pointType >> count;
    // The loop stops as soon as the stream leaves the Ok status, so a short or damaged blob gives
    // fewer segments instead of more reads past the end.
    for (quint32 s = 0; s < count && in.status() == QDataStream::Ok; ++s) {
        ClotCurve::Segment segment;
        in >> segment.x0 >> segment.dx >> segment.y;
        curve.segments.append(segment);
    }
    return curve;
}

} // namespace

int main()
{
    const ClotCurve curve = makeCurve();
    const QVector<ClotCurve::Segment> segments = curve.segments();
    const QByteArray blob = CurveBlob::encode(curve.type(), segments);
    // The two encodings must match byte for byte, or the encode timings would compare different
    // work.
    if (blob != streamEncode(curve.type(), segments)) {
        std::fprintf(stderr, "the two encodings differ\n");
        return 1;
    }
    // Both decoders must see all 10 segments, and fromBuffer must also see all 100,000 points.
    if (streamDecode(blob).segments.size() != Segments
        || ClotCurve::fromBuffer(blob).size() != Segments * Points) {
        std::fprintf(stderr, "the decodings differ\n");
        return 1;
    }

    // The sink keeps the work from being optimised away.
    qint64 sink = 0;
    const auto encoding = medianNanoseconds(
            Rounds, CallsPerRound,
            [&](int) { sink += CurveBlob::encode(curve.type(), segments).size(); },
            [&](int) { sink += streamEncode(curve.type(), segments).size(); });
    const auto decoding = medianNanoseconds(
            Rounds, CallsPerRound, [&](int) { sink += ClotCurve::fromBuffer(blob).size(); },
            [&](int) { sink += streamDecode(blob).segments.size(); });

    std::printf("curve: %d segments x %d points, blob %d bytes\n", Segments, Points,
                int(blob.size()));
    // The medians are in nanoseconds, and dividing by 1000 gives microseconds; a ratio below 1
    // means CurveBlob is faster.
    std::printf("encode: ours %.1f us, QDataStream %.1f us, ratio %.2f\n", encoding.first / 1000,
                encoding.second / 1000, encoding.first / encoding.second);
    std::printf("decode: ours %.1f us, QDataStream into QVector %.1f us, ratio %.2f\n",
                decoding.first / 1000, decoding.second / 1000, decoding.first / decoding.second);
    // The combined ratio weighs encode and decode by their actual times.
    std::printf("ratio: %.2f\n",
                (encoding.first + decoding.first) / (encoding.second + decoding.second));
    // The exit code depends on the sink, so the timed calls cannot be dropped as unused.
    return sink > 0 ? 0 : 1;
}
