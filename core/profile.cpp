#include "profile.h"

#include "labglobal.h"
#include "sqlerror_p.h"

#include <QHash>
#include <QReadWriteLock>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <cmath>

class ProfilePrivate
{
public:
    QString fileName;
    QHash<QString, QVariant> cache;
    QReadWriteLock lock; // guards cache alone; never held while a statement runs
};

namespace {

const QString profileConnection = QStringLiteral("profile");
const QString dataConnection = QStringLiteral("data");
const QString qcConnection = QStringLiteral("qc");

// Registers a connection under name, replacing any earlier one of that name, and opens it.
QSqlDatabase openConnection(const QString &name, const QString &fileName)
{
    if (QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(fileName);
    db.open();
    return db;
}

// Why the schema of an open connection cannot be read (a file that another program holds,
// a damaged one), or an empty text. Such a file is not a wrong one; a file that is no
// database at all (SQLite's code 26) reads as one without tables.
QString schemaError(const QSqlDatabase &db)
{
    if (!db.isOpen())
        return QString();
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("select count(*) from sqlite_master")))
        return QString();
    const QSqlError error = query.lastError();
    return sqliteCode(error) == NotADatabase ? QString() : error.text();
}

// Opens "data.db" or "qc.db" and tells the user when it is not usable.
void openDataFile(const QString &name, const QString &fileName)
{
    const QSqlDatabase db = openConnection(name, fileName);
    const bool unreadable = !schemaError(db).isEmpty();
    if (!db.isOpen() || unreadable)
        warning(Profile::tr("无法打开数据库文件 %1").arg(fileName), QMessageBox::Ok,
                QMessageBox::NoButton);
    if (!unreadable && db.tables(QSql::Tables).isEmpty())
        warning(Profile::tr("错误的数据库文件 %1").arg(fileName), QMessageBox::Ok,
                QMessageBox::NoButton);
}

// Runs a statement on the settings table with its values bound. On failure *error gets the
// driver's text: the connection's own when it could not be opened again.
bool runStatement(const QSqlDatabase &db, QSqlQuery &query, const QString &statement,
                  const QVariantList &values, QString *error)
{
    if (!db.isOpen()) {
        *error = db.lastError().text();
        return false;
    }
    if (query.prepare(statement)) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (query.exec())
            return true;
    }
    *error = query.lastError().text();
    return false;
}

// The store goes on after a failed statement, serving what it has; the developer hears why.
void warnFailed(const char *operation, const char *action, const QString &key, const QString &error)
{
    qWarning("Profile::%s: cannot %s \"%s\": %s", operation, action, qUtf8Printable(key),
             qUtf8Printable(error));
}

// The form in which a named setting goes to the settings table: colours by their "#rrggbb"
// name (an invalid colour as empty text, which reads back as no colour), booleans as 1 or 0.
template<typename T>
QVariant storedForm(const T &value)
{
    return QVariant::fromValue(value);
}

QVariant storedForm(const QColor &colour)
{
    return colour.isValid() ? colour.name() : QStringLiteral("");
}

QVariant storedForm(bool value)
{
    return int(value);
}

// A stored setting as T. A real read as an int rounds half up (-2.5 gives -2) as it always
// has; Qt 6's conversion would round half away from zero. Out of range, the 64-bit value is
// cut to int as before.
template<typename T>
T settingValue(const QVariant &stored)
{
    return stored.value<T>();
}

template<>
int settingValue<int>(const QVariant &stored)
{
    if (stored.userType() != QMetaType::Double)
        return stored.value<int>();
    const double rounded = std::floor(stored.toDouble() + 0.5);
    if (!(std::abs(rounded) < 9.2e18))
        return 0;
    return int(qint64(rounded));
}

// The first read of a named setting, kept out of line so that later reads stay short. The
// member keeps the value converted to its type, so that those reads cost no conversion; the
// conversion gives the same value however often it runs. A lookup that failed left no entry
// in the cache: it fixes nothing, and the next read asks again.
template<typename T>
Q_NEVER_INLINE bool fixSetting(Profile &profile, ProfilePrivate &d, QVariant &member,
                               const char *key, const T &defaultValue)
{
    const QString name = QLatin1String(key);
    const QVariant value = profile.value(name, QVariant::fromValue(defaultValue));
    {
        QReadLocker locker(&d.lock);
        if (!d.cache.contains(name))
            return false;
    }
    member = QVariant::fromValue(settingValue<T>(value));
    return true;
}

// The store of the process while its constructor runs. Its warning boxes run an event loop,
// and a handler that reads a setting meanwhile must get this store: entering the construction
// of the static a second time would hang the process. Other threads wait for the static.
std::atomic<Profile *> processStoreInConstruction { nullptr };

} // namespace

Profile &Profile::instance()
{
    Profile *const building = processStoreInConstruction.load(std::memory_order_acquire);
    if (Q_UNLIKELY(building) && building->thread() == QThread::currentThread())
        return *building;
    static Profile profile { ProcessStore() };
    return profile;
}

Profile::Profile(ProcessStore)
    : QObject(nullptr)
    , d(nullptr)
{
    processStoreInConstruction.store(this, std::memory_order_release);
    init(QStringLiteral("profile.db"));
    processStoreInConstruction.store(nullptr, std::memory_order_release);
}

