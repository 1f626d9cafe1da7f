/*
 * Tests the profile store's typed named settings against a database file that each test creates in
 * its own scratch directory, which is also the current directory while the test runs. The Setting
 * table, built by a macro from each getter and setter pair, puts all twenty-four settings behind
 * one QVariant interface, so one data-driven test covers every type. Each test seeds rows with
 * storeRow, builds a Profile, then checks the getters, the store's generic cache and the file.
 * readInChildProcess reruns this executable with "--read", where main hands over to readSettings,
 * to see what a fresh process reads. The thread tests use onOtherThread and StartLine to read from
 * threads other than the one that built the store, or from several threads at once.
 */
#include "console.h"
#include "fixtures.h"
#include "messages.h"
#include "profile.h"
#include "sqlrows.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// One named setting seen through variants, so that one table of tests covers all of them.
struct Setting
{
    // The setting's member name, which is also the name column of its row in the profile table
    // (storedValue and storeRow look rows up by it).
    QString key;
    // Metatype id of the getter's value type; sample, storedForm and readSettings switch on it to
    // pick values of the right type.
    int type;
    // Calls the named getter with the variant converted to the setting's type as its default, and
    // wraps the getter's result back into a QVariant.
    std::function<QVariant(Profile &, const QVariant &)> get;
    // Calls the matching set_ method; the bool is passed on as the setter's write flag.
    std::function<void(Profile &, const QVariant &, bool)> set;
};

