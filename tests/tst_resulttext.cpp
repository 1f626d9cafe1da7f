/*
 * Checks how AnalysisResult turns a value, an error code and a flag word into display text, with
 * marks and placeholder texts taken from the settings store. initTestCase builds the fixture
 * databases in a temporary directory, adds a dilution mark to profile.db and makes that directory
 * current before any result is formatted. The helper result() builds each state under test. marks
 * covers the prefix and suffix for each flag bit, and toString covers codes, empty results and
 * number formats.
 */
#include "analysisresult.h"
#include "fixtures.h"
#include "messages.h"
#include "profile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

Q_DECLARE_METATYPE(AnalysisResult)
Q_DECLARE_METATYPE(AnalysisResult::Format)

namespace {

// A result in the given state: the value first, then the code when it is not the one the
// value gives, then the flags.
AnalysisResult result(double value, AnalysisResult::ErrorCode error, int flags = 0)
{
    // The constructor from a value already picks a code; 999.9, for one, gets a code that prints
    // as not clotted. So setError runs only when the wanted code differs, as in result(999.9,
    // NoError).
    AnalysisResult r(value);
    if (r.error() != error)
        r.setError(error);
    r.setFlags(flags);
    return r;
}

} // namespace

// The display texts of results, with the marks and placeholders of the settings store of this
// process: its profile.db stores a mark of its own for diluted results ("D") and nothing for
// the others, and no translation is installed, so the built-in Chinese texts stand.
class tst_ResultText : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void marks_data();
    void marks();
    void toString_data();
    void toString();
    void placeholdersAreSettings();

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
};

void tst_ResultText::initTestCase()
{
    TestMessages::install();
    QVERIFY(m_dir.isValid());
    QVERIFY(Fixtures::createAll(m_dir.path(), 2, true));
    // The row goes into profile.db before the working directory changes and before any test
    // formats a result, so the store sees 'D' as the dilution mark.
    QVERIFY(Fixtures::exec(
            m_dir.filePath(QStringLiteral("profile.db")),
            QStringLiteral("insert into profile values('dilution_result_flag', 'D');")));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ResultText::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

// A valid 12.3 with the flags: prefix, suffix and the text with marks.
void tst_ResultText::marks_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("text");

    // Prefix bits: 0x8000 gives M, 0x2 the dilution mark, 0x4 '<' and 0x8 '>'. Suffix bits: 0x10
    // gives '↓' and 0x20 '↑'. The prefix and the suffix each join the number with one blank.
    QTest::newRow("no-flags") << 0 << QString() << QString() << QStringLiteral("12.3");
    QTest::newRow("manual-input") << 0x8000 << QStringLiteral("M") << QString()
                                  << QStringLiteral("M 12.3");
    QTest::newRow("dilution-stored-mark")
            << 0x2 << QStringLiteral("D") << QString() << QStringLiteral("D 12.3");
    QTest::newRow("lower-report-limit")
            << 0x4 << QStringLiteral("<") << QString() << QStringLiteral("< 12.3");
    QTest::newRow("upper-report-limit")
            << 0x8 << QStringLiteral(">") << QString() << QStringLiteral("> 12.3");
    // With both limit bits set only the lower one shows: 0xc gives '<' and, further down, 0x30
    // gives '↓'.
    QTest::newRow("both-report-limits")
            << 0xc << QStringLiteral("<") << QString() << QStringLiteral("< 12.3");
    QTest::newRow("manual-input-lower-report")
            << 0x8004 << QStringLiteral("M<") << QString() << QStringLiteral("M< 12.3");
    QTest::newRow("manual-dilution-upper-report")
            << 0x800a << QStringLiteral("MD>") << QString() << QStringLiteral("MD> 12.3");
    QTest::newRow("lower-mark-limit")
            << 0x10 << QString() << QStringLiteral("↓") << QStringLiteral("12.3 ↓");
    QTest::newRow("upper-mark-limit")
            << 0x20 << QString() << QStringLiteral("↑") << QStringLiteral("12.3 ↑");
    QTest::newRow("both-mark-limits")
            << 0x30 << QString() << QStringLiteral("↓") << QStringLiteral("12.3 ↓");
    // 0x803e is 0x8000 + 0x20 + 0x10 + 0x8 + 0x4 + 0x2. The prefix keeps the order M, D, limit,
    // giving 'MD<', and the lower suffix wins.
    QTest::newRow("every-mark") << 0x803e << QStringLiteral("MD<") << QStringLiteral("↓")
                                << QStringLiteral("MD< 12.3 ↓");
    // 0x1000, and bits such as 0x40000001 outside the mark bits, add nothing to the text.
    QTest::newRow("manual-test-no-mark")
            << 0x1000 << QString() << QString() << QStringLiteral("12.3");
    QTest::newRow("bits-of-the-application")
            << int(0x40000001) << QString() << QString() << QStringLiteral("12.3");
}

