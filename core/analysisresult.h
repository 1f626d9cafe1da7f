#ifndef ANALYSISRESULT_H
#define ANALYSISRESULT_H

#include "clotcurve.h"
#include "core_global.h"
#include "labglobal.h"

#include <QtCore/qatomic.h>
#include <QtCore/qstring.h>
#include <QtCore/qvariant.h>

// One measured or calculated test result: value, optical density, flag bits (lab::ResultFlag),
// error state and the clot curve it came from. Copies share one record until one of them is
// changed; a default-constructed result shares the library's empty record and allocates nothing.
class CORE_EXPORT AnalysisResult
{
public:
    // Based on int: the application may store codes of its own beyond these.
    enum ErrorCode : int {
        NoError = 0,
        InvalidValue = 1,
        UnknownError = 2, // also what a custom error text sets
        NullResult = 3,
        NoStandardCurve = 4,
        InvalidStandardCurve = 5,
        StandardCurveSettingError = 6,
        InvalidCalculationMethod = 7,
        MissingParameter = 8,
        NotClotted = 9
    };

    // The shared record. Its count says how many results point to it; the last one to let go
    // frees it, except for the library's empty record, whose own first count is never released.
    struct Data
    {
        QAtomicInt ref;
        int id;
        double value;
        double od;
        int flags;
        int error; // an ErrorCode
        QString errorText;
        ClotCurve curve;
        int ch;
    };

    // How toString() shows a valid result; any value but WithMarks shows the number alone.
    enum Format : int {
        WithMarks = 0, // prefix, number, suffix
        NumberOnly = 1
    };

    static const double nullValue; // a value equal to it makes the result empty
    static const double notClottedValue; // a value equal to it means the sample did not clot
    static const double invalidOD;

    AnalysisResult();
    AnalysisResult(double value);
    AnalysisResult(ErrorCode error);
    inline AnalysisResult(const AnalysisResult &other);
    inline AnalysisResult &operator=(const AnalysisResult &other);
    AnalysisResult &operator=(AnalysisResult &&other) noexcept
    {
        swap(other);
        return *this;
    }
    inline ~AnalysisResult();

    void swap(AnalysisResult &other) noexcept { qSwap(d, other.d); }

    operator double() const;
    // The value for a valid or not-clotted result, otherwise an invalid variant.
    QVariant toVariant() const;

    double value() const;
    double od() const;
    int id() const;
    int flags() const;
    int ch() const;
    ErrorCode error() const;
    ClotCurve curve() const;
    // True when the flags share at least one bit with flag.
    bool testFlag(lab::ResultFlag flag) const;
    bool isManualTest() const;
    bool isValid() const;
    bool isNull() const;
    // True when both results share one record; contents are not compared.
    bool isCopyOf(const AnalysisResult &other) const;
    // The display text: for a valid result the number as QString::number(value, numberFormat,
    // precision) formats it, with its marks when format is WithMarks; for a result that did not
    // clot or has no value the placeholder text of the settings; empty for an empty result.
    QString toString(Format format, char numberFormat, int precision) const;
    // The marks before and after the number, from the flags and the mark settings.
    QString prefix() const;
    QString suffix() const;
    // The custom error text if there is one, else the translated text of the error code
    // (empty for NoError, NotClotted and codes of the application's own).
    QString errorText() const;

    // Sets the value and derives the error state from it: NullResult for nullValue,
    // NotClotted for notClottedValue, NoError otherwise. A custom error text stays.
    void setValue(double value);
    void setOD(double od);
    void setId(int id);
    void setFlags(int flags);
    void setFlag(lab::ResultFlag flag, bool on = true);
    void setManualTest(bool on);
    // Sets the code and clears any custom error text.
    void setError(ErrorCode error);
    // Sets a custom error text; the code becomes UnknownError.
    void setErrorText(const QString &text);
    void clearErrorText();
    void setCurve(const ClotCurve &curve);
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
