/*
 * Tests four free functions through data-driven cases. fraction reads a number pair such as "1/10"
 * or "3:4" out of a text, returns the quotient and reports success. eval runs a script and returns
 * its value, or its error, as QVariants nested down to plain types. round rounds a double to a
 * precision in a printf-style format, and dilutionList gives a fixed list of dilution texts.
 * Comparisons go through sameDouble and sameVariant, which demand equal types and count NaN as
 * equal to NaN; on failure they print both values. cleanup fails any test that logged a message it
 * did not expect.
 */
#include "labglobal.h"
#include "messages.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

class tst_Numeric : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestMessages::install(); }
    // Fails the test if it logged any message it did not expect.
    void cleanup() { QVERIFY_NO_UNEXPECTED_MESSAGES(); }

    void fraction_data();
    void fraction();
    void fractionWithoutSuccessPointer();
    void fractionFromManyThreads();
    void evalKeepsNothing();
    void evalSameOnEveryEngine_data();
    void evalSameOnEveryEngine();
    void evalEngineWordedErrors_data();
    void evalEngineWordedErrors();
    void round_data();
    void round();
    void roundHugePrecision_data();
    void roundHugePrecision();
    void dilutionList();
};

// Expected values for overflow and undefined results; NaN rows must be compared through
// sameDouble, not ==.
static const double Infinity = std::numeric_limits<double>::infinity();
static const double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Equal as doubles, where NaN equals NaN and infinities keep their sign.
static bool sameDouble(double a, double b)
{
    // NaN matches only NaN. Otherwise == is used, so inf and -inf differ, while 0.0 and -0.0 count
    // as equal.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    return a == b;
}

void tst_Numeric::fraction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("ok");

    // Expected results for fraction, with ok for whether a number pair was found; when it is false
    // the value is 0.
    QTest::newRow("slash") << "1/10" << 0.1 << true;
    QTest::newRow("colon") << "3:4" << 0.75 << true;
    QTest::newRow("blanks-around") << " 1 / 2 " << 0.5 << true;
    QTest::newRow("tab-and-newline") << "1\t/\n2" << 0.5 << true;
    QTest::newRow("decimal-numerator") << "1.5/3" << 0.5 << true;
    QTest::newRow("negative-numerator") << "-1/4" << -0.25 << true;
    QTest::newRow("negative-denominator") << "1/-4" << -0.25 << true;
    QTest::newRow("plus-signs") << "+2/+4" << 0.5 << true;
    // A point ending the second number is accepted and ignored.
    QTest::newRow("bare-point-at-end") << "1:2." << 0.5 << true;
    // A point cannot begin a number: the match starts at the 5, giving 5/2 = 2.5, not 0.25.
    QTest::newRow("leading-point") << ".5/2" << 2.5 << true;
    // Only the first pair counts: "1/2/4" gives 0.5.
    QTest::newRow("first-match-only") << "1/2/4" << 0.5 << true;
    QTest::newRow("surrounded") << "x=1/8;" << 0.125 << true;
    // Here "1.2" followed by "." is no pair, so the match starts at "2.3", giving 2.3/4.
    QTest::newRow("second-point-starts-anew") << "1.2.3/4" << 2.3 / 4 << true;
    // Division by zero is a success, with IEEE results: a signed infinity, or NaN for 0/0.
    QTest::newRow("division-by-zero") << "1/0" << Infinity << true;
    QTest::newRow("negative-division-by-zero") << "-1/0" << -Infinity << true;
    // The sign on zero decides the infinity's sign, so 1/-0 gives -inf.
    QTest::newRow("negative-zero-denominator") << "1/-0" << -Infinity << true;
    QTest::newRow("zero-by-zero") << "0/0" << NotANumber << true;
    QTest::newRow("no-separator") << "10" << 0.0 << false;
    QTest::newRow("letters") << "abc" << 0.0 << false;
    QTest::newRow("empty") << "" << 0.0 << false;
    QTest::newRow("null") << QString() << 0.0 << false;
    // A blank inside a number breaks it, and "10" alone has no separator.
    QTest::newRow("blank-in-number") << "1 0" << 0.0 << false;
    QTest::newRow("sign-alone") << "+/2" << 0.0 << false;
    // Only the ASCII slash and colon separate; the full-width colon does not.
    QTest::newRow("full-width-colon") << QString::fromUtf8("1：2") << 0.0 << false;

    // White space and digits are those of Unicode, as QRegExp classifies them; digits of
    // other scripts count by their value.
    QTest::newRow("ideographic-space") << QString::fromUtf8("1\u3000/\u30002") << 0.5 << true;
    QTest::newRow("no-break-space") << QString::fromUtf8("1\u00a0/2") << 0.5 << true;
    QTest::newRow("full-width-digits") << QString::fromUtf8("１/４") << 0.25 << true;
    QTest::newRow("arabic-indic-digits") << QString::fromUtf8("١/٢") << 0.5 << true;
    QTest::newRow("mixed-digits") << QString::fromUtf8("1.５/３") << 0.5 << true;
    // This character is not counted as white space here, so the pair is broken.
    QTest::newRow("mongolian-vowel-separator") << QString::fromUtf8("1\u180e/2") << 0.0 << false;
    // A digit written as a surrogate pair is not read as a digit.
    QTest::newRow("digit-outside-bmp") << QString::fromUtf8("\U0001d7cf/2") << 0.0 << false;
    // A lone surrogate outside the match is ignored.
    QTest::newRow("lone-surrogate-after") << QString("1/2") + QChar(0xd800) << 0.5 << true;
    QTest::newRow("lone-surrogate-before") << QChar(0xdc00) + QString("3:4") << 0.75 << true;
}

