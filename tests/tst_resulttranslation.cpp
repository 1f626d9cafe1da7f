/*
 * Checks how analysis results become text when a translator of their own and the English Core
 * translation are installed. initTestCase loads and installs both translators, builds fixtures in
 * a scratch directory and makes it the working directory. placeholders runs first and shows that
 * the marked texts are fixed by their first read: removing the translators afterwards changes
 * nothing. errorText shows that error texts, unlike those, follow whichever translators are
 * installed at each call, so every test leaves both translators installed for the next.
 */
#include "analysisresult.h"
#include "fixtures.h"
#include "messages.h"
#include "profile.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// Lets QTest::addColumn and QFETCH carry the error enum in data rows.
Q_DECLARE_METATYPE(AnalysisResult::ErrorCode)

namespace {

// Answers the marks and the cannot-be-calculated placeholder in the context "Profile" with
// texts of its own (their English translations are the texts themselves), so that each
// text shows whether its default went through the translation of its context.
class MarkTranslator : public QTranslator
{
public:
    // Qt asks the most recently installed translator first, so this one answers ahead of the
    // English translation. A null string for any other context or unlisted text lets the next
    // translator answer instead.
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "Profile") != 0)
            return QString();
        // Built on the first call; keys are the UTF-8 source texts the code asks for.
        static const QHash<QString, QString> texts {
            { QStringLiteral("M"), QStringLiteral("Man") },
            { QStringLiteral("!"), QStringLiteral("Dil") },
            { QStringLiteral("<"), QStringLiteral("Lo") },
            { QStringLiteral(">"), QStringLiteral("Hi") },
            { QStringLiteral("↓"), QStringLiteral("(L)") },
            { QStringLiteral("↑"), QStringLiteral("(H)") },
            { QStringLiteral("---.-"), QStringLiteral("n/c") },
        };
        return texts.value(QString::fromUtf8(sourceText));
    }

    // Nothing is loaded into this translator, so the base class would report it empty, and
    // installTranslator returns false for an empty translator, which would fail initTestCase.
    bool isEmpty() const override { return false; }
};

} // namespace

// The result texts with the English translation of Core installed before the settings store
// of this process reads its first setting, as an application does at start-up.
class tst_ResultTranslation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void placeholders();
    void marks();
    void errorText_data();
    void errorText();

private:
    // Holds the fixtures and serves as the working directory while the tests run.
    QTemporaryDir m_dir;
    // Restored by cleanupTestCase so later code sees the original working directory.
    QString m_previousDir;
    // Both translators are members because the application keeps only pointers to them while they
    // are installed.
    QTranslator m_english;
    MarkTranslator m_marks;
};

