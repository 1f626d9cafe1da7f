// libFuzzer target of the clot-curve blob decoder (built and run by scripts/fuzz.sh).
// Besides the sanitizers' checks it asserts what the decoder promises: nothing decoded
// that the blob does not hold, what it gives encodes and decodes back to itself, and its
// report tells of what it gave.

#include "curveblob_p.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameCurve(const CurveBlob::Curve &a, const CurveBlob::Curve &b)
{
    if (a.pointType != b.pointType || a.segments.size() != b.segments.size())
        return false;
    for (int s = 0; s < a.segments.size(); ++s) {
        const ClotCurve::Segment &x = a.segments.at(s);
        const ClotCurve::Segment &y = b.segments.at(s);
        if (!sameBits(x.x0, y.x0) || !sameBits(x.dx, y.dx) || x.y.size() != y.y.size())
            return false;
        for (int i = 0; i < x.y.size(); ++i) {
            if (!sameBits(x.y.at(i), y.y.at(i)))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    CurveBlob::Report report;
    const CurveBlob::Curve curve =
            CurveBlob::decode(reinterpret_cast<const char *>(data), qsizetype(size), &report);

    // Every decoded segment and value stands for bytes of the blob.
    size_t held = 8;
    check(size_t(curve.segments.capacity()) <= size / 20 + 1);
    for (const ClotCurve::Segment &segment : curve.segments) {
        check(size_t(segment.y.capacity()) <= size / 8);
        held += 20 + 8 * size_t(segment.y.size());
    }
    check(curve.segments.isEmpty() || held <= size);

    // The report: what was read, and the bytes after it.
    check(report.header == (size >= 8));
    check(report.segmentsRead == curve.segments.size());
    qint64 points = 0;
    for (const ClotCurve::Segment &segment : curve.segments)
        points += segment.y.size();
    check(report.pointsRead == points);
    check(!report.header || size_t(report.bytesLeft) + held == size);
    check(!report.complete
          || (quint32(curve.segments.size()) == report.segmentsAnnounced
              && (curve.segments.isEmpty()
                  || quint32(curve.segments.last().y.size()) == report.lastSegmentAnnounced)));

    const QByteArray again = CurveBlob::encode(curve.pointType, curve.segments);
    check(size_t(again.size()) == held);
    check(sameCurve(CurveBlob::decode(again), curve));
    // Apart from the counts, which a short blob overstates, the encoding is the blob's own
    // bytes in their places.
    if (size >= 8) {
        const auto *mine = reinterpret_cast<const uint8_t *>(again.constData());
        check(std::memcmp(mine, data, 4) == 0);
        size_t at = 8;
        for (const ClotCurve::Segment &segment : curve.segments) {
            check(std::memcmp(mine + at, data + at, 16) == 0);
            at += 20;
            const size_t values = 8 * size_t(segment.y.size());
            check(std::memcmp(mine + at, data + at, values) == 0);
            at += values;
        }
    } else {
        check(curve.pointType == 0 || size >= 4);
    }
    return 0;
}
