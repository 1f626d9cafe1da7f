/*
 * Tests AnalysisResult as a value whose code follows its number: 0.0 and -0.0 give a null result,
 * exactly 999.9 a not-clotted one, and any other value a valid one, while a code given to the
 * constructor or to setError is kept as given. It also checks error texts, flag bits, and how
 * copies share one record. Each writer detaches a shared copy, every default result shares one
 * empty record, and copies may be dropped from several threads at once. Data-driven slots feed
 * rows through QFETCH, and cleanup() fails any row that printed a message it did not announce.
 */
#include "analysisresult.h"
#include "messages.h"

#include <QtTest>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

using Writer = std::function<void(AnalysisResult &)>;
// Writer and ErrorCode become metatypes so that data rows can carry them. A Writer changes a
// result in place, so one table of writers can be run against several starting results.
Q_DECLARE_METATYPE(Writer)
Q_DECLARE_METATYPE(AnalysisResult::ErrorCode)

namespace {

// Every observable field of a result in one comparable text.
QString describe(const AnalysisResult &r)
{
    // Prints the curve by its type, number of segments and number of points, not by its values.
    // value and od use 17 significant digits, enough to tell neighbouring doubles apart, and flags
    // are printed in hexadecimal.
    const ClotCurve curve = r.curve();
    return QStringLiteral("id=%1 value=%2 od=%3 flags=%4 error=%5 ch=%6 curve=%7/%8/%9")
            .arg(r.id())
            .arg(r.value(), 0, 'g', 17)
            .arg(r.od(), 0, 'g', 17)
            .arg(r.flags(), 0, 16)
            .arg(int(r.error()))
            .arg(r.ch())
            .arg(int(curve.type()))
            .arg(curve.segments().size())
            .arg(curve.size());
}

// Reads the double's object representation through memcpy, so unlike ==, 0.0 and -0.0 differ here,
// as does any neighbouring double.
quint64 bitsOf(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// error=3 is NullResult's number: defaultResult() checks both against a default result, and the
// stateMachine rows expect 3 after setValue(0.0).
const QString defaultDescription =
        QStringLiteral("id=0 value=0 od=0 flags=0 error=3 ch=0 curve=0/0/0");

// One segment from x 0.0 at a step of 0.1 with values 1.0, 2.0 and 3.0; curveIsShared() relies on
// its size of 3 and on y(0) being 1.0.
ClotCurve someCurve()
{
    ClotCurve curve;
    curve.append(0.0, 0.1, { 1.0, 2.0, 3.0 });
    return curve;
}

// Every field differs from the default result's, so a writer that wrote through a shared record
// would show up in describe(). Several tests later check the value 12.3 and the 3-point curve
// after other copies let go.
AnalysisResult filledResult()
{
    AnalysisResult r(12.3);
    r.setId(7);
    r.setOD(0.25);
    r.setFlags(lab::ManualInputFlag | lab::LowerMarkLimitFlag);
    r.setCh(2);
    r.setCurve(someCurve());
    return r;
}

} // namespace

class tst_AnalysisResult : public QObject
{
    Q_OBJECT

private slots:
    // Installed once before the first test so that every later message is checked; cleanup() runs
    // after each test function and, in data-driven ones, after each row.
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void constants();
    void defaultResult();
    void value_data();
    void value();
    void errorCodeConstructor_data();
    void errorCodeConstructor();
    void stateMachine_data();
    void stateMachine();
    void errorText_data();
    void errorText();
    void flags_data();
    void flags();
    void manualTest();
    void plainWriters();
    void curveIsShared();
    void copyOnWrite_data();
    void copyOnWrite();
    void assignment();
    void selfAssignment();
    void moveAssignment();
    void copiesDestroyedInThreads();
};

// The constants bit for bit: a comparison of doubles would pass for a neighbouring value.
void tst_AnalysisResult::constants()
{
    QCOMPARE(bitsOf(AnalysisResult::nullValue), Q_UINT64_C(0x0000000000000000));
    QCOMPARE(bitsOf(AnalysisResult::notClottedValue), Q_UINT64_C(0x408F3F3333333333));
    QCOMPARE(bitsOf(AnalysisResult::invalidOD), Q_UINT64_C(0x0000000000000000));
}

void tst_AnalysisResult::defaultResult()
{
    // A null result carries no value: toVariant() is an invalid QVariant, while the double
    // conversion still gives 0.0.
    const AnalysisResult r;
    QVERIFY(r.isNull());
    QVERIFY(!r.isValid());
    QCOMPARE(r.error(), AnalysisResult::NullResult);
    // The library's own text for NullResult, the same one the null-result row of errorText_data()
    // expects.
    QCOMPARE(r.errorText(), QStringLiteral("结果为空"));
    QCOMPARE(describe(r), defaultDescription);
    QVERIFY(r.curve().isEmpty());
    QVERIFY(!r.toVariant().isValid());
    QCOMPARE(double(r), 0.0);

    // Every default-constructed result shares the library's one empty record.
    const AnalysisResult other;
    QVERIFY(r.isCopyOf(other));
    QVERIFY(other.isCopyOf(r));
}

// The value decides the state, with exact comparison of doubles.
void tst_AnalysisResult::value_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<AnalysisResult::ErrorCode>("error");