void tst_Numeric::fraction()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, ok);

    // success starts as the opposite of the expected flag, so the comparison below passes only if
    // fraction wrote it.
    bool success = !ok;
    const double result = ::fraction(text, &success);
    // On failure, both numbers are printed to 17 significant digits, enough to tell close doubles
    // apart.
    QVERIFY2(sameDouble(result, value),
             qPrintable(QStringLiteral("%1 != %2").arg(result, 0, 'g', 17).arg(value, 0, 'g', 17)));
    QCOMPARE(success, ok);
    if (std::isinf(value))
        QCOMPARE(std::signbit(result), std::signbit(value));
}

void tst_Numeric::fractionWithoutSuccessPointer()
{
    // The success pointer may be left out or be null; on failure the result is still 0.0.
    QCOMPARE(::fraction(QStringLiteral("1/4")), 0.25);
    QCOMPARE(::fraction(QStringLiteral("nothing"), nullptr), 0.0);
}

// fraction() keeps nothing between calls, so concurrent calls do not disturb each other.
void tst_Numeric::fractionFromManyThreads()
{
    const QStringList texts = ::dilutionList();
    std::vector<std::unique_ptr<QThread>> threads;
    QAtomicInt wrong;
    for (int t = 0; t < 4; ++t) {
        // Each thread makes 5000 calls, and the count of wrong results is atomic because all four
        // threads update it.
        threads.emplace_back(QThread::create([&texts, &wrong, t] {
            for (int i = 0; i < 5000; ++i) {
                // Each thread starts at a different entry: with 19 entries, thread 2 begins at
                // index 2, "1/4".
                const QString &text = texts.at((i + t) % texts.size());
                bool ok = false;
                const double value = ::fraction(text, &ok);
                // The reference quotient comes from splitting on '/', which works because every
                // entry in dilutionList uses a slash.
                const QStringList parts = text.split(QLatin1Char('/'));
                if (!ok || value != parts.at(0).toDouble() / parts.at(1).toDouble())
                    wrong.ref();
            }
        }));
        threads.back()->start();
    }
    for (auto &thread : threads)
        QVERIFY(thread->wait(60000));
    QCOMPARE(wrong.loadRelaxed(), 0);
}

void tst_Numeric::evalKeepsNothing()
{
    // 5 from the variable plus 7 from the function gives 12, an int.
    QCOMPARE(::eval(QStringLiteral("var kept = 5; function f() { return 7; } kept + f()")).toInt(),
             12);
    // A second call sees neither the variable nor the function, so each eval starts without the
    // names an earlier script declared.
    QCOMPARE(::eval(QStringLiteral("typeof kept + ',' + typeof f")).toString(),
             QStringLiteral("undefined,undefined"));
}