// #name gives the key and set_##name the setter, so each name must be a Profile getter with a
// matching set_ method. Both lambdas convert through value<Type>(), so a variant of another type
// is converted rather than rejected.
#define SETTING(Type, name)                                                                        \
    Setting                                                                                        \
    {                                                                                              \
        QStringLiteral(#name), qMetaTypeId<Type>(),                                                \
                [](Profile &p, const QVariant &d) {                                                \
                    return QVariant::fromValue(p.name(d.value<Type>()));                           \
                },                                                                                 \
                [](Profile &p, const QVariant &v, bool write) {                                    \
                    p.set_##name(v.value<Type>(), write);                                          \
                }                                                                                  \
    }

// The twenty-four settings in their declared order.
const QList<Setting> &settings()
{
    // A function-local static, built once on first use. Its order is the row order of the data
    // tests and the line order the child prints for writeFlag.
    static const QList<Setting> all {
        SETTING(QString, statim_sample_prefix),
        SETTING(QString, qc_sample_prefix),
        SETTING(QString, result_is_preparing),
        SETTING(QString, result_can_not_be_calculated),
        SETTING(QString, result_is_incubating),
        SETTING(QString, result_is_analysing),
        SETTING(QString, result_not_clotted),
        SETTING(QString, dilution_result_flag),
        SETTING(QString, lower_report_limit_flag),
        SETTING(QString, upper_report_limit_flag),
        SETTING(QString, lower_mark_limit_flag),
        SETTING(QString, upper_mark_limit_flag),
        SETTING(QString, manual_input_flag),
        SETTING(QColor, color_of_waiting),
        SETTING(QColor, color_of_dispensing),
        SETTING(QColor, color_of_incubating),
        SETTING(QColor, color_of_analysing),
        SETTING(QColor, color_of_null_result),
        SETTING(QString, analysis_display_assay),
        SETTING(QString, patient_display_fields),
        SETTING(int, max_qc_file),
        SETTING(int, qc_method),
        SETTING(QString, hospital),
        SETTING(bool, is_touch_screen),
    };
    return all;
}

#undef SETTING

// A linear search over the table. An unknown key ends the process through qFatal; in the child
// that gives a nonzero exit, which readInChildProcess turns into a "child failed" line.
Setting setting(const QString &key)
{
    for (const Setting &s : settings()) {
        if (s.key == key)
            return s;
    }
    // qFatal does not return, which is why no value follows the loop.
    qFatal("no setting %s", qPrintable(key));
}

// Two distinct values of a setting's type, the first one as it is stored.
QVariant sample(int type, int which)
{
    // which is 0 or 1, and the two results always differ. For Bool, 0 gives true and 1 gives
    // false. The default branch covers QColor: red for 0 and #123456 for 1. The second string is
    // non-Latin text, so comparisons also cover characters outside ASCII.
    switch (type) {
    case QMetaType::QString:
        return which ? QStringLiteral("第二") : QStringLiteral("first");
    case QMetaType::Int:
        return which ? 7 : 42;
    case QMetaType::Bool:
        return which == 0;
    default:
        return QVariant::fromValue(which ? QColor(0x12, 0x34, 0x56) : QColor(Qt::red));
    }
}

// The form the table holds after a written set, and what store.value returns after any set.
// Strings are kept as they are, ints become qlonglong (42 or 7), bools become qlonglong 1 or 0,
// and colours become name() text, such as "#ff0000" for red or "#123456".
QVariant storedForm(int type, int which)
{
    switch (type) {
    case QMetaType::QString:
        return sample(type, which);
    case QMetaType::Int:
        return qlonglong(sample(type, which).toInt());
    case QMetaType::Bool:
        return qlonglong(sample(type, which).toBool() ? 1 : 0);
    default:
        return sample(type, which).value<QColor>().name();
    }
}

// An absent row gives an invalid QVariant, which firstReadWins relies on to show that nothing was
// written.
QVariant storedValue(const QString &path, const QString &key)
{
    const QList<QVariantList> found =
            rowValues(path, QStringLiteral("select value from profile where name = ?"), { key });
    return found.isEmpty() ? QVariant() : found.first().value(0);
}

// The literal is put into the SQL unchanged, so callers quote text themselves ("'old'") and pass
// numbers and NULL bare. "insert or replace" overwrites any row already stored for the key.
bool storeRow(const QString &path, const QString &key, const QString &literal)
{
    return Fixtures::exec(
            path,
            QStringLiteral("insert or replace into profile values('%1', %2)").arg(key, literal));
}

// What a later process reads: this executable run with "--read" in the directory.
// Prints one line per setting, the getter's value as text.
QStringList readInChildProcess(const QString &dir, const QStringList &keys, bool boolDefault)
{
    // The child gets the same scratch directory as its working directory that init gives this
    // process.
    QProcess child;
    child.setWorkingDirectory(dir);
    // The arguments are "--read", then "1" or "0" for the boolean default, then the keys, matching
    // what main and readSettings expect.
    child.start(QCoreApplication::applicationFilePath(),
                QStringList { QStringLiteral("--read"), boolDefault ? "1" : "0" } + keys);
    // On a timeout or a nonzero exit, the result is one line carrying the child's stderr, so the
    // caller's QCOMPARE fails and shows the reason.
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return { QStringLiteral("child failed: ")
                 + QString::fromUtf8(child.readAllStandardError()) };
    // SkipEmptyParts drops the empty piece after the final newline, leaving one entry per key.
    return QString::fromUtf8(consoleText(child.readAllStandardOutput()))
            .split('\n', Qt::SkipEmptyParts);
}

// Colours print as HexArgb, so red prints as "#ffff0000" and an invalid colour as "invalid". Other
// values print through toString, so bools print as "true" or "false" and ints in decimal.
QString asText(const QVariant &value)
{
    if (value.userType() == QMetaType::QColor) {
        const QColor colour = value.value<QColor>();
        return colour.isValid() ? colour.name(QColor::HexArgb) : QStringLiteral("invalid");
    }
    return value.toString();
}

// The child's side of readInChildProcess.
int readSettings(const QStringList &arguments)
{
    // arguments holds the flag first and the keys after it, since main has already dropped the
    // program name and "--read".
    const bool boolDefault = arguments.at(0) == QLatin1String("1");
    // The child reads through the shared instance, not a Profile of its own.
    Profile &profile = Profile::instance();
    for (const QString &key : arguments.mid(1)) {
        const Setting s = setting(key);
        // Defaults are chosen per type: the passed bool, blue, -1 or "default". Apart from the
        // bool, none of them equals a sample, so a default cannot pass for a stored value.
        const QVariant defaultValue = s.type == QMetaType::Bool ? QVariant(boolDefault)
                : s.type == QMetaType::QColor
                ? QVariant::fromValue(QColor(Qt::blue))
                : QVariant(s.type == QMetaType::Int ? QVariant(-1)
                                                    : QVariant(QStringLiteral("default")));
        // Prints one "key=value" line per key in argument order, which the parent compares line by
        // line.
        std::printf("%s=%s\n", qPrintable(key), qPrintable(asText(s.get(profile, defaultValue))));
    }
    return 0;
}

// Runs f on a thread of its own and returns its result once the thread has ended.
template<typename F>
auto onOtherThread(F f) -> decltype(f())
{
    // result is default-constructed first and written by the thread through the reference capture;
    // join makes the write finish before it is read.
    decltype(f()) result;
    std::thread thread([&] { result = f(); });
    thread.join();
    return result;
}

// Lets a number of threads wait for each other, so that their next calls run at once.
class StartLine
{
public:
    // threads must equal the number of arrive calls that will be made, or the arrivals wait
    // forever.
    explicit StartLine(int threads)
        : m_waiting(threads)
    { }
    void arrive()
    {
        // Each caller counts itself off and then spins until the count reaches zero. The counter
        // is never reset, so a StartLine serves one start only.
        --m_waiting;
        while (m_waiting.load() > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> m_waiting;
};

} // namespace

// The named settings over a store of a scratch directory; a child process of this
// executable reads what a later process would.
class tst_NamedSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstReadWins_data();
    void firstReadWins();
    void storedRowWins_data();
    void storedRowWins();
    void writeFlag_data();
    void writeFlag();
    void conversions_data();
    void conversions();
    void colourForms_data();
    void colourForms();
    void laterChangesUnseen_data();
    void laterChangesUnseen();
    void setterBeforeGetter_data();
    void setterBeforeGetter();
    void busyFirstReadNotFixed_data();
    void busyFirstReadNotFixed();
    void otherThread_data();
    void otherThread();
    void firstReadOnThreads();
    void setterWhileThreadsRead_data();
    void setterWhileThreadsRead();

private:
    // Adds a "key" column with one row per setting, named after the key, in table order.
    void allSettings();
    // Only valid between init and cleanup, because m_dir is replaced in each init and reset in
    // each cleanup.
    QString path() const { return m_dir->filePath(QStringLiteral("profile.db")); }

    // A fresh temporary directory per test, so no test sees rows or files left by another.
    QScopedPointer<QTemporaryDir> m_dir;
    // The directory the run started in, returned to at each cleanup.
    QString m_previousDir;
};

void tst_NamedSettings::initTestCase()
{
    TestMessages::install();
    // Taken once, before any init changes the current directory.
    m_previousDir = QDir::currentPath();
}

void tst_NamedSettings::init()
{
    // Replacing the pointer first discards any directory object left over.
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    QVERIFY(Fixtures::createAll(m_dir->path(), 2, false));
    // The test's own Profile and readInChildProcess's child both start with this as the current
    // directory.
    QVERIFY(QDir::setCurrent(m_dir->path()));
}

void tst_NamedSettings::cleanup()
{
    // The current directory is moved out of the scratch directory and the connections are closed
    // before it is removed, so nothing still uses it during removal.
    QVERIFY(QDir::setCurrent(m_previousDir));
    Fixtures::closeConnections();
    Fixtures::removeDirectory(m_dir->path());
    m_dir.reset();
    // Fails the test if a message was logged that no TestMessages::expect call announced.
    QVERIFY_NO_UNEXPECTED_MESSAGES();
}

void tst_NamedSettings::allSettings()
{
    QTest::addColumn<QString>("key");
    for (const Setting &s : settings())
        QTest::newRow(qPrintable(s.key)) << s.key;
}

void tst_NamedSettings::firstReadWins_data()
{
    allSettings();
}

// With no row stored, the first read returns its own default, sample 0. The second read passes
// sample 1 but still gets sample 0, so the first read's result stays fixed for this store.
void tst_NamedSettings::firstReadWins()
{
    QFETCH(QString, key);
    const Setting s = setting(key);

    Profile store;
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 0));
    QCOMPARE(s.get(store, sample(s.type, 1)), sample(s.type, 0));
    // The miss reached the store and was cached there; the file stays untouched.
    QVERIFY(store.keys().contains(key));
    // The cached entry for the key is a miss: the generic value still returns its own default.
    QCOMPARE(store.value(key, QStringLiteral("store default")),
             QVariant(QStringLiteral("store default")));
    QCOMPARE(storedValue(path(), key), QVariant());
}

