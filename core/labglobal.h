#ifndef LABGLOBAL_H
#define LABGLOBAL_H

#include "core_global.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVariant>

/// \file
/// Application helpers: message boxes, cursor and flag helpers, numeric and text helpers,
/// sample numbering.

/// An exported class without members or behaviour; applications link against it
/// to make sure the library is loaded.
class CORE_EXPORT Core
{
public:
    /// Does nothing.
    Core();
    /// Does nothing.
    ~Core();
    /// Does nothing.
    Core &operator=(const Core &other);
};

/// \name Message boxes
/// Each finds its own parent (the active modal widget, else the active window), takes the
/// application name as its title, shows the arrow cursor while it is up and returns the
/// button that closed it. Without a QApplication the text goes to Qt's warning channel and the
/// result is NoButton. Call them from the GUI thread.
/// @{

/// An information box.
CORE_EXPORT QMessageBox::StandardButton
information(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
/// A question box, Yes and No by default.
CORE_EXPORT QMessageBox::StandardButton
question(const QString &text,
         QMessageBox::StandardButtons buttons = QMessageBox::StandardButtons(QMessageBox::Yes
                                                                             | QMessageBox::No),
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
/// A warning box.
CORE_EXPORT QMessageBox::StandardButton
warning(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
/// A box for a critical error.
CORE_EXPORT QMessageBox::StandardButton
critical(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
         QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
/// @}

/// Pushes an override cursor of the given shape for its lifetime; nested ones stack.
/// Does nothing in a process without a QApplication. GUI thread only.
class CORE_EXPORT WaitCursor
{
public:
    /// Pushes an override cursor of shape.
    explicit WaitCursor(Qt::CursorShape shape = Qt::WaitCursor);
    WaitCursor(const WaitCursor &) = delete;
    /// Pops the cursor it pushed.
    ~WaitCursor();
    /// Does nothing: each cursor keeps the override it pushed.
    WaitCursor &operator=(const WaitCursor &other);
};

/// Sets a flag for its lifetime and puts the flag's earlier value back when it goes.
/// The flag must outlive the locker.
class CORE_EXPORT BoolLocker
{
public:
    /// Sets flag to value and keeps its earlier value.
    BoolLocker(bool &flag, bool value);
    /// Puts the earlier value back.
    ~BoolLocker();

private:
    Q_DISABLE_COPY(BoolLocker)

    bool *m_flag;
    bool m_saved;
};

/// Blocks the calling thread for ms milliseconds without processing events. 0 gives up the rest
/// of the time slice; a negative count returns at once.
CORE_EXPORT void sleep(int ms);
namespace lab {

/// The flag bits of an analysis result that the library gives a meaning to; the application
/// may use the other bits freely.
enum ResultFlag : int {
    DilutionResultFlag = 0x0002, ///< the sample was diluted
    LowerReportLimitFlag = 0x0004, ///< below the lower report limit
    UpperReportLimitFlag = 0x0008, ///< above the upper report limit
    LowerMarkLimitFlag = 0x0010, ///< below the lower mark limit
    UpperMarkLimitFlag = 0x0020, ///< above the upper mark limit
    ManualTestFlag = 0x1000, ///< a test run by hand
    ManualInputFlag = 0x8000 ///< a value typed in by hand
};

} // namespace lab

// Numeric and text helpers.

/// The value of the first ratio in text, such as "1/10" or "3:4" (a number, optional blanks,
/// ':' or '/', optional blanks, a number); 0.0 when there is none. A zero denominator gives
/// an infinity or NaN and still counts as success. *ok, when given, receives whether a ratio
/// was found.
CORE_EXPORT double fraction(const QString &text, bool *ok = nullptr);

/// The value of a script expression, evaluated in an engine of its own; nothing survives into
/// the next call. Integral numbers within int come as int, others as double; undefined and
/// null as an invalid variant; arrays and objects as QVariantList and QVariantMap. A script
/// that fails yields its error as a QVariantMap ("name", "message", "lineNumber", "fileName"),
/// and one that throws a value yields that value. QtScript (Qt 5) and QJSEngine (Qt 6) give
/// the same variants.
CORE_EXPORT QVariant eval(const QString &script);

/// value rounded as QString::number(value, format, precision) writes it ('f', 'e' or 'g').
/// No defaults, so that a one-argument call still means the C library's round.
CORE_EXPORT double round(double value, int precision, char format);

/// The dilution ratios offered to the user, from "1/1" to "4/5"; each is read by fraction().
CORE_EXPORT QStringList dilutionList();

// Sample numbering.

class QDate;
class QSqlRecord;

namespace lab {

/// Kinds of sample: a routine patient sample, an urgent (statim) one, a quality-control one;
/// statim and quality-control samples carry a configurable prefix.
enum SampleType { PatientSample = 0, StatimSample = 1, QcSample = 2 };

} // namespace lab

/// The prefix configured for the kind of sample ("S" and "QC" by default); empty for others.
CORE_EXPORT QString samplePrefix(lab::SampleType type);

/// One more than the largest sample number stored for day in the patient table of data.db,
/// counting each number by its leading digits; 1 for a day without patients or when the
/// statement fails (which is logged on Qt's warning channel), the largest int when a number
/// goes beyond it. Only proposes: nothing is reserved. Uses the "data" connection of
/// Profile::instance(), and so its thread.
CORE_EXPORT int nextSampleNo(const QDate &day);

/// Sets the field of record called name to value and marks it for generated statements;
/// a name the record lacks leaves it unchanged.
CORE_EXPORT void setGeneratedValue(QSqlRecord &record, const QString &name, const QVariant &value);

#endif // LABGLOBAL_H