void tst_ResultText::marks()
{
    QFETCH(int, flags);
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, text);

    const AnalysisResult r = result(12.3, AnalysisResult::NoError, flags);
    QCOMPARE(r.prefix(), prefix);
    QCOMPARE(r.suffix(), suffix);
    QCOMPARE(r.toString(AnalysisResult::WithMarks, 'f', 1), text);
    // NumberOnly drops every mark, and Format(2) likewise gives the bare number for every flag
    // row.
    QCOMPARE(r.toString(AnalysisResult::NumberOnly, 'f', 1), QStringLiteral("12.3"));
    QCOMPARE(r.toString(AnalysisResult::Format(2), 'f', 1), QStringLiteral("12.3"));

    // The marks follow the flags alone; only toString looks at the state.
    const AnalysisResult failed = result(5.0, AnalysisResult::InvalidValue, flags);
    QCOMPARE(failed.prefix(), prefix);
    QCOMPARE(failed.suffix(), suffix);
    QCOMPARE(failed.toString(AnalysisResult::WithMarks, 'f', 1), QStringLiteral("---.-"));
}

void tst_ResultText::toString_data()
{
    QTest::addColumn<AnalysisResult>("result");
    QTest::addColumn<AnalysisResult::Format>("format");
    QTest::addColumn<char>("numberFormat");
    QTest::addColumn<int>("precision");
    QTest::addColumn<QString>("text");

    const auto withMarks = AnalysisResult::WithMarks;
    const auto numberOnly = AnalysisResult::NumberOnly;
    const QString notClotted = QStringLiteral("不凝");
    const QString noValue = QStringLiteral("---.-");

    // A bare value of 999.9 prints the not-clotted placeholder in either format, and flags never
    // add marks to it.
    QTest::newRow("not-clotted") << AnalysisResult(999.9) << withMarks << 'f' << 1 << notClotted;
    QTest::newRow("not-clotted-number-only")
            << AnalysisResult(999.9) << numberOnly << 'f' << 1 << notClotted;
    QTest::newRow("not-clotted-flags-no-marks") << result(999.9, AnalysisResult::NotClotted, 0x803e)
                                                << withMarks << 'f' << 1 << notClotted;
    QTest::newRow("not-clotted-code-any-value")
            << result(5.0, AnalysisResult::NotClotted) << withMarks << 'f' << 1 << notClotted;
    // With the value 999.9, any code but NoError shows the not-clotted text; only an explicit
    // NoError prints the number.
    QTest::newRow("invalid-999.9")
            << result(999.9, AnalysisResult::InvalidValue) << withMarks << 'f' << 1 << notClotted;
    QTest::newRow("empty-code-999.9")
            << result(999.9, AnalysisResult::NullResult) << withMarks << 'f' << 1 << notClotted;
    QTest::newRow("valid-999.9") << result(999.9, AnalysisResult::NoError) << withMarks << 'f' << 1
                                 << QStringLiteral("999.9");
    // Other failures show the no-value placeholder instead of the value or the text. These include
    // codes outside the enum and a result with a set error text.
    QTest::newRow("invalid-5") << result(5.0, AnalysisResult::InvalidValue) << withMarks << 'f' << 1
                               << noValue;
    QTest::newRow("missing-parameter") << AnalysisResult(AnalysisResult::MissingParameter)
                                       << numberOnly << 'f' << 1 << noValue;
    QTest::newRow("code-of-the-application")
            << AnalysisResult(AnalysisResult::ErrorCode(42)) << withMarks << 'f' << 1 << noValue;
    AnalysisResult custom(7.5);
    custom.setErrorText(QStringLiteral("cuvette missing"));
    QTest::newRow("custom-error-text") << custom << withMarks << 'f' << 1 << noValue;
    // Both a default result and one built from 0.0 print nothing, while a result built from
    // NoError prints its zero value as '0.0'.
    QTest::newRow("empty") << AnalysisResult() << withMarks << 'f' << 1 << QString();
    QTest::newRow("empty-from-zero") << AnalysisResult(0.0) << withMarks << 'f' << 1 << QString();
    QTest::newRow("valid-zero") << AnalysisResult(AnalysisResult::NoError) << withMarks << 'f' << 1
                                << QStringLiteral("0.0");
    // Number format and precision pass through as given. For example, 2.5 with 'f' and 0 decimals
    // rounds up to '3', and 'G' with 2 digits turns 123.45 into '1.2E+02' behind the M mark.
    QTest::newRow("fixed-0-decimals-rounds-half-up")
            << AnalysisResult(2.5) << withMarks << 'f' << 0 << QStringLiteral("3");
    QTest::newRow("fixed-2-negative")
            << AnalysisResult(-1.25) << withMarks << 'f' << 2 << QStringLiteral("-1.25");
    QTest::newRow("exponent") << AnalysisResult(1234.5) << withMarks << 'e' << 2
                              << QStringLiteral("1.23e+03");
    QTest::newRow("shortest") << AnalysisResult(12.0) << withMarks << 'g' << 6
                              << QStringLiteral("12");
    QTest::newRow("shortest-exponent-upper")
            << result(123.45, AnalysisResult::NoError, 0x8000) << withMarks << 'G' << 2
            << QStringLiteral("M 1.2E+02");
    // A NaN value is not treated as an error and prints as 'nan'.
    QTest::newRow("nan") << AnalysisResult(std::numeric_limits<double>::quiet_NaN()) << withMarks
                         << 'f' << 1 << QStringLiteral("nan");
}

