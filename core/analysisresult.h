#ifndef ANALYSISRESULT_H
#define ANALYSISRESULT_H

#include "clotcurve.h"
#include "core_global.h"
#include "labglobal.h"

#include <QtCore/qatomic.h>
#include <QtCore/qstring.h>
#include <QtCore/qvariant.h>

/// \file
/// The result of one test: AnalysisResult.

/// One measured or calculated test result: value, optical density, flag bits (lab::ResultFlag),
/// error state and the clot curve it came from. Copies share one record until one of them is
/// changed; a default-constructed result shares the library's empty record and allocates nothing.
///
/// A result is a value type: copies may be handed to other threads, but one object is not to
/// be used from two threads at once. The texts (toString(), prefix(), suffix()) read the
/// settings of Profile::instance() and are for the GUI thread.
class CORE_EXPORT AnalysisResult
{
public:
    /// Why a result has no valid value. Based on int: the application may store codes of its
    /// own beyond these.
    enum ErrorCode : int {
        NoError = 0, ///< a valid value
        InvalidValue = 1, ///< the value cannot be used
        UnknownError = 2, ///< also what a custom error text sets
        NullResult = 3, ///< no value (nullValue)
        NoStandardCurve = 4, ///< no standard curve to calculate with
        InvalidStandardCurve = 5, ///< the standard curve cannot be used
        StandardCurveSettingError = 6, ///< the settings of the standard curve are wrong
        InvalidCalculationMethod = 7, ///< no such calculation method
        MissingParameter = 8, ///< a parameter of the calculation is missing
        NotClotted = 9 ///< the sample did not clot (notClottedValue)
    };

    /// The shared record. Its count says how many results point to it; the last one to let go
    /// frees it, except for the library's empty record, whose own first count is never released.
    struct Data
    {
        QAtomicInt ref; ///< how many results point to the record
        int id; ///< see id()
        double value; ///< see value()
        double od; ///< see od()
        int flags; ///< see flags()
        int error; ///< an ErrorCode
        QString errorText; ///< the custom error text, if any
        ClotCurve curve; ///< see curve()
        int ch; ///< see ch()
    };

    /// How toString() shows a valid result; any value but WithMarks shows the number alone.
    enum Format : int {
        WithMarks = 0, ///< prefix, number, suffix
        NumberOnly = 1 ///< the number alone
    };

    static const double nullValue; ///< a value equal to it makes the result empty
    static const double notClottedValue; ///< a value equal to it means the sample did not clot
    static const double invalidOD; ///< the optical density of a result that has none

    /// An empty result: it shares the library's empty record and allocates nothing.
    AnalysisResult();
    /// A result of value, with the error state that setValue() derives from it.
    AnalysisResult(double value);
    /// A result without a value, failed with error.
    AnalysisResult(ErrorCode error);
    /// A copy that shares the record of other: a pointer copy and a change of its count,
    /// inline, so that a copy costs no call into the library.
    inline AnalysisResult(const AnalysisResult &other);
    /// Shares the record of other and lets go of its own; assigning a result to itself is safe.
    inline AnalysisResult &operator=(const AnalysisResult &other);
    /// Swaps the records of the two results.
    AnalysisResult &operator=(AnalysisResult &&other) noexcept
    {
        swap(other);
        return *this;
    }
    /// Lets go of the record; the last result to do so frees it.
    inline ~AnalysisResult();

    /// Swaps the records of the two results; nothing is copied.
    void swap(AnalysisResult &other) noexcept { qSwap(d, other.d); }

    /// The value, as value() gives it.
    operator double() const;
    /// The value for a valid or not-clotted result, otherwise an invalid variant.
    QVariant toVariant() const;

    /// The measured or calculated value; nullValue for an empty result.
    double value() const;
    /// The optical density; invalidOD when it has none.
    double od() const;
    /// The id the application gave the result; 0 by default.
    int id() const;
    /// The flag bits: lab::ResultFlag and the application's own.
    int flags() const;
    /// The channel the result was measured on; 0 by default.
    int ch() const;
    /// Why the result has no valid value; NoError when it has one.
    ErrorCode error() const;
    /// The clot curve the result came from; an empty curve by default.
    ClotCurve curve() const;
    /// True when the flags share at least one bit with flag.
    bool testFlag(lab::ResultFlag flag) const;
    /// True when lab::ManualTestFlag is set.
    bool isManualTest() const;
    /// True when the error state is NoError.
    bool isValid() const;
    /// True when the result has no value: error() is NullResult.
    bool isNull() const;
    /// True when both results share one record; contents are not compared.
    bool isCopyOf(const AnalysisResult &other) const;
    /// The display text: for a valid result the number as QString::number(value, numberFormat,
    /// precision) formats it, with its marks when format is WithMarks; for a result that did not
    /// clot or has no value the placeholder text of the settings; empty for an empty result.
    QString toString(Format format, char numberFormat, int precision) const;
    /// The marks before and after the number, from the flags and the mark settings.
    QString prefix() const;
    /// The mark after the number, from the flags and the mark settings.
    QString suffix() const;
    /// The custom error text if there is one, else the translated text of the error code
    /// (empty for NoError, NotClotted and codes of the application's own).
    QString errorText() const;

    /// Sets the value and derives the error state from it: NullResult for nullValue,
    /// NotClotted for notClottedValue, NoError otherwise. A custom error text stays.
    void setValue(double value);
    /// Sets the optical density.
    void setOD(double od);
    /// Sets the id.
    void setId(int id);
    /// Replaces all flag bits.
    void setFlags(int flags);
    /// Sets flag, or clears it when on is false; the other bits stay.
    void setFlag(lab::ResultFlag flag, bool on = true);
    /// Sets or clears lab::ManualTestFlag.
    void setManualTest(bool on);
    /// Sets the code and clears any custom error text.
    void setError(ErrorCode error);
    /// Sets a custom error text; the code becomes UnknownError.
    void setErrorText(const QString &text);
    /// Removes the custom error text; the code stays.
    void clearErrorText();
    /// Sets the clot curve; the curve's segments are shared, not copied.
    void setCurve(const ClotCurve &curve);
    /// Sets the channel.
    void setCh(int ch);

private:
    void detach();
    // Frees a record whose count reached zero, inside the library that allocated it.
    static void release(Data *data);

    Data *d;

    static Data shared_null;
};

// Copying, assigning and destroying are a pointer copy and a change of the count; they are
// inline so that a copy costs no call into the library.
inline AnalysisResult::AnalysisResult(const AnalysisResult &other)
    : d(other.d)
{
    d->ref.ref();
}

inline AnalysisResult &AnalysisResult::operator=(const AnalysisResult &other)
{
    // Take the new record before letting go of the old one, so that assigning a result
    // to itself never frees the record it holds.
    Data *old = d;
    other.d->ref.ref();
    d = other.d;
    if (!old->ref.deref())
        release(old);
    return *this;
}

inline AnalysisResult::~AnalysisResult()
{
    if (!d->ref.deref())
        release(d);
}

Q_DECLARE_SHARED(AnalysisResult)

#endif // ANALYSISRESULT_H