    QTest::newRow("zero") << 0.0 << AnalysisResult::NullResult;
    // -0.0 == 0.0 holds under IEEE comparison, so both zeros give NullResult.
    QTest::newRow("minus-zero") << -0.0 << AnalysisResult::NullResult;
    QTest::newRow("not-clotted") << 999.9 << AnalysisResult::NotClotted;
    QTest::newRow("valid") << 12.3 << AnalysisResult::NoError;
    QTest::newRow("negative") << -5.0 << AnalysisResult::NoError;
    QTest::newRow("smallest-positive")
            << std::numeric_limits<double>::denorm_min() << AnalysisResult::NoError;
    // The nearest doubles above and below 999.9 are valid, so no tolerance widens the not-clotted
    // value.
    QTest::newRow("just-above-not-clotted")
            << std::nextafter(999.9, 1000.0) << AnalysisResult::NoError;
    QTest::newRow("just-below-not-clotted")
            << std::nextafter(999.9, 0.0) << AnalysisResult::NoError;
    // NaN compares unequal to both 0.0 and 999.9, so it counts as a valid value.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << AnalysisResult::NoError;
}

void tst_AnalysisResult::value()
{
    QFETCH(double, value);
    QFETCH(AnalysisResult::ErrorCode, error);

    // NotClotted still carries its number, so toVariant() gives it as a double; in these rows only
    // NullResult gives an invalid QVariant.
    const bool hasValue = error == AnalysisResult::NoError || error == AnalysisResult::NotClotted;

    const AnalysisResult constructed(value);
    QCOMPARE(constructed.error(), error);
    QCOMPARE(constructed.isValid(), error == AnalysisResult::NoError);
    QCOMPARE(constructed.isNull(), error == AnalysisResult::NullResult);
    QCOMPARE(constructed.value(), value);
    QCOMPARE(double(constructed), value);
    QCOMPARE(constructed.toVariant().isValid(), hasValue);
    if (hasValue) {
        QCOMPARE(constructed.toVariant().userType(), int(QMetaType::Double));
        QCOMPARE(constructed.toVariant().toDouble(), value);
    }
    // A constructed result gets a record of its own, even for 0.0, which makes it null.
    QVERIFY(!constructed.isCopyOf(AnalysisResult()));

    // setValue reaches the same state from any other one.
    AnalysisResult set(AnalysisResult::MissingParameter);
    set.setValue(value);
    QCOMPARE(set.error(), error);
    QCOMPARE(set.value(), value);
}