// Equal in type and value all the way down: an int is not a double, a null string is not
// an invalid variant.
static bool sameVariant(const QVariant &a, const QVariant &b)
{
    // Types must match first, so int 3 and double 3.0 differ, as do an empty string and an invalid
    // variant.
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::UnknownType:
        return true;
    case QMetaType::Double:
        return sameDouble(a.toDouble(), b.toDouble());
    // Lists match when they have the same length and their elements match in order, compared
    // recursively.
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!sameVariant(x.at(i), y.at(i)))
                return false;
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // QVariantMap keys come back sorted, so the same key set gives equal lists; the values are
        // then compared recursively.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameVariant(it.value(), y.value(it.key())))
                return false;
        }
        return true;
    }
    default:
        // Other types, such as dates and regular expressions, use QVariant equality.
        return a == b;
    }
}

// Renders a variant through QDebug so failure messages show its type as well as its value.
static QString describe(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

// The map eval gives for an uncaught error: name, message, lineNumber, and fileName as a null
// string.
static QVariantMap scriptError(const QString &name, const QString &message, int line)
{
    return { { QStringLiteral("name"), name },
             { QStringLiteral("message"), message },
             { QStringLiteral("lineNumber"), line },
             { QStringLiteral("fileName"), QString() } };
}

// What eval() gives, in type and value, whichever script engine the library was built with
// (QtScript with Qt 5, QJSEngine with Qt 6).
void tst_Numeric::evalSameOnEveryEngine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QVariant>("value");

    const QVariant invalid;
    QTest::newRow("integer") << "1+2" << QVariant(3);
    // A double result with an integral value comes back as int: 2*3.5 gives int 7, and 0.1*10
    // gives int 1.
    QTest::newRow("integral-product-of-fraction") << "2*3.5" << QVariant(7);
    QTest::newRow("integral-sum-of-fractions") << "0.1*10" << QVariant(1);
    QTest::newRow("fraction") << "10/4" << QVariant(2.5);
    QTest::newRow("int-max") << "2147483647" << QVariant(2147483647);
    // Values outside int range stay double: 2147483647+1 gives 2147483648.0, while -2147483648
    // still fits and comes back as int.
    QTest::newRow("beyond-int-max") << "2147483647+1" << QVariant(2147483648.0);
    QTest::newRow("int-min") << "-2147483648" << QVariant(int(-2147483647 - 1));
    QTest::newRow("below-int-min") << "-2147483649" << QVariant(-2147483649.0);
    // Negative zero comes back as int 0 wherever it appears: inside arrays and objects, and when
    // thrown.
    QTest::newRow("negative-zero-product") << "0*-1" << QVariant(0);
    QTest::newRow("negative-zero-literal") << "-0" << QVariant(0);
    QTest::newRow("negative-zero-rounded") << "Math.round(-0.4)" << QVariant(0);
    QTest::newRow("negative-zero-quotient") << "1/-Infinity" << QVariant(0);
    QTest::newRow("negative-zero-in-array") << "[-0, 0*-1]" << QVariant(QVariantList { 0, 0 });
    QTest::newRow("negative-zero-property") << "({z: -0})" << QVariant(QVariantMap { { "z", 0 } });
    QTest::newRow("negative-zero-thrown") << "throw -0" << QVariant(0);
    QTest::newRow("infinity") << "1/0" << QVariant(Infinity);
    QTest::newRow("negative-infinity") << "-1/0" << QVariant(-Infinity);
    // NaN comes back as a double NaN, which sameVariant compares through sameDouble.
    QTest::newRow("nan") << "0/0" << QVariant(NotANumber);
    QTest::newRow("shortest-double") << "0.1+0.2" << QVariant(0.1 + 0.2);
    QTest::newRow("string") << "'a'+'b'" << QVariant(QStringLiteral("ab"));
    QTest::newRow("empty-string") << "''" << QVariant(QStringLiteral(""));
    QTest::newRow("unicode-string") << "'\\u4e2d'" << QVariant(QStringLiteral("中"));
    QTest::newRow("true") << "1 < 2" << QVariant(true);
    QTest::newRow("false") << "false" << QVariant(false);
    // null, undefined, an empty script and a statement with no value all give an invalid variant.
    QTest::newRow("null") << "null" << invalid;
    QTest::newRow("undefined") << "undefined" << invalid;
    QTest::newRow("empty-script") << "" << invalid;
    QTest::newRow("statement") << "var x = 5" << invalid;
    QTest::newRow("list") << "[1, 'x']" << QVariant(QVariantList { 1, QStringLiteral("x") });
    QTest::newRow("array") << "[1, 'x', [2.5, null], undefined]"
                           << QVariant(QVariantList { 1, QStringLiteral("x"),
                                                      QVariantList { 2.5, invalid }, invalid });
    // A hole in an array becomes an invalid element, keeping the positions of the rest.
    QTest::newRow("array-with-hole") << "[, 1]" << QVariant(QVariantList { invalid, 1 });
    QTest::newRow("object") << "({a: 1, b: {c: [1, 2]}, d: null, e: undefined})"
                            << QVariant(QVariantMap {
                                       { "a", 1 },
                                       { "b", QVariantMap { { "c", QVariantList { 1, 2 } } } },
                                       { "d", invalid },
                                       { "e", invalid } });
    // Only own, enumerable properties are copied; a getter contributes the value it returns.
    QTest::newRow("own-properties-only") << "var o = Object.create({inherited: 1}); o.own = 2; o"
                                         << QVariant(QVariantMap { { "own", 2 } });
    QTest::newRow("enumerable-properties-only")
            << "Object.defineProperty({}, 'hidden', {value: 1, enumerable: false})"
            << QVariant(QVariantMap());
    QTest::newRow("getter") << "({get g() { return 1; }})" << QVariant(QVariantMap { { "g", 1 } });
    // An object met again inside itself becomes an empty map or list at that point, which stops
    // the cycle.
    QTest::newRow("object-holding-itself")
            << "var a = {}; a.self = a; a" << QVariant(QVariantMap { { "self", QVariantMap() } });
    QTest::newRow("array-holding-itself")
            << "var a = [1]; a.push(a); a" << QVariant(QVariantList { 1, QVariantList() });
    QTest::newRow("arrays-holding-each-other")
            << "var a = [1]; var b = [a]; a.push(b); a"
            << QVariant(QVariantList { 1, QVariantList { QVariantList() } });
    QTest::newRow("object-holding-array-holding-it")
            << "var o = {}; o.l = [o]; o"
            << QVariant(QVariantMap { { "l", QVariantList { QVariantMap() } } });
    // The same array twice side by side is not inside itself, so both copies come back in full.
    QTest::newRow("same-array-twice-not-a-cycle")
            << "var a = [1]; [a, a]"
            << QVariant(QVariantList { QVariantList { 1 }, QVariantList { 1 } });
    // Functions become invalid variants, also inside objects and arrays.
    QTest::newRow("function") << "(function () {})" << invalid;
    QTest::newRow("functions-inside")
            << "({f: function () {}, l: [function () {}]})"
            << QVariant(QVariantMap { { "f", invalid }, { "l", QVariantList { invalid } } });
    // An arguments object becomes a map keyed by index text, with added properties included, even
    // in strict mode.
    QTest::newRow("arguments") << "(function () { return arguments; })(1, 2)"
                               << QVariant(QVariantMap { { "0", 1 }, { "1", 2 } });
    QTest::newRow("arguments-none")
            << "(function () { return arguments; })()" << QVariant(QVariantMap());
    QTest::newRow("arguments-nested")
            << "(function () { return arguments; })({a: 1}, [2], undefined)"
            << QVariant(QVariantMap { { "0", QVariantMap { { "a", 1 } } },
                                      { "1", QVariantList { 2 } },
                                      { "2", invalid } });
    QTest::newRow("arguments-strict") << "(function () { 'use strict'; return arguments; })(1)"
                                      << QVariant(QVariantMap { { "0", 1 } });
    QTest::newRow("arguments-changed")
            << "(function (x) { arguments[0] = 5; arguments.extra = 1; return arguments; })(1)"
            << QVariant(QVariantMap { { "0", 5 }, { "extra", 1 } });
    // A String object becomes a map of its character indices; a Number object has no such
    // properties and becomes an empty map.
    QTest::newRow("string-object")
            << "new String('s')" << QVariant(QVariantMap { { "0", QStringLiteral("s") } });
    QTest::newRow("number-object") << "new Number(5)" << QVariant(QVariantMap());
    // Dates become QDateTime, and an invalid date becomes a null QDateTime.
    QTest::newRow("date") << "new Date(1e12)"
                          << QVariant(QDateTime::fromMSecsSinceEpoch(qint64(1e12)));
    QTest::newRow("invalid-date") << "new Date(NaN)" << QVariant(QDateTime());
    // The i and m flags map onto the QRegularExpression options; g has no counterpart and is
    // dropped.
    QTest::newRow("regular-expression")
            << "/ab+c/i"
            << QVariant(QRegularExpression(QStringLiteral("ab+c"),
                                           QRegularExpression::CaseInsensitiveOption));
    QTest::newRow("regular-expression-multiline")
            << "/a/gm"
            << QVariant(QRegularExpression(QStringLiteral("a"),
                                           QRegularExpression::MultilineOption));
    QTest::newRow("regular-expression-global")
            << "/a/g" << QVariant(QRegularExpression(QStringLiteral("a")));
    QTest::newRow("regular-expression-constructed")
            << "new RegExp('x+', 'mi')"
            << QVariant(QRegularExpression(QStringLiteral("x+"),
                                           QRegularExpression::CaseInsensitiveOption
                                                   | QRegularExpression::MultilineOption));
    // The pattern as written: Qt 6 escapes each slash once more in the source it gives.
    QTest::newRow("regular-expression-slash")
            << "/a\\/b/" << QVariant(QRegularExpression(QStringLiteral("a\\/b")));
    // Each slash and backslash in the pattern stays as written in the source.
    QTest::newRow("regular-expression-escaped-backslash-and-slash")
            << "/a\\\\\\/b/" << QVariant(QRegularExpression(QStringLiteral("a\\\\\\/b")));
    QTest::newRow("regular-expression-slash-in-class")
            << "/[/]/" << QVariant(QRegularExpression(QStringLiteral("[/]")));
    QTest::newRow("regular-expression-constructed-with-slash")
            << "new RegExp('a/b')" << QVariant(QRegularExpression(QStringLiteral("a/b")));
    // An empty pattern comes back as "(?:)".
    QTest::newRow("regular-expression-empty")
            << "new RegExp('')" << QVariant(QRegularExpression(QStringLiteral("(?:)")));
    QTest::newRow("regular-expressions-inside")
            << "({r: [/a/]})"
            << QVariant(QVariantMap {
                       { "r", QVariantList { QRegularExpression(QStringLiteral("a")) } } });
    // A thrown non-error value is returned as if it were the script's value; a thrown null gives
    // an invalid variant.
    QTest::newRow("thrown-string") << "throw 'x'" << QVariant(QStringLiteral("x"));
    QTest::newRow("thrown-number") << "throw 42" << QVariant(42);
    QTest::newRow("thrown-null") << "throw null" << invalid;
    QTest::newRow("thrown-object") << "throw {a: 1}" << QVariant(QVariantMap { { "a", 1 } });
    QTest::newRow("thrown-object-with-line")
            << "throw {lineNumber: 7}" << QVariant(QVariantMap { { "lineNumber", 7 } });

    // A script that does not parse or names what does not exist still returns: the variant is
    // the engine's error object, with the line of the script and no file name.
    const QString syntax = QStringLiteral("SyntaxError");
    const QString parse = QStringLiteral("Parse error");
    QTest::newRow("syntax-error") << "1+" << QVariant(scriptError(syntax, parse, 1));
    QTest::newRow("unbalanced") << "((" << QVariant(scriptError(syntax, parse, 1));
    QTest::newRow("unexpected-brace") << "}{" << QVariant(scriptError(syntax, parse, 1));
    QTest::newRow("unterminated-string") << "\"abc" << QVariant(scriptError(syntax, parse, 1));
    QTest::newRow("return-outside-function")
            << "return 1" << QVariant(scriptError(syntax, parse, 1));
    QTest::newRow("syntax-error-on-line-3") << "1\n+\n" << QVariant(scriptError(syntax, parse, 3));
    QTest::newRow("syntax-error-in-eval")
            << "eval('1+')" << QVariant(scriptError(syntax, parse, 1));
    // Failed JSON parsing is reported as a SyntaxError with its own message.
    QTest::newRow("bad-json") << "JSON.parse('{')"
                              << QVariant(scriptError(
                                         syntax, QStringLiteral("Unable to parse JSON string"), 1));
    const QString reference = QStringLiteral("ReferenceError");
    QTest::newRow("unknown-name")
            << "foo"
            << QVariant(scriptError(reference, QStringLiteral("Can't find variable: foo"), 1));
    QTest::newRow("unknown-function")
            << "foo()"
            << QVariant(scriptError(reference, QStringLiteral("Can't find variable: foo"), 1));
    QTest::newRow("unknown-name-on-line-3")
            << "1 +\n 2 +\n bar"
            << QVariant(scriptError(reference, QStringLiteral("Can't find variable: bar"), 3));
    QTest::newRow("thrown-error") << "throw new Error('boom')"
                                  << QVariant(scriptError(QStringLiteral("Error"),
                                                          QStringLiteral("boom"), 1));
    QTest::newRow("thrown-type-error")
            << "throw new TypeError('t')"
            << QVariant(scriptError(QStringLiteral("TypeError"), QStringLiteral("t"), 1));
    QTest::newRow("thrown-range-error")
            << "throw new RangeError('r')"
            << QVariant(scriptError(QStringLiteral("RangeError"), QStringLiteral("r"), 1));
    // An Error thrown without a message gets "Unknown error", while an empty message stays empty.
    QTest::newRow("thrown-error-without-message")
            << "throw new Error()"
            << QVariant(scriptError(QStringLiteral("Error"), QStringLiteral("Unknown error"), 1));
    QTest::newRow("thrown-error-with-empty-message")
            << "throw new Error('')"
            << QVariant(scriptError(QStringLiteral("Error"), QString(""), 1));
    // A renamed error keeps its new name in the map.
    QTest::newRow("thrown-error-renamed")
            << "var e = new Error('m'); e.name = 'Custom'; throw e"
            << QVariant(scriptError(QStringLiteral("Custom"), QStringLiteral("m"), 1));
    QTest::newRow("thrown-error-on-line-2")
            << "function f() {\n  throw new Error('x'); }\nf()"
            << QVariant(scriptError(QStringLiteral("Error"), QStringLiteral("x"), 2));
    QTest::newRow("thrown-error-called-as-function")
            << "throw Error('c')"
            << QVariant(scriptError(QStringLiteral("Error"), QStringLiteral("c"), 1));
    // A caught error is no error: the script's value is returned.
    QTest::newRow("caught-engine-error")
            << "try { null.x } catch (e) { e.name }" << QVariant(QStringLiteral("TypeError"));
    QVariantMap extra = scriptError(QStringLiteral("Error"), QStringLiteral("m"), 1);
    extra.insert(QStringLiteral("extra"), 1);
    // Extra properties set on a thrown error are added to the usual four keys.
    QTest::newRow("thrown-error-with-property")
            << "var e = new Error('m'); e.extra = 1; throw e" << QVariant(extra);
    QTest::newRow("too-deep") << "function f() { f(); } f()"
                              << QVariant(scriptError(
                                         QStringLiteral("RangeError"),
                                         QStringLiteral("Maximum call stack size exceeded."), 1));
    // The line of the call that went one level too deep, not that of the function called.
    QTest::newRow("too-deep-on-line-2")
            << "function g() {\n  g(1, 2); }\n\ng()"
            << QVariant(scriptError(QStringLiteral("RangeError"),
                                    QStringLiteral("Maximum call stack size exceeded."), 2));
    // An error that is built but not thrown is an ordinary object: only name and message, with no
    // line and no file name.
    QTest::newRow("error-not-thrown")
            << "new Error('e')"
            << QVariant(QVariantMap { { "name", QStringLiteral("Error") },
                                      { "message", QStringLiteral("e") } });
    QTest::newRow("errors-not-thrown-inside")
            << "[new RangeError('r')]"
            << QVariant(QVariantList { QVariantMap { { "name", QStringLiteral("RangeError") },
                                                     { "message", QStringLiteral("r") } } });
}

