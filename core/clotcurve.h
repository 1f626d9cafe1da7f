#ifndef CLOTCURVE_H
#define CLOTCURVE_H

#include "core_global.h"

#include <QtCore/qvector.h>

class QByteArray;
class QString;

/// \file
/// The reaction curve of one measurement: ClotCurve.

/// The reaction curve of one measurement: runs of points (segments), each sampled at a
/// regular step of x from its own start, numbered by one running index across all runs.
/// Copies share the segment vector until one of them is changed.
///
/// A curve is a value type: copies may go to other threads, one object is used from one
/// thread at a time. save() and load() use the "data" connection of Profile::instance(), and
/// so the thread that made the store.
class CORE_EXPORT ClotCurve
{
public:
    /// What the y values are. Based on int: a stored curve may carry any number in this place.
    enum PointType : int {
        Raw = 0, ///< y is the raw optical signal
        OD = 1 ///< y is the optical density against the baseline signal
    };

    /// One run of points at a regular step of x.
    struct Segment
    {
        double x0; ///< x of the first point
        double dx; ///< x distance between neighbouring points
        QVector<double> y; ///< the y of each point
    };

    /// An empty raw curve.
    ClotCurve();

    /// What the y values are.
    PointType type() const;
    /// Says what the y values are; the values stay as they are.
    void setType(PointType type);

    /// The runs of points, shared with the curve.
    QVector<Segment> segments() const;
    /// Replaces the runs of points.
    void setSegments(const QVector<Segment> &segments);

    /// True when there are no segments; segments without points still count.
    bool isEmpty() const;
    /// The number of points of all segments.
    int size() const;

    /// x of point i of the running index; 0.0 when there is no such point.
    double x(int i) const;
    /// y of point i of the running index; 0.0 when there is no such point.
    double y(int i) const;

    /// Adds a segment after the last one.
    void append(const Segment &segment);
    /// Adds a segment of the points y, the first at x0, each next one dx further.
    void append(double x0, double dx, const QVector<double> &y);

    /// Removes n points from running index i on, running on into the following segments.
    /// Segments left without points are dropped.
    void remove(int i, int n);

    /// A copy of the curve as it is: the stored form needs no simplifying.
    ClotCurve simplified() const;

    /// Raw to OD converts against the mean signal of a window near x = 3.0 of the first
    /// segment; every other request gives an unchanged copy.
    ClotCurve toType(PointType type) const;
    /// The x of the first and last point that toType(OD) averages for the baseline of a raw
    /// curve, so that a picture can show them; false, with \a from and \a to left alone, for a
    /// curve of another type or when the conversion finds no such point.
    bool baselineWindow(double *from, double *to) const;

    /// Stores the curve for the patient and test item in the curve table of data.db, or,
    /// for an empty curve, deletes the stored one. Nothing is returned: a failed statement and
    /// a curve too large for its blob are logged on Qt's warning channel.
    void save(int patientId, const QString &item) const;
    /// Replaces the segments by the stored ones and takes their point type; without a stored
    /// curve (or when the statement fails, which is logged on Qt's warning channel) the
    /// segments are cleared and the type is kept.
    void load(int patientId, const QString &item);
    /// The curve a blob of the curve table holds; a damaged blob gives what it holds.
    static ClotCurve fromBuffer(const QByteArray &buffer);

private:
    const Segment *segmentOf(int &i) const;

    int pointType;
    QVector<Segment> segmentVector;
};

Q_DECLARE_TYPEINFO(ClotCurve::Segment, Q_MOVABLE_TYPE);

#endif // CLOTCURVE_H