void tst_NamedSettings::storedRowWins_data()
{
    allSettings();
}

// The row holds the stored form of sample 1. The getter returns sample 1 both times, although its
// default is sample 0.
void tst_NamedSettings::storedRowWins()
{
    QFETCH(QString, key);
    const Setting s = setting(key);

    // Ints and bools go in bare, strings and colours quoted. For example, max_qc_file gets 7,
    // is_touch_screen 0, hospital '第二' and color_of_waiting '#123456'.
    QVERIFY(storeRow(path(), key,
                     s.type == QMetaType::Int || s.type == QMetaType::Bool
                             ? storedForm(s.type, 1).toString()
                             : "'" + storedForm(s.type, 1).toString() + "'"));
    Profile store;
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
}

void tst_NamedSettings::writeFlag_data()
{
    QTest::addColumn<bool>("write");

    QTest::newRow("in-memory") << false;
    QTest::newRow("written") << true;
}

// Every row first holds the text 'old'. Each setter then sets sample 0 with the row's write flag,
// and the getter must return sample 0 even when given sample 1 as its default.
void tst_NamedSettings::writeFlag()
{
    QFETCH(bool, write);

    QStringList keys;
    for (const Setting &s : settings()) {
        // The same quoted text is stored for every type, so the unwritten case also shows how each
        // type converts stored text.
        QVERIFY(storeRow(path(), s.key, QStringLiteral("'old'")));
        keys.append(s.key);
    }
    {
        // The inner block destroys the store before the file and the child are checked.
        Profile store;
        for (const Setting &s : settings()) {
            s.set(store, sample(s.type, 0), write);
            QCOMPARE(s.get(store, sample(s.type, 1)), sample(s.type, 0));
            // The store's cache agrees with the member, in the stored form.
            QCOMPARE(store.value(s.key), storedForm(s.type, 0));
        }
    }

    // A later process. Unwritten, it reads the old text, converted as any stored text is; its
    // boolean default differs from the sample so that a default cannot pass for it.
    QStringList expected;
    for (const Setting &s : settings()) {
        // The file changes only when the write flag was set; otherwise the row still holds "old".
        QCOMPARE(storedValue(path(), s.key),
                 write ? storedForm(s.type, 0) : QVariant(QStringLiteral("old")));
        QString later;
        // A written value reads back as its sample's text, for example "#ffff0000" for red, "42"
        // and "true". An unwritten one reads "old" converted: no valid colour, int 0, bool true,
        // string "old".
        if (write)
            later = asText(sample(s.type, 0));
        else if (s.type == QMetaType::QColor)
            later = QStringLiteral("invalid");
        else if (s.type == QMetaType::Int)
            later = QStringLiteral("0");
        else if (s.type == QMetaType::Bool)
            later = QStringLiteral("true"); // any text but "", "0" and "false" is true
        else
            later = QStringLiteral("old");
        expected.append(s.key + "=" + later);
    }
    QCOMPARE(readInChildProcess(m_dir->path(), keys, false), expected);
}