void tst_AnalysisResult::errorCodeConstructor_data()
{
    QTest::addColumn<AnalysisResult::ErrorCode>("error");

    QTest::newRow("no-error") << AnalysisResult::NoError;
    QTest::newRow("invalid-value") << AnalysisResult::InvalidValue;
    QTest::newRow("unknown-error") << AnalysisResult::UnknownError;
    QTest::newRow("null-result") << AnalysisResult::NullResult;
    QTest::newRow("no-standard-curve") << AnalysisResult::NoStandardCurve;
    QTest::newRow("invalid-standard-curve") << AnalysisResult::InvalidStandardCurve;
    QTest::newRow("standard-curve-setting-error") << AnalysisResult::StandardCurveSettingError;
    QTest::newRow("invalid-calculation-method") << AnalysisResult::InvalidCalculationMethod;
    QTest::newRow("missing-parameter") << AnalysisResult::MissingParameter;
    QTest::newRow("not-clotted") << AnalysisResult::NotClotted;
}

// The code is taken as given, never derived from the value: a valid result of 0.0 exists.
void tst_AnalysisResult::errorCodeConstructor()
{
    QFETCH(AnalysisResult::ErrorCode, error);

    const AnalysisResult r(error);
    QCOMPARE(r.error(), error);
    QCOMPARE(r.value(), 0.0);
    QCOMPARE(r.isValid(), error == AnalysisResult::NoError);
    QCOMPARE(r.isNull(), error == AnalysisResult::NullResult);
    const bool hasValue = error == AnalysisResult::NoError || error == AnalysisResult::NotClotted;
    // NoError with a value of 0.0 is valid and gives QVariant(0.0); 0.0 means null only when the
    // code is derived from the value.
    QCOMPARE(r.toVariant(), hasValue ? QVariant(0.0) : QVariant());
    QCOMPARE(r.flags(), 0);
    QCOMPARE(r.id(), 0);
    // Even a NullResult built from its code holds its own record, not the shared default one.
    QVERIFY(!r.isCopyOf(AnalysisResult()));
}

// A sequence of writers and the code after each step.
void tst_AnalysisResult::stateMachine_data()
{
    // The steps run in order on one default result. errors holds the code expected after each step
    // as ints: 0 is NoError, 1 InvalidValue, 2 the code setErrorText sets, 3 NullResult and 9
    // NotClotted. text is the final errorText().
    QTest::addColumn<QVector<Writer>>("steps");
    QTest::addColumn<QVector<int>>("errors");
    QTest::addColumn<QString>("text");

    const Writer customText = [](AnalysisResult &r) { r.setErrorText(QStringLiteral("lamp")); };
    const Writer emptyText = [](AnalysisResult &r) { r.setErrorText(QString()); };
    const Writer invalid = [](AnalysisResult &r) { r.setError(AnalysisResult::InvalidValue); };
    const Writer valid = [](AnalysisResult &r) { r.setValue(5.0); };
    const Writer empty = [](AnalysisResult &r) { r.setValue(0.0); };
    const Writer unclotted = [](AnalysisResult &r) { r.setValue(999.9); };
    const Writer clearText = [](AnalysisResult &r) { r.clearErrorText(); };
    const Writer od = [](AnalysisResult &r) { r.setOD(0.0); };

    // setErrorText moves the code to 2, whose text equals UnknownError's in errorText_data(). The
    // later setError drops the custom text, so the InvalidValue text shows.
    QTest::newRow("custom-text-then-error") << QVector<Writer> { customText, invalid }
                                            << QVector<int> { 2, 1 } << QStringLiteral("无效的值");
    // An empty custom text still sets code 2, and being empty it gives way to that code's own
    // text.
    QTest::newRow("empty-custom-text")
            << QVector<Writer> { emptyText } << QVector<int> { 2 } << QStringLiteral("未知错误");
    // setValue moves the code to NoError but keeps the custom text, which errorText() returns
    // although NoError has no text of its own.
    QTest::newRow("custom-text-then-value") << QVector<Writer> { customText, valid }
                                            << QVector<int> { 2, 0 } << QStringLiteral("lamp");
    // clearErrorText() removes only the text: the code stays 2 and its own text comes back.
    QTest::newRow("clear-text-keeps-code") << QVector<Writer> { customText, clearText }
                                           << QVector<int> { 2, 2 } << QStringLiteral("未知错误");
    // 5.0 gives 0, 0.0 gives 3, 999.9 gives 9 and 5.0 gives 0 again: each setValue derives the
    // code from the new value alone, whatever the previous state.
    QTest::newRow("valid-empty-unclotted-valid")
            << QVector<Writer> { valid, empty, unclotted, valid } << QVector<int> { 0, 3, 9, 0 }
            << QString();
    QTest::newRow("error-then-value")
            << QVector<Writer> { invalid, valid } << QVector<int> { 1, 0 } << QString();
    // setOD(0.0) leaves the code alone, so an OD of zero does not make a result null.
    QTest::newRow("od-keeps-state")
            << QVector<Writer> { valid, od } << QVector<int> { 0, 0 } << QString();
    // Custom text turns not-clotted into code 2; setting 999.9 again restores 9 while the text
    // stays.
    QTest::newRow("custom-text-on-not-clotted")
            << QVector<Writer> { unclotted, customText, unclotted } << QVector<int> { 9, 2, 9 }
            << QStringLiteral("lamp");
}

