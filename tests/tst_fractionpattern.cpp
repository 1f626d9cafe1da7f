#include "labglobal.h"
#include "messages.h"

#include <QRegExp>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <utility>

// fraction() against the QRegExp pattern it was first written with, on every short text over
// an alphabet of the characters that matter and on many longer ones. QRegExp exists in Qt 5
// only, so this comparison runs in the Qt 5 build; the table in tst_numeric runs in both.
class tst_FractionPattern : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void sameAsQRegExp_data();
    void sameAsQRegExp();
};

namespace {

// Digits and blanks of several scripts, signs, points, both separators, a letter, surrogates
// alone and in pairs (U+1D7CF is a digit outside the BMP), and U+180E, a blank no longer.
const QString Alphabet = QString::fromUtf8("01.+-/: \t\u00a0\u3000\u180e\u0661\uff15x")
        + QChar(0xd835) + QChar(0xdfcf) + QChar(0xd800);

bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The reference: the pattern under QRegExp, with the same reading of the captured numbers.
double reference(const QString &text, bool *ok)
{
    static QRegExp pattern(
            QStringLiteral("([+-]?\\d+(?:\\.\\d*)?)\\s*[:/]\\s*([+-]?\\d+(?:\\.\\d*)?)"));
    *ok = pattern.indexIn(text) >= 0;
    if (!*ok)
        return 0.0;
    auto number = [](QString captured) {
        for (QChar &c : captured) {
            if (c.unicode() >= 0x80 && c.digitValue() >= 0)
                c = QLatin1Char(char('0' + c.digitValue()));
        }
        return captured.toDouble();
    };
    return number(pattern.cap(1)) / number(pattern.cap(2));
}

} // namespace

void tst_FractionPattern::sameAsQRegExp_data()
{
    QTest::addColumn<int>("shortest");
    QTest::addColumn<int>("longest");
    QTest::addColumn<int>("randomTexts");

    QTest::newRow("every-text-up-to-4") << 0 << 4 << 0;
    QTest::newRow("random-texts-5-to-16") << 5 << 16 << 200000;
}

void tst_FractionPattern::sameAsQRegExp()
{
    QFETCH(int, shortest);
    QFETCH(int, longest);
    QFETCH(int, randomTexts);

    QStringList texts;
    if (randomTexts == 0) {
        texts.append(QString());
        for (int length = qMax(1, shortest); length <= longest; ++length) {
            QVector<int> digits(length, 0);
            for (;;) {
                QString text;
                for (int d : std::as_const(digits))
                    text.append(Alphabet.at(d));
                texts.append(text);
                int i = 0;
                while (i < length && ++digits[i] == Alphabet.size())
                    digits[i++] = 0;
                if (i == length)
                    break;
            }
        }
    } else {
        quint32 seed = 12345;
        auto next = [&seed](int bound) {
            seed = seed * 1664525u + 1013904223u;
            return int((seed >> 8) % quint32(bound));
        };
        for (int n = 0; n < randomTexts; ++n) {
            QString text;
            const int length = shortest + next(longest - shortest + 1);
            for (int i = 0; i < length; ++i)
                text.append(Alphabet.at(next(Alphabet.size())));
            texts.append(text);
        }
    }

    int differences = 0;
    for (const QString &text : std::as_const(texts)) {
        bool expectedOk = false;
        const double expected = reference(text, &expectedOk);
        bool ok = !expectedOk;
        const double value = ::fraction(text, &ok);
        if (ok != expectedOk || !sameBits(value, expected)) {
            if (++differences <= 10)
                qDebug() << "differs:" << text << value << ok << "QRegExp:" << expected
                         << expectedOk;
        }
    }
    QCOMPARE(differences, 0);
}

QTEST_GUILESS_MAIN(tst_FractionPattern)
#include "tst_fractionpattern.moc"