// Each row stores a raw SQL literal, then reads it with a default chosen to differ from the
// expected result, so falling back to the default would fail.
void tst_NamedSettings::conversions_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("literal"); // the stored value as SQL
    QTest::addColumn<QVariant>("defaultValue");
    QTest::addColumn<QVariant>("expected");

    // Stored values that do not parse as a colour give this invalid colour, not the blue default.
    const QVariant noColour = QVariant::fromValue(QColor());
    const QVariant blue = QVariant::fromValue(QColor(Qt::blue));
    const QVariant red = QVariant::fromValue(QColor(Qt::red));
    QTest::newRow("colour-nonsense") << "color_of_waiting"
                                     << "'nonsense'" << blue << noColour;
    QTest::newRow("colour-empty") << "color_of_waiting"
                                  << "''" << blue << noColour;
    QTest::newRow("colour-null") << "color_of_waiting"
                                 << "NULL" << blue << noColour;
    QTest::newRow("colour-integer") << "color_of_waiting"
                                    << "255" << blue << noColour;
    QTest::newRow("colour-upper-case") << "color_of_waiting"
                                       << "'#FF0000'" << blue << red;
    QTest::newRow("colour-short") << "color_of_waiting"
                                  << "'#f00'" << blue << red;
    QTest::newRow("colour-keyword") << "color_of_waiting"
                                    << "'red'" << blue << red;
    // Eight hex digits carry alpha first, so the result is red with alpha 0x80.
    QTest::newRow("colour-alpha") << "color_of_waiting"
                                  << "'#80ff0000'" << blue
                                  << QVariant::fromValue(QColor(255, 0, 0, 0x80));

    // Integer 0, '0', 'false', 'FALSE', '' and NULL all read false over a true default; 1 and
    // 'true' read true over a false default.
    QTest::newRow("bool-integer-0") << "is_touch_screen"
                                    << "0" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-text-0") << "is_touch_screen"
                                 << "'0'" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-false") << "is_touch_screen"
                                << "'false'" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-FALSE") << "is_touch_screen"
                                << "'FALSE'" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-empty") << "is_touch_screen"
                                << "''" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-null") << "is_touch_screen"
                               << "NULL" << QVariant(true) << QVariant(false);
    QTest::newRow("bool-integer-1") << "is_touch_screen"
                                    << "1" << QVariant(false) << QVariant(true);
    QTest::newRow("bool-true") << "is_touch_screen"
                               << "'true'" << QVariant(false) << QVariant(true);

    QTest::newRow("int-integer") << "max_qc_file"
                                 << "12" << QVariant(3) << QVariant(12);
    // Blanks around digits in text are accepted.
    QTest::newRow("int-text") << "max_qc_file"
                              << "' 12 '" << QVariant(3) << QVariant(12);
    // Reals round to the nearest integer, and halves round up: 12.7 gives 13, 2.5 gives 3, -2.5
    // gives -2 and -12.7 gives -13.
    QTest::newRow("int-real") << "max_qc_file"
                              << "12.7" << QVariant(3) << QVariant(13);
    QTest::newRow("int-real-half") << "max_qc_file"
                                   << "2.5" << QVariant(3) << QVariant(3);
    QTest::newRow("int-real-negative-half") << "max_qc_file"
                                            << "-2.5" << QVariant(3) << QVariant(-2);
    QTest::newRow("int-real-negative") << "qc_method"
                                       << "-12.7" << QVariant(3) << QVariant(-13);
    // 4294967301 is 2^32 + 5, so the expected value is the real truncated and reduced modulo 2^32,
    // which is 5.
    QTest::newRow("int-real-beyond-int") << "qc_method"
                                         << "4294967301.0" << QVariant(3) << QVariant(5);
    // Text that is not a number, and empty text, read as 0, not as the default 3.
    QTest::newRow("int-nonsense") << "max_qc_file"
                                  << "'abc'" << QVariant(3) << QVariant(0);
    QTest::newRow("int-empty") << "qc_method"
                               << "''" << QVariant(3) << QVariant(0);

    // Empty and NULL rows read as an empty or null string, not as the default; numbers read as
    // their text.
    QTest::newRow("text-empty") << "hospital"
                                << "''" << QVariant("default") << QVariant("");
    QTest::newRow("text-null") << "hospital"
                               << "NULL" << QVariant("default") << QVariant(QString());
    QTest::newRow("text-integer") << "hospital"
                                  << "42" << QVariant("default") << QVariant("42");
    QTest::newRow("text-real") << "manual_input_flag"
                               << "0.5" << QVariant("M") << QVariant("0.5");
}

