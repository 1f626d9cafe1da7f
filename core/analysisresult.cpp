#include "analysisresult.h"

#include <QCoreApplication>

const double AnalysisResult::nullValue = 0.0;
const double AnalysisResult::notClottedValue = 999.9;
const double AnalysisResult::invalidOD = 0.0;

// Built when the library is loaded. Its initial count of 1 is never released, so every
// default-constructed result sees a shared record and copies it before a change: this record
// is never written afterwards.
AnalysisResult::Data AnalysisResult::shared_null = {
    1, // ref
    0, // id
    nullValue, // value
    invalidOD, // od
    0, // flags
    NullResult, // error
    QString(), // errorText
    ClotCurve(), // curve
    0, // ch
};

AnalysisResult::AnalysisResult()
    : d(&shared_null)
{
    d->ref.ref();
}

AnalysisResult::AnalysisResult(double value)
    : d(new Data(shared_null))
{
    d->ref.storeRelaxed(1);
    setValue(value);
}

AnalysisResult::AnalysisResult(ErrorCode error)
    : d(new Data(shared_null))
{
    d->ref.storeRelaxed(1);
    d->value = 0.0;
    d->error = error;
}

void AnalysisResult::release(Data *data)
{
    delete data;
}

void AnalysisResult::detach()
{
    if (d->ref.loadRelaxed() == 1)
        return;
    // The string and the curve are shared by their own counts; only the record is copied.
    Data *copy = new Data(*d);
    copy->ref.storeRelaxed(1);
    // The other owners may have let go since the count was read.
    if (!d->ref.deref())
        release(d);
    d = copy;
}

AnalysisResult::operator double() const
{
    return d->value;
}

QVariant AnalysisResult::toVariant() const
{
    if (d->error == NoError || d->error == NotClotted)
        return QVariant(d->value);
    return QVariant();
}

double AnalysisResult::value() const
{
    return d->value;
}

double AnalysisResult::od() const
{
    return d->od;
}

int AnalysisResult::id() const
{
    return d->id;
}

int AnalysisResult::flags() const
{
    return d->flags;
}

int AnalysisResult::ch() const
{
    return d->ch;
}

AnalysisResult::ErrorCode AnalysisResult::error() const
{
    return ErrorCode(d->error);
}

ClotCurve AnalysisResult::curve() const
{
    return d->curve;
}

bool AnalysisResult::testFlag(lab::ResultFlag flag) const
{
    return (d->flags & flag) != 0;
}

bool AnalysisResult::isManualTest() const
{
    return testFlag(lab::ManualTestFlag);
}

bool AnalysisResult::isValid() const
{
    return d->error == NoError;
}

bool AnalysisResult::isNull() const
{
    return d->error == NullResult;
}

bool AnalysisResult::isCopyOf(const AnalysisResult &other) const
{
    return d == other.d;
}

QString AnalysisResult::errorText() const
{
    // Indexed by the error code; translated in the general context.
    static const char *const texts[] = {
        nullptr,
        QT_TRANSLATE_NOOP("QObject", "无效的值"),
        QT_TRANSLATE_NOOP("QObject", "未知错误"),
        QT_TRANSLATE_NOOP("QObject", "结果为空"),
        QT_TRANSLATE_NOOP("QObject", "无标准曲线"),
        QT_TRANSLATE_NOOP("QObject", "标准曲线无效"),
        QT_TRANSLATE_NOOP("QObject", "标准曲线设置错误"),
        QT_TRANSLATE_NOOP("QObject", "无效的计算方法"),
        QT_TRANSLATE_NOOP("QObject", "计算所需的参数不存在"),
    };

    if (!d->errorText.isEmpty())
        return d->errorText;
    if (d->error >= InvalidValue && d->error <= MissingParameter)
        return QCoreApplication::translate("QObject", texts[d->error]);
    return QString();
}

void AnalysisResult::setValue(double value)
{
    detach();
    d->value = value;
    // Exact comparison on purpose: only the very values mark an empty or unclotted result
    // (-0.0 compares equal to 0.0).
    if (value == nullValue)
        d->error = NullResult;
    else if (value == notClottedValue)
        d->error = NotClotted;
    else
        d->error = NoError;
}

void AnalysisResult::setOD(double od)
{
    detach();
    d->od = od;
}

void AnalysisResult::setId(int id)
{
    detach();
    d->id = id;
}

void AnalysisResult::setFlags(int flags)
{
    detach();
    d->flags = flags;
}

void AnalysisResult::setFlag(lab::ResultFlag flag, bool on)
{
    detach();
    if (on)
        d->flags |= flag;
    else
        d->flags &= ~int(flag);
}

void AnalysisResult::setManualTest(bool on)
{
    setFlag(lab::ManualTestFlag, on);
}

void AnalysisResult::setError(ErrorCode error)
{
    detach();
    d->error = error;
    d->errorText.clear();
}

void AnalysisResult::setErrorText(const QString &text)
{
    detach();
    d->errorText = text;
    d->error = UnknownError;
}

void AnalysisResult::clearErrorText()
{
    detach();
    d->errorText.clear();
}

void AnalysisResult::setCurve(const ClotCurve &curve)
{
    detach();
    d->curve = curve;
}

void AnalysisResult::setCh(int ch)
{
    detach();
    d->ch = ch;
}