Profile::Profile(QObject *parent)
    : QObject(parent)
    , d(nullptr)
{
    init(QStringLiteral("profile.db"));
}

Profile::Profile(const QString &fileName, QObject *parent)
    : QObject(parent)
    , d(nullptr)
{
    init(fileName);
}

// The connections stay registered: code elsewhere may still hold and use them.
Profile::~Profile()
{
    delete d;
}

void Profile::init(const QString &fileName)
{
    d = new ProfilePrivate;
    d->fileName = fileName;

    const QSqlDatabase db = openConnection(profileConnection, fileName);
    const QString unreadable = schemaError(db);
    if (!db.isOpen() || !unreadable.isEmpty())
        warning(tr("无法加载配置文件 %1\n%2")
                        .arg(fileName, db.isOpen() ? unreadable : db.lastError().text()),
                QMessageBox::Ok, QMessageBox::NoButton);
    if (unreadable.isEmpty() && db.tables(QSql::Tables).isEmpty())
        warning(tr("错误的配置文件 %1").arg(fileName), QMessageBox::Ok, QMessageBox::NoButton);

    // Nobody else can see the store yet, so the cache is filled without the lock.
    if (db.isOpen()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("select name, value from profile"))) {
            while (query.next())
                d->cache.insert(query.value(0).toString(), query.value(1));
        }
    }

    openDataFile(dataConnection, QStringLiteral("data.db"));
    openDataFile(qcConnection, QStringLiteral("qc.db"));
}

QSqlDatabase Profile::database() const
{
    return QSqlDatabase::database(profileConnection, true);
}

QSqlDatabase Profile::dataDatabase() const
{
    return QSqlDatabase::database(dataConnection, true);
}

QSqlDatabase Profile::qcDatabase() const
{
    return QSqlDatabase::database(qcConnection, true);
}

QVariant Profile::value(const QString &key, const QVariant &defaultValue)
{
    {
        QReadLocker locker(&d->lock);
        const auto it = d->cache.constFind(key);
        if (it != d->cache.constEnd())
            return it->isValid() ? *it : defaultValue;
    }

    // A miss is cached too (as an invalid entry), so the table is asked once per key; a
    // lookup that failed is not a miss, and the next one asks again.
    QVariant found;
    QString error;
    const QSqlDatabase db = database();
    QSqlQuery query(db);
    bool answered = runStatement(
            db, query, QStringLiteral("select value from profile where name = ?"), { key }, &error);
    if (answered && query.next()) {
        found = query.value(0);
    } else if (answered && query.lastError().isValid()) {
        answered = false; // the row could not be fetched
        error = query.lastError().text();
    }
    if (!answered) {
        warnFailed("value", "read", key, error);
        return defaultValue;
    }

    {
        QWriteLocker locker(&d->lock);
        d->cache.insert(key, found);
    }
    return found.isValid() ? found : defaultValue;
}

QVariant Profile::value2(const QString &key, const QString &fallbackKey,
                         const QVariant &defaultValue)
{
    const QVariant first = value(key, QVariant());
    return first.isValid() ? first : value(fallbackKey, defaultValue);
}

void Profile::setValue(const QString &key, const QVariant &value, bool write)
{
    {
        QWriteLocker locker(&d->lock);
        d->cache.insert(key, value);
    }
    if (!write)
        return;

    const QSqlDatabase db = database();
    QSqlQuery query(db);
    QString error;
    const bool done = value.isValid()
            ? runStatement(
                    db, query,
                    QStringLiteral("insert or replace into profile (name, value) values(?,?)"),
                    { QVariant(key), value }, &error)
            : runStatement(db, query, QStringLiteral("delete from profile where name = ?"),
                           { QVariant(key) }, &error);
    if (!done)
        warnFailed("setValue", value.isValid() ? "write" : "delete", key, error);
}

void Profile::remove(const QString &key)
{
    {
        QWriteLocker locker(&d->lock);
        d->cache.remove(key);
    }

    const QSqlDatabase db = database();
    QSqlQuery query(db);
    QString error;
    if (!runStatement(db, query, QStringLiteral("delete from profile where name = ?"),
                      { QVariant(key) }, &error))
        warnFailed("remove", "delete", key, error);
}

QStringList Profile::keys() const
{
    QReadLocker locker(&d->lock);
    return d->cache.keys();
}

#define PROFILE_DEFINE_SETTING(Type, name)                                                         \
    Type Profile::name(const Type &defaultValue)                                                   \
    {                                                                                              \
        if (Q_UNLIKELY(!m_##name.isValid())                                                        \
            && !fixSetting(*this, *d, m_##name, #name, defaultValue))                              \
            return defaultValue;                                                                   \
        /* The member always holds a Type: no conversion to look for (Qt 6's is slower). */        \
        return *static_cast<const Type *>(m_##name.constData());                                   \
    }                                                                                              \
                                                                                                   \
    void Profile::set_##name(const Type &value, bool write)                                        \
    {                                                                                              \
        m_##name = QVariant::fromValue(value);                                                     \
        setValue(QStringLiteral(#name), storedForm(value), write);                                 \
    }
PROFILE_NAMED_SETTINGS(PROFILE_DEFINE_SETTING)
#undef PROFILE_DEFINE_SETTING