// Reading twice checks that the converted value is what the store keeps, not a result of the first
// call only.
void tst_NamedSettings::conversions()
{
    QFETCH(QString, key);
    QFETCH(QString, literal);
    QFETCH(QVariant, defaultValue);
    QFETCH(QVariant, expected);
    const Setting s = setting(key);

    QVERIFY(storeRow(path(), key, literal));
    Profile store;
    QCOMPARE(s.get(store, defaultValue), expected);
    QCOMPARE(s.get(store, defaultValue), expected);
}

// stored is the text the file holds, and readLater is what a later process prints. Alpha is not
// stored, so a half-transparent red reads back later as opaque, and an invalid colour is stored as
// empty text and reads back invalid.
void tst_NamedSettings::colourForms_data()
{
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("readLater");

    QTest::newRow("opaque") << QColor(0x12, 0xab, 0xef) << QVariant("#12abef") << "#ff12abef";
    QTest::newRow("alpha-dropped") << QColor(255, 0, 0, 128) << QVariant("#ff0000") << "#ffff0000";
    QTest::newRow("invalid") << QColor() << QVariant("") << "invalid";
}

// In memory the getter returns the colour exactly as set, alpha included, even where the file
// keeps it without alpha.
void tst_NamedSettings::colourForms()
{
    QFETCH(QColor, colour);
    QFETCH(QVariant, stored);
    QFETCH(QString, readLater);

    {
        Profile store;
        // Written with the write flag, then the store is destroyed at the end of the block before
        // the file is read.
        store.set_color_of_waiting(colour, true);
        QCOMPARE(store.color_of_waiting(Qt::blue), colour);
    }
    QCOMPARE(storedValue(path(), QStringLiteral("color_of_waiting")), stored);
    QCOMPARE(readInChildProcess(m_dir->path(), { QStringLiteral("color_of_waiting") }, false),
             QStringList { "color_of_waiting=" + readLater });
}