void tst_AnalysisResult::stateMachine()
{
    QFETCH(QVector<Writer>, steps);
    QFETCH(QVector<int>, errors);
    QFETCH(QString, text);

    // r starts on the shared default record, so the check after the loop also catches a writer
    // that changed that record instead of detaching.
    AnalysisResult r;
    for (int i = 0; i < steps.size(); ++i) {
        steps.at(i)(r);
        QCOMPARE(int(r.error()), errors.at(i));
    }
    QCOMPARE(r.errorText(), text);
    QCOMPARE(describe(AnalysisResult()), defaultDescription);
}

void tst_AnalysisResult::errorText_data()
{
    QTest::addColumn<AnalysisResult::ErrorCode>("error");
    QTest::addColumn<QString>("text");

    // NoError and NotClotted have no text, and neither do codes outside the listed ones, such as
    // 42 or -1.
    QTest::newRow("no-error") << AnalysisResult::NoError << QString();
    QTest::newRow("invalid-value") << AnalysisResult::InvalidValue << QStringLiteral("无效的值");
    QTest::newRow("unknown-error") << AnalysisResult::UnknownError << QStringLiteral("未知错误");
    QTest::newRow("null-result") << AnalysisResult::NullResult << QStringLiteral("结果为空");
    QTest::newRow("no-standard-curve")
            << AnalysisResult::NoStandardCurve << QStringLiteral("无标准曲线");
    QTest::newRow("invalid-standard-curve")
            << AnalysisResult::InvalidStandardCurve << QStringLiteral("标准曲线无效");
    QTest::newRow("standard-curve-setting-error")
            << AnalysisResult::StandardCurveSettingError << QStringLiteral("标准曲线设置错误");
    QTest::newRow("invalid-calculation-method")
            << AnalysisResult::InvalidCalculationMethod << QStringLiteral("无效的计算方法");
    QTest::newRow("missing-parameter")
            << AnalysisResult::MissingParameter << QStringLiteral("计算所需的参数不存在");
    QTest::newRow("not-clotted") << AnalysisResult::NotClotted << QString();
    QTest::newRow("code-of-the-application") << AnalysisResult::ErrorCode(42) << QString();
    QTest::newRow("negative-code") << AnalysisResult::ErrorCode(-1) << QString();
}

void tst_AnalysisResult::errorText()
{
    QFETCH(AnalysisResult::ErrorCode, error);
    QFETCH(QString, text);

    // Checked both for a result built from the code and for one that held a value before setError.
    QCOMPARE(AnalysisResult(error).errorText(), text);
    AnalysisResult set(3.0);
    set.setError(error);
    QCOMPARE(set.errorText(), text);

    // setError drops a custom text; otherwise the custom text wins whatever the code.
    set.setErrorText(QStringLiteral("cuvette missing"));
    set.setError(error);
    QCOMPARE(set.errorText(), text);
    AnalysisResult custom(error);
    custom.setErrorText(QStringLiteral("cuvette missing"));
    custom.setValue(4.0);
    QCOMPARE(custom.errorText(), QStringLiteral("cuvette missing"));
}

