#ifndef CURVESTORE_H
#define CURVESTORE_H

#include "clotcurve.h"
#include "failure.h"

#include <QString>

class QIODevice;

// The clot curves of data.db in the working directory, reached through Core's settings store.
namespace CurveStore {

// Checks that data.db is there and is a database with the patient and curve tables, before
// the settings store of the process opens it, then opens the store. The store's warnings are
// about profile.db and qc.db, which labcurve does not need; they are kept off the console, and
// where the store made those files empty because they were missing, they are removed again.
bool open(Failure *failure);

// One line per stored curve, with a header line, sorted by date, sample number and item.
bool list(QIODevice *out, Failure *failure);

struct Sample
{
    QString number;
    QString date;
};

// The sample of a patient row.
bool sample(int patientId, Sample *sample, Failure *failure);

// The curve that ClotCurve::load() reads for the patient and item, also where the patient row
// is gone; a missing, empty or damaged blob is a failure that says what was found.
bool fetch(int patientId, const QString &item, ClotCurve *curve, Failure *failure);

// Replaces the stored curve of the patient and item by curve, in one transaction, and reads
// it back to make sure; the file is unchanged when anything fails.
bool store(int patientId, const QString &item, const ClotCurve &curve, Failure *failure);

// The curve a blob of the curve table holds, as ClotCurve::fromBuffer() reads it, and in damage
// what is wrong with the blob beyond that: empty when the curve is all of the blob, else a
// sentence on what the blob announces and what could be read.
ClotCurve decoded(const QByteArray &blob, QString *damage);

} // namespace CurveStore

#endif // CURVESTORE_H