void tst_NamedSettings::laterChangesUnseen_data()
{
    QTest::addColumn<bool>("viaRemove");
    QTest::addColumn<bool>("write");

    QTest::newRow("set-value-in-memory") << false << false;
    QTest::newRow("set-value-written") << false << true;
    QTest::newRow("remove") << true << true;
}

// Once the getter has fixed hospital from the stored row, a later generic setValue or remove does
// not change what the getter returns. The generic value does change.
void tst_NamedSettings::laterChangesUnseen()
{
    QFETCH(bool, viaRemove);
    QFETCH(bool, write);

    QVERIFY(storeRow(path(), QStringLiteral("hospital"), QStringLiteral("'第一医院'")));
    Profile store;
    QCOMPARE(store.hospital(QStringLiteral("default")), QStringLiteral("第一医院"));
    // The remove row has no use for write; it is set only to fill the column.
    if (viaRemove)
        store.remove(QStringLiteral("hospital"));
    else
        store.setValue(QStringLiteral("hospital"), QStringLiteral("changed"), write);
    QCOMPARE(store.hospital(QStringLiteral("default")), QStringLiteral("第一医院"));
    QCOMPARE(store.value(QStringLiteral("hospital"), QStringLiteral("default")),
             QVariant(viaRemove ? QStringLiteral("default") : QStringLiteral("changed")));
}

void tst_NamedSettings::setterBeforeGetter_data()
{
    allSettings();
}

// A setter called before any read fixes the value, so the stored row 'stored' is never used,
// whatever it would convert to for the setting's type.
void tst_NamedSettings::setterBeforeGetter()
{
    QFETCH(QString, key);
    const Setting s = setting(key);

    QVERIFY(storeRow(path(), key, QStringLiteral("'stored'")));
    Profile store;
    s.set(store, sample(s.type, 1), false);
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
}

void tst_NamedSettings::busyFirstReadNotFixed_data()
{
    // One setting of each type: all getters come from one pattern.
    QTest::addColumn<QString>("key");
    // These four keys give one setting each of QString, QColor, int and bool.
    for (const char *key : { "hospital", "color_of_waiting", "max_qc_file", "is_touch_screen" })
        QTest::newRow(key) << QString::fromLatin1(key);
}

// A first read that met a busy file gives the default but does not fix the setting: the
// next read, with the file free, gets the stored value.
void tst_NamedSettings::busyFirstReadNotFixed()
{
    QFETCH(QString, key);
    const Setting s = setting(key);

    // Built before the row is inserted, so the row is not in what the store loaded and the getter
    // has to ask the file.
    Profile store;
    // Stored after the store loaded the table, so that the first read asks the file.
    QVERIFY(storeRow(path(), key,
                     s.type == QMetaType::Int || s.type == QMetaType::Bool
                             ? storedForm(s.type, 1).toString()
                             : "'" + storedForm(s.type, 1).toString() + "'"));
    Fixtures::shortenBusyWait(QStringLiteral("profile"));
    {
        // While the holder exists, the read fails with the expected "database is locked" warning.
        // The holder is destroyed at the closing brace, before the later reads.
        Fixtures::Holder holder(path());
        QVERIFY(holder.isHolding());
        TestMessages::expect(QtWarningMsg,
                             QByteArray("Profile::value: cannot read \"" + key.toUtf8()
                                        + "\": database is locked Unable to execute statement")
                                     .constData());
        // The failed read returns the default, sample 0. The two reads after it return the stored
        // sample 1, so the failure fixed nothing.
        QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 0));
    }
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
}

