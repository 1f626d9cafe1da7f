#ifndef CURVECSV_H
#define CURVECSV_H

#include "clotcurve.h"

#include <QByteArray>
#include <QString>

// The CSV form of a clot curve: the header line "segment,index,x,y", then one line per point
// with its segment (counted from 0), its running index across the segments (from 0), its x
// and its y. A segment without points is one line with an empty index and y, whose x is the
// segment's start. Numbers are written in their shortest form that reads back to the same
// double ("nan", "-nan", "inf" and "-inf" for the values that are not finite, "-0" for negative
// zero); a NaN keeps its sign but not its payload.
//
// Reading takes x0 from the first x of a segment and the step from all of them: the step that
// gives back every x of the segment exactly, the one with the shortest decimal form where
// several do; failing that, xs that lie within a hundredth of a step of an even spacing give
// the mean step. A segment of one point or none gets the step 0. A segment whose xs lie further
// apart than the largest double is refused: no step of it can be represented.
namespace CurveCsv {

QByteArray write(const ClotCurve &curve);

struct Error
{
    int line = 0; // 1 for the first line of the text; 0 when no single line is at fault
    QString message;
};

// Reads the whole text before it gives anything back: on the first fault it returns false,
// leaves curve untouched and says which line is at fault.
bool read(const QByteArray &text, ClotCurve::PointType type, ClotCurve *curve, Error *error);

} // namespace CurveCsv

#endif // CURVECSV_H