void tst_Numeric::evalSameOnEveryEngine()
{
    QFETCH(QString, script);
    QFETCH(QVariant, value);

    const QVariant result = ::eval(script);
    // On failure, both variants are printed through describe, types included.
    QVERIFY2(sameVariant(result, value),
             qPrintable(describe(result) + QStringLiteral(" != ") + describe(value)));
}

// Errors raised by the engine itself whose message each engine words its own way: callers
// can rely on the name, the line and that there is a message.
void tst_Numeric::evalEngineWordedErrors_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("name");

    QTest::newRow("property-of-null") << "null.x"
                                      << "TypeError";
    QTest::newRow("property-of-undefined") << "var u; u.x"
                                           << "TypeError";
    QTest::newRow("call-of-non-function") << "var n = 1; n()"
                                          << "TypeError";
    QTest::newRow("negative-array-length") << "new Array(-1)"
                                           << "RangeError";
    QTest::newRow("too-many-digits") << "(1).toFixed(200)"
                                     << "RangeError";
    QTest::newRow("bad-uri") << "decodeURIComponent('%')"
                             << "URIError";
    QTest::newRow("bad-regular-expression") << "new RegExp('(')"
                                            << "SyntaxError";
    QTest::newRow("bad-regular-expression-flag") << "/a/s"
                                                 << "SyntaxError";
}