void tst_NamedSettings::otherThread_data()
{
    // Take "missing-unread": no row is stored, so the other thread gets its own default "other"
    // without fixing it, and the owner then fixes its default "owner", which the other thread sees
    // afterwards. In "missing-fixed-by-owner", the owner's earlier read fixes "owner" first.
    QTest::addColumn<bool>("stored"); // the table holds hospital = 'stored'
    QTest::addColumn<QString>("before"); // what the owner thread does first
    QTest::addColumn<QString>("elsewhere"); // what another thread reads, with default "other"
    QTest::addColumn<QString>("owner"); // what the owner thread reads then, with default "owner"

    // An empty before means the owner does nothing before the other thread's first read.
    QTest::newRow("stored-unread") << true << ""
                                   << "stored"
                                   << "stored";
    QTest::newRow("missing-unread") << false << ""
                                    << "other"
                                    << "owner";
    QTest::newRow("missing-fixed-by-owner") << false << "read"
                                            << "owner"
                                            << "owner";
    QTest::newRow("set-by-owner") << true << "set"
                                  << "set"
                                  << "set";
    QTest::newRow("changed-after-fixing") << true << "read-then-change"
                                          << "stored"
                                          << "stored";
    QTest::newRow("removed-after-fixing") << true << "read-then-remove"
                                          << "stored"
                                          << "stored";
    // A setter called from another thread logs a warning and changes neither the named setting nor
    // the generic value.
    QTest::newRow("set-elsewhere-refused") << true << "set-elsewhere"
                                           << "stored"
                                           << "stored";
}

// Another thread reads a named setting as the owner thread would read it, once fixed, and
// fixes nothing itself.
void tst_NamedSettings::otherThread()
{
    QFETCH(bool, stored);
    QFETCH(QString, before);
    QFETCH(QString, elsewhere);
    QFETCH(QString, owner);

    if (stored)
        QVERIFY(storeRow(path(), QStringLiteral("hospital"), QStringLiteral("'stored'")));
    Profile store;
    const QString key = QStringLiteral("hospital");
    // "read", "read-then-change" and "read-then-remove" all begin with a read by the owner that
    // fixes the setting.
    if (before.startsWith(QLatin1String("read")))
        store.hospital(QStringLiteral("owner"));
    if (before == QLatin1String("read-then-change"))
        store.setValue(key, QStringLiteral("changed"));
    if (before == QLatin1String("read-then-remove"))
        store.remove(key);
    if (before == QLatin1String("set"))
        store.set_hospital(QStringLiteral("set"), false);
    if (before == QLatin1String("set-elsewhere")) {
        TestMessages::expect(QtWarningMsg,
                             "Profile::set_hospital: not called on the thread that created the "
                             "store; the setting is unchanged");
        QVERIFY(onOtherThread([&] {
            store.set_hospital(QStringLiteral("elsewhere"), false);
            return true;
        }));
        // The refused setter left the store's generic value at the stored row.
        QCOMPARE(store.value(key), QVariant(QStringLiteral("stored")));
    }

    // The other thread reads first, then the owner, then the other thread again, which must now
    // see whatever the owner fixed.
    QCOMPARE(onOtherThread([&] { return store.hospital(QStringLiteral("other")); }), elsewhere);
    QCOMPARE(store.hospital(QStringLiteral("owner")), owner);
    QCOMPARE(onOtherThread([&] { return store.hospital(QStringLiteral("other")); }), owner);
}