void tst_ResultTranslation::initTestCase()
{
    TestMessages::install();
    // The English file must load before installation; a failed load leaves the source texts in
    // place.
    QVERIFY(m_english.load(QStringLiteral("core_en"), QStringLiteral(CORE_TRANSLATIONS_DIR)));
    QVERIFY(QCoreApplication::installTranslator(&m_english));
    QVERIFY(QCoreApplication::installTranslator(&m_marks));
    QVERIFY(m_dir.isValid());
    // Fixtures go in before the directory becomes current, because the settings store opens its
    // files from the working directory.
    QVERIFY(Fixtures::createAll(m_dir.path(), 2, true));
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

void tst_ResultTranslation::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void tst_ResultTranslation::placeholders()
{
    // Expected texts show which path each string took: "n/c" can only come from MarkTranslator
    // mapping the placeholder "---.-" in the context "Profile".
    QCOMPARE(AnalysisResult(999.9).toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("Not clotted"));
    QCOMPARE(AnalysisResult(AnalysisResult::InvalidValue)
                     .toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("n/c"));

    // The first read fixed the setting: taking the translation away later changes nothing.
    QVERIFY(QCoreApplication::removeTranslator(&m_english));
    // Removal must succeed, or the second round of comparisons would prove nothing about caching.
    QVERIFY(QCoreApplication::removeTranslator(&m_marks));
    QCOMPARE(AnalysisResult(999.9).toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("Not clotted"));
    QCOMPARE(AnalysisResult(AnalysisResult::InvalidValue)
                     .toString(AnalysisResult::WithMarks, 'f', 1),
             QStringLiteral("n/c"));
    // Reinstalled in the same order, so MarkTranslator is again asked first by later tests.
    QVERIFY(QCoreApplication::installTranslator(&m_english));
    QVERIFY(QCoreApplication::installTranslator(&m_marks));
}

void tst_ResultTranslation::marks()
{
    AnalysisResult r(12.3);
    // Each mark in the expected text is MarkTranslator's answer, some before the number and one
    // after it, so every one of them went through the "Profile" context.
    r.setFlags(0x803e);
    QCOMPARE(r.toString(AnalysisResult::WithMarks, 'f', 1), QStringLiteral("ManDilLo 12.3 (L)"));
    r.setFlags(0x28);
    QCOMPARE(r.toString(AnalysisResult::WithMarks, 'f', 1), QStringLiteral("Hi 12.3 (H)"));
}

void tst_ResultTranslation::errorText_data()
{
    QTest::addColumn<AnalysisResult::ErrorCode>("error");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");

    QTest::newRow("invalid-value") << AnalysisResult::InvalidValue
                                   << QStringLiteral("Invalid value") << QStringLiteral("无效的值");
    QTest::newRow("unknown-error") << AnalysisResult::UnknownError
                                   << QStringLiteral("Unknown error") << QStringLiteral("未知错误");
    QTest::newRow("null-result") << AnalysisResult::NullResult << QStringLiteral("No result")
                                 << QStringLiteral("结果为空");
    QTest::newRow("no-standard-curve")
            << AnalysisResult::NoStandardCurve << QStringLiteral("No standard curve")
            << QStringLiteral("无标准曲线");
    QTest::newRow("invalid-standard-curve")
            << AnalysisResult::InvalidStandardCurve << QStringLiteral("Invalid standard curve")
            << QStringLiteral("标准曲线无效");
    QTest::newRow("standard-curve-setting-error") << AnalysisResult::StandardCurveSettingError
                                                  << QStringLiteral("Standard curve set up wrongly")
                                                  << QStringLiteral("标准曲线设置错误");
    QTest::newRow("invalid-calculation-method")
            << AnalysisResult::InvalidCalculationMethod
            << QStringLiteral("Invalid calculation method") << QStringLiteral("无效的计算方法");
    QTest::newRow("missing-parameter")
            << AnalysisResult::MissingParameter
            << QStringLiteral("A parameter the calculation needs is missing")
            << QStringLiteral("计算所需的参数不存在");
    // These codes have no error text in either language, so both columns are empty.
    QTest::newRow("no-error") << AnalysisResult::NoError << QString() << QString();
    QTest::newRow("not-clotted") << AnalysisResult::NotClotted << QString() << QString();
}

// Error texts are translated at every call, so they follow the installed translation.
void tst_ResultTranslation::errorText()
{
    QFETCH(AnalysisResult::ErrorCode, error);
    QFETCH(QString, english);
    QFETCH(QString, chinese);

    const AnalysisResult r(error);
    QCOMPARE(r.errorText(), english);
    // Without the English translation the untranslated source texts show, and those are the
    // Chinese ones.
    QVERIFY(QCoreApplication::removeTranslator(&m_english));
    QCOMPARE(r.errorText(), chinese);
    // Put back before the last compare, so a failure above still ends with the translation
    // installed for the next row.
    QVERIFY(QCoreApplication::installTranslator(&m_english));
    QCOMPARE(r.errorText(), english);
}

QTEST_MAIN(tst_ResultTranslation)
#include "tst_resulttranslation.moc"