void tst_Numeric::evalEngineWordedErrors()
{
    QFETCH(QString, script);
    QFETCH(QString, name);

    const QVariant result = ::eval(script);
    // An engine error always comes back as a map, never as a string or an invalid variant.
    QCOMPARE(result.userType(), int(QMetaType::QVariantMap));
    const QVariantMap error = result.toMap();
    // The keys come back sorted, so this exact list also rules out any extra key.
    QCOMPARE(error.keys(), QStringList({ "fileName", "lineNumber", "message", "name" }));
    QCOMPARE(error.value(QStringLiteral("name")), QVariant(name));
    QCOMPARE(error.value(QStringLiteral("lineNumber")), QVariant(1));
    QCOMPARE(error.value(QStringLiteral("fileName")), QVariant(QString()));
    QCOMPARE(error.value(QStringLiteral("message")).userType(), int(QMetaType::QString));
    // Only the message's existence and type are checked, not its wording.
    QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
}

void tst_Numeric::round_data()
{
    // The expected values match printing the value in the given format and precision and reading
    // the text back.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<char>("format");
    QTest::addColumn<double>("rounded");

    QTest::newRow("fixed") << 3.14159 << 2 << 'f' << 3.14;
    // The double nearest 2.675 lies just below it, so two decimals give 2.67; an exact 2.5 rounds
    // away from zero, giving 3, and -2.5 gives -3.
    QTest::newRow("fixed-binary-below-half") << 2.675 << 2 << 'f' << 2.67;
    QTest::newRow("fixed-exact-half-away-from-zero") << 2.5 << 0 << 'f' << 3.0;
    QTest::newRow("fixed-negative-half") << -2.5 << 0 << 'f' << -3.0;
    QTest::newRow("fixed-more-digits-than-given") << 12.3 << 4 << 'f' << 12.3;
    // In 'g' the precision counts significant digits: 123.45 with 2 gives 120, and 1234567 with 6
    // gives 1234570.
    QTest::newRow("general-significant-digits") << 123.45 << 2 << 'g' << 120.0;
    QTest::newRow("general-large") << 1234567.0 << 6 << 'g' << 1234570.0;
    QTest::newRow("general-short") << 999.9 << 6 << 'g' << 999.9;
    // In 'e' the precision counts digits after the first: 123.45 with 1 gives 1.2e2, which is 120,
    // and 0.000123456 with 2 gives 1.23e-4.
    QTest::newRow("scientific") << 123.45 << 1 << 'e' << 120.0;
    QTest::newRow("scientific-small") << 0.000123456 << 2 << 'e' << 0.000123;
    // Infinity and NaN come back unchanged.
    QTest::newRow("infinity") << Infinity << 2 << 'f' << Infinity;
    QTest::newRow("nan") << NotANumber << 2 << 'g' << NotANumber;
}