void tst_ResultText::toString()
{
    QFETCH(AnalysisResult, result);
    QFETCH(AnalysisResult::Format, format);
    QFETCH(char, numberFormat);
    QFETCH(int, precision);
    QFETCH(QString, text);

    QCOMPARE(result.toString(format, numberFormat, precision), text);
}

// The placeholders come from the named settings: a text set for the process replaces them.
// (Last in this executable: it changes the settings of the process.)
void tst_ResultText::placeholdersAreSettings()
{
    // The setters change the store for the rest of the process. Any test of this executable that
    // ran afterwards would see 'NC', 'n/a' and an empty upper mark.
    Profile::instance().set_result_not_clotted(QStringLiteral("NC"), false);
    Profile::instance().set_result_can_not_be_calculated(QStringLiteral("n/a"), false);
    Profile::instance().set_upper_mark_limit_flag(QString(), false);

    QCOMPARE(AnalysisResult(999.9).toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("NC"));
    QCOMPARE(result(5.0, AnalysisResult::InvalidValue).toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("n/a"));
    // An empty mark adds no blank.
    QCOMPARE(
            result(12.3, AnalysisResult::NoError, 0x20).toString(AnalysisResult::WithMarks, 'f', 1),
            QStringLiteral("12.3"));
    // An empty result stays empty even with the placeholders replaced.
    QCOMPARE(AnalysisResult().toString(AnalysisResult::WithMarks, 'f', 1), QString());
}

QTEST_MAIN(tst_ResultText)
#include "tst_resulttext.moc"
