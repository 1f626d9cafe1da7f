#ifndef CURVEPLOT_H
#define CURVEPLOT_H

#include "clotcurve.h"
#include "failure.h"

#include <QRectF>
#include <QSize>
#include <QString>

class QIODevice;
class QPainter;

// The picture of a clot curve: time on x, signal or OD on y, ticks at round numbers, each
// segment as a line of its own colour, a title, and, where given, the x range that the OD
// conversion averaged for its baseline.
class CurvePlot
{
public:
    enum Format { Png, Svg, Pdf };

    CurvePlot(const ClotCurve &curve, const QString &title, const QString &subtitle);

    void setBaselineWindow(double from, double to);

    // Paints into area; unit is the pixel size of the body text, which the rest scales with.
    // Runs of points closer together than column (in device units) are drawn as their least
    // and greatest y, which looks the same and keeps large curves quick.
    void paint(QPainter *painter, const QRectF &area, qreal unit, qreal column) const;

    // Writes the picture to device. size is the image size of PNG and SVG; PDF draws on an A4
    // landscape page. Where it fails, the device's error tells whether writing did.
    bool write(QIODevice *device, Format format, const QSize &size, Failure *failure) const;

    // The format that a file name's extension asks for.
    static bool formatOf(const QString &fileName, Format *format);

private:
    ClotCurve curve;
    QString title;
    QString subtitle;
    bool hasWindow = false;
    double windowFrom = 0.0;
    double windowTo = 0.0;
};

#endif // CURVEPLOT_H
