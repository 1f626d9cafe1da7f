#include "analysisresult.h"
#include "curveblob_p.h"
#include "curvetable_p.h"
#include "profile.h"
#include "sqlerror_p.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QtDebug>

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

// The marks and placeholders are named settings, each read with a translated built-in default.
// A named setting looks at its default only at its first read, so translating each default
// once, at its first use here, shows the same texts as translating it at every call.
#define RESULT_TEXT_SETTING(name, source)                                                          \
    [] {                                                                                           \
        static const QString defaultValue = Profile::tr(source);                                   \
        return Profile::instance().name(defaultValue);                                             \
    }()

QString AnalysisResult::toString(Format format, char numberFormat, int precision) const
{
    if (d->error == NoError) {
        const QString number = QString::number(d->value, numberFormat, precision);
        if (format != WithMarks)
            return number;
        const QString before = prefix();
        const QString after = suffix();
        // Each form in one allocation of its exact size.
        if (after.isEmpty())
            return before.isEmpty() ? number : QString(before + QLatin1Char(' ') + number);
        if (before.isEmpty())
            return number + QLatin1Char(' ') + after;
        return before + QLatin1Char(' ') + number + QLatin1Char(' ') + after;
    }
    // A failed result whose value still says "not clotted" reads as not clotted.
    if (d->error == NotClotted || d->value == notClottedValue)
        return RESULT_TEXT_SETTING(result_not_clotted, QT_TRANSLATE_NOOP("Profile", "不凝"));
    if (d->error != NullResult)
        return RESULT_TEXT_SETTING(result_can_not_be_calculated,
                                   QT_TRANSLATE_NOOP("Profile", "---.-"));
    return QString();
}

QString AnalysisResult::prefix() const
{
    QString text;
    if (d->flags & lab::ManualInputFlag)
        text += RESULT_TEXT_SETTING(manual_input_flag, QT_TRANSLATE_NOOP("Profile", "M"));
    if (d->flags & lab::DilutionResultFlag)
        text += RESULT_TEXT_SETTING(dilution_result_flag, QT_TRANSLATE_NOOP("Profile", "!"));
    if (d->flags & lab::LowerReportLimitFlag)
        text += RESULT_TEXT_SETTING(lower_report_limit_flag, QT_TRANSLATE_NOOP("Profile", "<"));
    else if (d->flags & lab::UpperReportLimitFlag)
        text += RESULT_TEXT_SETTING(upper_report_limit_flag, QT_TRANSLATE_NOOP("Profile", ">"));
    return text;
}

QString AnalysisResult::suffix() const
{
    if (d->flags & lab::LowerMarkLimitFlag)
        return RESULT_TEXT_SETTING(lower_mark_limit_flag, QT_TRANSLATE_NOOP("Profile", "↓"));
    if (d->flags & lab::UpperMarkLimitFlag)
        return RESULT_TEXT_SETTING(upper_mark_limit_flag, QT_TRANSLATE_NOOP("Profile", "↑"));
    return QString();
}

#undef RESULT_TEXT_SETTING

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

// The clot curve's storage in the curve table of data.db. Every step goes on after a failure,
// as the callers expect no status: a failed prepare shows again in the failed execution.

namespace {

// The tag of the storage's warning lines.
const char LogTag[] = "analysisresult";

} // namespace

void ClotCurve::save(int patientId, const QString &item) const
{
    QSqlQuery query(Profile::instance().dataDatabase());
    if (isEmpty()) {
        if (!CurveTable::prepareDelete(query, patientId, item))
            warnSqlError(LogTag, 88, query.lastError());
    } else {
        const QByteArray blob = CurveBlob::encode(pointType, segmentVector);
        if (blob.isNull()) {
            qWarning("ClotCurve::save: the curve of patient %d, item %s, is too large to store",
                     patientId, qUtf8Printable(item));
            return;
        }
        if (!CurveTable::prepareInsert(query, patientId, item, blob))
            warnSqlError(LogTag, 94, query.lastError());
    }
    if (!query.exec())
        warnSqlError(LogTag, 106, query.lastError());
}

void ClotCurve::load(int patientId, const QString &item)
{
    QSqlQuery query(Profile::instance().dataDatabase());
    if (!CurveTable::prepareSelect(query, patientId, item))
        warnSqlError(LogTag, 113, query.lastError());
    if (!query.exec())
        warnSqlError(LogTag, 119, query.lastError());

    QVector<Segment> segments;
    if (query.next()) {
        const QByteArray blob = query.value(0).toByteArray();
        if (!blob.isEmpty()) {
            CurveBlob::Curve stored = CurveBlob::decode(blob);
            pointType = stored.pointType;
            segments = std::move(stored.segments);
        }
    }
    segmentVector = std::move(segments);
}

ClotCurve ClotCurve::fromBuffer(const QByteArray &buffer)
{
    CurveBlob::Curve stored = CurveBlob::decode(buffer);
    ClotCurve curve;
    curve.pointType = stored.pointType;
    curve.segmentVector = std::move(stored.segments);
    return curve;
}