// Four threads, the owner among them, make the first read of every setting at once, store
// after store: each gets the stored value, and none of them breaks the others' reads.
void tst_NamedSettings::firstReadOnThreads()
{
    // Every setting's row holds sample 1 in stored form, quoted as in storedRowWins.
    for (const Setting &s : settings()) {
        QVERIFY(storeRow(path(), s.key,
                         s.type == QMetaType::Int || s.type == QMetaType::Bool
                                 ? storedForm(s.type, 1).toString()
                                 : "'" + storedForm(s.type, 1).toString() + "'"));
    }
    const int threads = 4;
    // Atomic because all four threads may increment it.
    std::atomic<int> wrong { 0 };
    for (int round = 0; round < 1000; ++round) {
        // A fresh store each round, so that every round's reads are first reads.
        Profile store;
        // Counts the three spawned threads and the calling thread.
        StartLine start(threads);
        const auto readAll = [&] {
            start.arrive();
            for (const Setting &s : settings()) {
                // Any read other than the stored sample 1, including the default sample 0, is
                // counted as wrong.
                if (s.get(store, sample(s.type, 0)) != sample(s.type, 1))
                    ++wrong;
            }
        };
        std::vector<std::thread> others;
        for (int i = 1; i < threads; ++i)
            others.emplace_back(readAll);
        // The calling thread, which built the store, reads too, so the owner's first reads race
        // with the others'.
        readAll();
        for (std::thread &thread : others)
            thread.join();
    }
    QCOMPARE(wrong.load(), 0);
}

// Under Wine a lock that other threads hold costs a round trip to Wine's server: fewer rounds
// there keep the run within minutes, and still overlap the readers many thousand times.
#ifdef Q_OS_WIN
const int SetterRounds = 20000;
#else
const int SetterRounds = 500000;
#endif

void tst_NamedSettings::setterWhileThreadsRead_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("color_of_waiting") << QStringLiteral("color_of_waiting");
    QTest::newRow("hospital") << QStringLiteral("hospital");
}

// The owner thread sets a setting again and again while three other threads read it: each
// read gets one of the values set, whole.
void tst_NamedSettings::setterWhileThreadsRead()
{
    QFETCH(QString, key);
    // Both keys are read by the threads below with a green colour as the getter's default,
    // converted to the setting's type.
    const Setting s = setting(key);

    Profile store;
    // Set before the readers start, so even the first read has a value that counts as right.
    s.set(store, sample(s.type, 0), false);
    const int readers = 3;
    // The setter thread also arrives, hence readers + 1.
    StartLine start(readers + 1);
    std::atomic<bool> done { false };
    std::atomic<int> wrong { 0 };
    std::atomic<qint64> reads { 0 };
    std::vector<std::thread> others;
    for (int i = 0; i < readers; ++i) {
        others.emplace_back([&] {
            start.arrive();
            while (!done.load()) {
                const QVariant value = s.get(store, QVariant::fromValue(QColor(Qt::green)));
                // A read counts as wrong unless it equals one of the two samples exactly, so a
                // torn or default value is caught.
                if (value != sample(s.type, 0) && value != sample(s.type, 1))
                    ++wrong;
                ++reads;
            }
        });
    }
    // The setter alternates: even i sets sample 0 and odd i sets sample 1. SetterRounds is even,
    // so the last i is odd and the final value is sample 1, which the last check expects.
    start.arrive();
    for (int i = 0; i < SetterRounds; ++i)
        s.set(store, sample(s.type, i % 2), false);
    // Readers finish their current read and leave the loop; the joins follow.
    done = true;
    for (std::thread &thread : others)
        thread.join();
    QCOMPARE(wrong.load(), 0);
    // Makes sure some reads happened, so that zero wrong reads shows something.
    QVERIFY(reads.load() > 0);
    QCOMPARE(s.get(store, sample(s.type, 0)), sample(s.type, 1));
}

int main(int argc, char **argv)
{
    // The child path needs "--read" and at least the boolean flag; mid(2) drops the program name
    // and "--read".
    if (argc >= 3 && qstrcmp(argv[1], "--read") == 0) {
        // The child uses a core application, with no GUI, and runs no tests.
        QCoreApplication app(argc, argv);
        return readSettings(QCoreApplication::arguments().mid(2));
    }
    // Otherwise this is the normal test run.
    QApplication app(argc, argv);
    tst_NamedSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_namedsettings.moc"