void tst_Numeric::round()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(char, format);
    QFETCH(double, rounded);

    const double result = ::round(value, precision, format);
    QVERIFY2(sameDouble(result, rounded),
             qPrintable(
                     QStringLiteral("%1 != %2").arg(result, 0, 'g', 17).arg(rounded, 0, 'g', 17)));
}

void tst_Numeric::roundHugePrecision_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("precision");
    QTest::addColumn<char>("format");

    // A precision read from a damaged setting: every digit the double has is shown, so the
    // value comes back unchanged, the smallest subnormal and the largest double included.
    const double smallest = std::numeric_limits<double>::denorm_min();
    const double largest = std::numeric_limits<double>::max();
    // Each format is paired with the text used to name its rows.
    const struct
    {
        char format;
        const char *name;
    } formats[] = { { 'f', "fixed" },
                    { 'e', "scientific" },
                    { 'g', "general" },
                    { 'E', "scientific-upper" },
                    { 'G', "general-upper" } };
    for (const auto &f : formats) {
        // Every format gets the same six cases, with names such as "fixed-int-max".
        QTest::addRow("%s-int-max", f.name) << 0.1 << std::numeric_limits<int>::max() << f.format;
        QTest::addRow("%s-two-to-thirty", f.name) << 0.1 << (1 << 30) << f.format;
        QTest::addRow("%s-smallest-subnormal", f.name)
                << smallest << std::numeric_limits<int>::max() << f.format;
        QTest::addRow("%s-largest-negative", f.name) << -largest << (1 << 30) << f.format;
        // The smallest subnormal is 2^-1074, whose exact decimal form has 1074 digits after the
        // point, so 1074 is just enough in 'f'; 1075 is one more than any double can need.
        QTest::addRow("%s-just-enough", f.name) << smallest << 1074 << f.format;
        QTest::addRow("%s-one-more", f.name) << 2.675 << 1075 << f.format;
    }
}

