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

namespace {

// The place of each named setting in the order of the members.
enum SettingIndex {
#define PROFILE_SETTING_INDEX(Type, name) Index_##name,
    PROFILE_NAMED_SETTINGS(PROFILE_SETTING_INDEX)
#undef PROFILE_SETTING_INDEX
            SettingCount
};

} // namespace

class ProfilePrivate
{
public:
    QString fileName;
    QHash<QString, QVariant> cache;
    // The value each named setting was fixed to, as its member holds it, for the threads that
    // may not touch the members. Only the owner thread fixes a setting or sets one.
    QVariant fixed[SettingCount];
    QReadWriteLock lock; // guards cache and fixed; never held while a statement runs
    // The thread that created the store: the one that reads and writes the members.
    Qt::HANDLE owner = nullptr;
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

bool onOwnerThread(const ProfilePrivate &d)
{
    return QThread::currentThreadId() == d.owner;
}

// The member keeps the value converted to its type, so that reads cost no conversion; the
// conversion gives the same value however often it runs. The copy in fixed is what the other
// threads read.
void fixMember(ProfilePrivate &d, QVariant &member, int index, const QVariant &value)
{
    member = value;
    QWriteLocker locker(&d.lock);
    d.fixed[index] = value;
}

// A named setting read on another thread than the owner's: the value it was fixed to, else
// what the cache holds, else the default. It fixes nothing and leaves the member alone, which
// the owner thread reads and writes without a lock; a key that the cache lacks is not looked
// up, since only the owner thread may use the connection.
template<typename T>
T settingElsewhere(ProfilePrivate &d, int index, const char *key, const T &defaultValue)
{
    QReadLocker locker(&d.lock);
    const QVariant &fixed = d.fixed[index];
    if (fixed.isValid())
        return *static_cast<const T *>(fixed.constData());
    const auto it = d.cache.constFind(QLatin1String(key));
    return it != d.cache.constEnd() && it->isValid() ? settingValue<T>(*it) : defaultValue;
}

// A read of a named setting off the short path, kept out of line so that the short path stays
// short: the first read on the owner thread, or any read on another thread. A lookup that
// failed left no entry in the cache: it fixes nothing, and the next read asks again.
template<typename T>
Q_NEVER_INLINE T readSetting(Profile &profile, ProfilePrivate &d, QVariant &member, int index,
                             const char *key, const T &defaultValue)
{
    if (!onOwnerThread(d))
        return settingElsewhere(d, index, key, defaultValue);
    if (!member.isValid()) {
        const QString name = QLatin1String(key);
        const QVariant value = profile.value(name, QVariant::fromValue(defaultValue));
        {
            QReadLocker locker(&d.lock);
            if (!d.cache.contains(name))
                return defaultValue;
        }
        fixMember(d, member, index, QVariant::fromValue(settingValue<T>(value)));
    }
    return *static_cast<const T *>(member.constData());
}

// A setter called on another thread than the owner's would race with the owner's lock-free
// reads of the member: it changes nothing, and the developer hears why.
void warnNotOwner(const char *name)
{
    qWarning("Profile::set_%s: not called on the thread that created the store; the setting "
             "is unchanged",
             name);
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
    d->owner = QThread::currentThreadId();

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

// On the owner thread, a read after the first costs the thread check, the member's validity
// and the copy of the value: no lock, no lookup, no conversion (Qt 6's would be slower).
#define PROFILE_DEFINE_SETTING(Type, name)                                                         \
    Type Profile::name(const Type &defaultValue)                                                   \
    {                                                                                              \
        if (Q_LIKELY(onOwnerThread(*d)) && Q_LIKELY(m_##name.isValid()))                           \
            return *static_cast<const Type *>(m_##name.constData());                               \
        return readSetting(*this, *d, m_##name, Index_##name, #name, defaultValue);                \
    }                                                                                              \
                                                                                                   \
    void Profile::set_##name(const Type &value, bool write)                                        \
    {                                                                                              \
        if (!onOwnerThread(*d)) {                                                                  \
            warnNotOwner(#name);                                                                   \
            return;                                                                                \
        }                                                                                          \
        fixMember(*d, m_##name, Index_##name, QVariant::fromValue(value));                         \
        setValue(QStringLiteral(#name), storedForm(value), write);                                 \
    }
PROFILE_NAMED_SETTINGS(PROFILE_DEFINE_SETTING)
#undef PROFILE_DEFINE_SETTING