void tst_AnalysisResult::flags_data()
{
    QTest::addColumn<int>("initial");
    QTest::addColumn<int>("flag");
    QTest::addColumn<bool>("on");
    QTest::addColumn<int>("flags");

    // The rows pin the flags' bits: 0x8001 plus DilutionResultFlag gives 0x8003, so that flag is
    // 0x2, and clearing LowerMarkLimitFlag from 0x3c leaves 0x2c, so it is 0x10.
    // LowerReportLimitFlag is 0x4 and ManualInputFlag is 0x8000.
    QTest::newRow("set-lower-report-limit") << 0 << int(lab::LowerReportLimitFlag) << true << 0x4;
    QTest::newRow("set-keeps-others") << 0x8001 << int(lab::DilutionResultFlag) << true << 0x8003;
    QTest::newRow("set-again") << 0x4 << int(lab::LowerReportLimitFlag) << true << 0x4;
    QTest::newRow("clear") << 0x3c << int(lab::LowerMarkLimitFlag) << false << 0x2c;
    // Clearing a flag that is not set leaves the other bits, here 0x8, as they were.
    QTest::newRow("clear-unset") << 0x8 << int(lab::UpperMarkLimitFlag) << false << 0x8;
    // A mask of several bits sets or clears all of them: 0x1 with 0x30 set gives 0x31, and 0xff
    // with 0x0c cleared gives 0xf3.
    QTest::newRow("set-several-bits") << 0x1 << 0x30 << true << 0x31;
    QTest::newRow("clear-several-bits") << 0xff << 0x0c << false << 0xf3;
    // Bits outside the named flags, the sign bit among them, survive both setFlags and setFlag.
    QTest::newRow("unknown-bits-kept")
            << int(0x80000040) << int(lab::ManualInputFlag) << true << int(0x80008040);
}

void tst_AnalysisResult::flags()
{
    QFETCH(int, initial);
    QFETCH(int, flag);
    QFETCH(bool, on);
    QFETCH(int, flags);

    AnalysisResult r(1.0);
    r.setFlags(initial);
    QCOMPARE(r.flags(), initial);
    r.setFlag(lab::ResultFlag(flag), on);
    QCOMPARE(r.flags(), flags);
    QCOMPARE(r.testFlag(lab::ResultFlag(flag)), on);

    // testFlag asks whether any one of the given bits is set.
    for (int shift = 0; shift < 31; ++shift) {
        // Each probe pairs one bit with bit 30, which no row's result has set. testFlag must still
        // report the single bit, which a test for all bits would not. At shift 30 the probe is bit
        // 30 alone and gives false.
        const int bits = (1 << shift) | 0x40000000;
        QCOMPARE(r.testFlag(lab::ResultFlag(bits)), (flags & bits) != 0);
    }
    // A zero mask has no bit to find, so it gives false although every row's flags are non-zero.
    QVERIFY(!r.testFlag(lab::ResultFlag(0)));
    // Flag changes leave the code that the value 1.0 gave.
    QCOMPARE(r.error(), AnalysisResult::NoError);
}

void tst_AnalysisResult::manualTest()
{
    AnalysisResult r(3.0);
    QVERIFY(!r.isManualTest());
    r.setManualTest(true);
    QVERIFY(r.isManualTest());
    // The manual-test mark is bit 0x1000 of the same flags, apart from ManualInputFlag, which
    // stays clear.
    QCOMPARE(r.flags(), 0x1000);
    QVERIFY(!r.testFlag(lab::ManualInputFlag));

    r.setFlag(lab::ManualInputFlag);
    // Clearing the manual-test mark leaves ManualInputFlag, bit 0x8000, untouched.
    r.setManualTest(false);
    QVERIFY(!r.isManualTest());
    QCOMPARE(r.flags(), 0x8000);

    // isManualTest() reads the flags, so bit 0x1000 set through setFlags marks the result as well.
    r.setFlags(0x1000);
    QVERIFY(r.isManualTest());
}