void tst_Numeric::roundHugePrecision()
{
    QFETCH(double, value);
    QFETCH(int, precision);
    QFETCH(char, format);

    const double result = ::round(value, precision, format);
    // With so many digits nothing is rounded away, so the result must equal the input exactly, NaN
    // rules aside.
    QVERIFY2(sameDouble(result, value),
             qPrintable(QStringLiteral("%1 != %2").arg(result, 0, 'g', 17).arg(value, 0, 'g', 17)));
}

void tst_Numeric::dilutionList()
{
    const QStringList list = ::dilutionList();
    // The exact entries and their order.
    const QStringList expected { "1/1",   "1/2",  "1/4",  "1/5",  "1/8",  "1/10",  "1/16",
                                 "1/20",  "1/30", "1/40", "1/50", "1/80", "1/100", "1/160",
                                 "1/320", "2/5",  "3/4",  "3/5",  "4/5" };
    QCOMPARE(list, expected);

    const QList<double> values { 1,        0.5,      0.25,  0.2,  0.125,  0.1,  0.0625,
                                 0.05,     1.0 / 30, 0.025, 0.02, 0.0125, 0.01, 0.00625,
                                 0.003125, 0.4,      0.75,  0.6,  0.8 };
    for (int i = 0; i < list.size(); ++i) {
        bool ok = false;
        // Each entry must parse, and its quotient must match the listed value; 1/30 is written as
        // a division because it has no short decimal form.
        QCOMPARE(::fraction(list.at(i), &ok), values.at(i));
        QVERIFY(ok);
    }
}

// A main without a GUI application; eval and fraction need nothing more here.
QTEST_GUILESS_MAIN(tst_Numeric)
#include "tst_numeric.moc"