void tst_AnalysisResult::plainWriters()
{
    // On an error result these writers store their field and leave the code and value as they
    // were; a negative OD is stored as given.
    AnalysisResult r(AnalysisResult::InvalidValue);
    r.setId(42);
    r.setOD(-0.5);
    r.setCh(3);
    QCOMPARE(r.id(), 42);
    QCOMPARE(r.od(), -0.5);
    QCOMPARE(r.ch(), 3);
    QCOMPARE(r.error(), AnalysisResult::InvalidValue);
    QCOMPARE(r.value(), 0.0);
}

void tst_AnalysisResult::curveIsShared()
{
    ClotCurve curve = someCurve();
    AnalysisResult r(1.0);
    r.setCurve(curve);
    // Removing a point from the caller's curve after setCurve() does not reach the curve the
    // result holds.
    curve.remove(0, 1);

    const ClotCurve stored = r.curve();
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored.y(0), 1.0);
}

void tst_AnalysisResult::copyOnWrite_data()
{
    // Each writer changes one field. Some of them, clearing an unset flag, clearing an absent text
    // or setting an empty curve, change nothing visible on the default result, yet the copy must
    // still stop sharing its record.
    QTest::addColumn<Writer>("writer");

    QTest::newRow("set-value") << Writer([](AnalysisResult &r) { r.setValue(77.0); });
    QTest::newRow("set-od") << Writer([](AnalysisResult &r) { r.setOD(1.5); });
    QTest::newRow("set-id") << Writer([](AnalysisResult &r) { r.setId(99); });
    QTest::newRow("set-flags") << Writer([](AnalysisResult &r) { r.setFlags(0x7); });
    QTest::newRow("set-flag") << Writer(
            [](AnalysisResult &r) { r.setFlag(lab::DilutionResultFlag); });
    QTest::newRow("clear-flag") << Writer(
            [](AnalysisResult &r) { r.setFlag(lab::LowerMarkLimitFlag, false); });
    QTest::newRow("set-manual-test") << Writer([](AnalysisResult &r) { r.setManualTest(true); });
    QTest::newRow("set-error") << Writer(
            [](AnalysisResult &r) { r.setError(AnalysisResult::NoStandardCurve); });
    QTest::newRow("set-error-text")
            << Writer([](AnalysisResult &r) { r.setErrorText(QStringLiteral("x")); });
    QTest::newRow("clear-error-text") << Writer([](AnalysisResult &r) { r.clearErrorText(); });
    QTest::newRow("set-curve") << Writer([](AnalysisResult &r) { r.setCurve(ClotCurve()); });
    QTest::newRow("set-ch") << Writer([](AnalysisResult &r) { r.setCh(5); });
}

void tst_AnalysisResult::copyOnWrite()
{
    QFETCH(Writer, writer);

    // There are two starting points: the shared default record, which a writer that wrote through
    // would change for every default result, and a filled one with every field set.
    const AnalysisResult defaultResult;
    const AnalysisResult filled = filledResult();
    const QString filledDescription = describe(filled);

    for (const AnalysisResult &original : { defaultResult, filled }) {
        const QString before = describe(original);
        AnalysisResult copy = original;
        // copy shares original's record until the writer runs; afterwards it holds its own, and
        // original's description is unchanged.
        QVERIFY(copy.isCopyOf(original));
        writer(copy);
        QVERIFY(!copy.isCopyOf(original));
        QCOMPARE(describe(original), before);

        // The copy now owns its record alone: a further change stays in it.
        const AnalysisResult second = copy;
        writer(copy);
        QVERIFY(!second.isCopyOf(copy));
    }

    // After both rounds the originals are as they began, and a new default result still shares the
    // record that defaultResult holds, so no writer altered it.
    QCOMPARE(describe(defaultResult), defaultDescription);
    QCOMPARE(describe(filled), filledDescription);
    const AnalysisResult fresh;
    QCOMPARE(describe(fresh), defaultDescription);
    QVERIFY(fresh.isCopyOf(defaultResult));
}

void tst_AnalysisResult::assignment()
{
    AnalysisResult a = filledResult();
    AnalysisResult b;
    b = a;
    QVERIFY(b.isCopyOf(a));

    // b keeps the record alive after a lets go of it.
    a = AnalysisResult(AnalysisResult::InvalidValue);
    QVERIFY(!b.isCopyOf(a));
    // b still reads a's old value and curve: assigning to a released only a's hold on the record.
    QCOMPARE(b.value(), 12.3);
    QCOMPARE(b.curve().size(), 3);

    // Assigning the default result back leaves it shared and unchanged.
    b = AnalysisResult();
    QVERIFY(b.isCopyOf(AnalysisResult()));
    QCOMPARE(describe(b), defaultDescription);
}

void tst_AnalysisResult::selfAssignment()
{
    AnalysisResult alone = filledResult();
    const AnalysisResult &same = alone;
    // Assigning a result to itself through a reference has to keep the record alive, although this
    // result is its only holder.
    alone = same;
    QCOMPARE(alone.value(), 12.3);
    QCOMPARE(alone.curve().size(), 3);

    AnalysisResult empty;
    const AnalysisResult &sameEmpty = empty;
    // The same holds for the shared default record, which stays shared afterwards.
    empty = sameEmpty;
    QCOMPARE(describe(empty), defaultDescription);
    QVERIFY(empty.isCopyOf(AnalysisResult()));
}

void tst_AnalysisResult::moveAssignment()
{
    AnalysisResult source = filledResult();
    const AnalysisResult keep = source;
    AnalysisResult target(AnalysisResult::InvalidValue);
    // target takes over source's record, which keep also holds, and lets go of its own
    // InvalidValue record; source is not read again.
    target = std::move(source);
    QVERIFY(target.isCopyOf(keep));
    QCOMPARE(target.value(), 12.3);
}

// Copies of one result let go of its record from several threads at once; the count must
// neither lose a decrement (a leak) nor free the record early (use after free under ASan).
void tst_AnalysisResult::copiesDestroyedInThreads()
{
    // Four threads each hold 20000 copies, half of the filled result and half of the default one,
    // so each of the two records is held by 40000 copies while they are released at once.
    const int threadCount = 4;
    const int copiesPerThread = 20000;

    const AnalysisResult original = filledResult();
    const AnalysisResult empty;
    std::vector<std::vector<AnalysisResult>> batches(threadCount);
    for (std::vector<AnalysisResult> &batch : batches) {
        batch.reserve(copiesPerThread);
        for (int i = 0; i < copiesPerThread; ++i)
            batch.push_back(i % 2 ? original : empty);
    }

    // Each thread spins until go is set, so that the releases start together and overlap instead
    // of running one after another.
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;
    for (std::vector<AnalysisResult> &batch : batches) {
        // Each thread destroys only its own batch: the vectors are not shared between threads,
        // only the two records and their counts.
        threads.emplace_back([&go, &batch, &original] {
            while (!go.load())
                std::this_thread::yield();
            // Make and drop more copies while the others destroy theirs.
            for (int i = 0; i < 1000; ++i) {
                AnalysisResult copy = original;
                AnalysisResult other;
                other = copy;
            }
            // Destroys this thread's 20000 copies.
            batch.clear();
        });
    }
    go.store(true);
    // Every thread is joined before the checks, so none still touches the records.
    for (std::thread &thread : threads)
        thread.join();

    // The record has to survive every release with its value and curve intact.
    QCOMPARE(original.value(), 12.3);
    QCOMPARE(original.curve().size(), 3);
    // Still shared with this one copy: a change must copy the record, not write through it.
    AnalysisResult copy = original;
    copy.setId(1);
    QCOMPARE(original.id(), 7);
    // The default record is also still whole after the same number of releases.
    QCOMPARE(describe(empty), defaultDescription);
}

QTEST_GUILESS_MAIN(tst_AnalysisResult)
#include "tst_analysisresult.moc"
