#ifndef PROFILE_H
#define PROFILE_H

#include "core_global.h"

#include <QColor>
#include <QObject>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>

/// \file
/// The settings store of the process and owner of the database connections: Profile.

/// The named settings of the store, one row per setting: the value type and the name, which is
/// both the getter's name and the key in the settings table. The order is that of the members.
/// Profile has a getter `Type name(const Type &defaultValue)` and a setter
/// `void set_name(const Type &value, bool write = true)` for each row. The first read fixes a
/// setting for the life of the store: the stored value, else the default of that first call.
/// A setter fixes it too, and writes the value like Profile::setValue().
#define PROFILE_NAMED_SETTINGS(X)                                                                  \
    X(QString, statim_sample_prefix)                                                               \
    X(QString, qc_sample_prefix)                                                                   \
    X(QString, result_is_preparing)                                                                \
    X(QString, result_can_not_be_calculated)                                                       \
    X(QString, result_is_incubating)                                                               \
    X(QString, result_is_analysing)                                                                \
    X(QString, result_not_clotted)                                                                 \
    X(QString, dilution_result_flag)                                                               \
    X(QString, lower_report_limit_flag)                                                            \
    X(QString, upper_report_limit_flag)                                                            \
    X(QString, lower_mark_limit_flag)                                                              \
    X(QString, upper_mark_limit_flag)                                                              \
    X(QString, manual_input_flag)                                                                  \
    X(QColor, color_of_waiting)                                                                    \
    X(QColor, color_of_dispensing)                                                                 \
    X(QColor, color_of_incubating)                                                                 \
    X(QColor, color_of_analysing)                                                                  \
    X(QColor, color_of_null_result)                                                                \
    X(QString, analysis_display_assay)                                                             \
    X(QString, patient_display_fields)                                                             \
    X(int, max_qc_file)                                                                            \
    X(int, qc_method)                                                                              \
    X(QString, hospital)                                                                           \
    X(bool, is_touch_screen)

class ProfilePrivate;

/// The settings store of the process over "profile.db", and the owner of the connections
/// "profile", "data" and "qc". Settings are served from a cache of the whole settings table.
///
/// Threads: the thread that created the store (the owner thread; the GUI thread for
/// instance()) may call everything. Any other thread may call the named getters, keys(), and
/// value() and value2() for keys that the cache holds (every key of the table as the store
/// loaded it, and every key read or set since); all else reaches a connection, which Qt lets
/// only the thread that opened it use, or a named setting's member, which the owner thread
/// reads without a lock. A statement that fails is logged on Qt's warning channel, naming the
/// key and the driver's error; the call then answers from the cache or with the default. A
/// "profile.db" that cannot be read is shown as a warning box (see warning()).
class CORE_EXPORT Profile : public QObject
{
    Q_OBJECT

public:
    /// The store of the process, made at the first call (on the GUI thread, after the
    /// application object) over "profile.db" in the working directory.
    static Profile &instance();

    /// A store over "profile.db" in the working directory.
    explicit Profile(QObject *parent = nullptr);
    /// A store over the settings file fileName; "data.db" and "qc.db" come from the working
    /// directory all the same.
    explicit Profile(const QString &fileName, QObject *parent = nullptr);
    /// Leaves the connections registered: code elsewhere may still hold and use them.
    ~Profile() override;

    /// The connection "profile" to the settings file, opened again when someone closed it.
    QSqlDatabase database() const;
    /// The connection "data" to "data.db", opened again when someone closed it.
    QSqlDatabase dataDatabase() const;
    /// The connection "qc" to "qc.db", opened again when someone closed it.
    QSqlDatabase qcDatabase() const;

    /// The setting under key, or defaultValue when it has no valid value. A key missing from
    /// the table is remembered as missing; a lookup that failed is logged and asked again next
    /// time.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant());
    /// The setting under key, failing that under fallbackKey, failing that defaultValue.
    QVariant value2(const QString &key, const QString &fallbackKey,
                    const QVariant &defaultValue = QVariant());
    /// Caches the value; with write also stores it in the settings table at once
    /// (an invalid value deletes the row). A failed statement is logged; the cache keeps the
    /// value.
    void setValue(const QString &key, const QVariant &value, bool write = true);
    /// Removes the setting from the cache and deletes its row; a failed statement is logged.
    void remove(const QString &key);
    /// The keys the cache holds: those of the settings table when the store was made, and
    /// every key read or set since.
    QStringList keys() const;

    // The named settings, keyed by the getter's name. The first read fixes a setting for the
    // life of the store: the stored value, else the default of that first call. A setter
    // fixes it too, and writes the value like setValue.
    // On the owner thread a getter fixes the setting and then reads its member without a lock.
    // On any other thread it reads, under the cache's lock, the value the setting was fixed
    // to, else the cached value, else the default, and fixes nothing. A setter called on
    // another thread changes nothing and warns.
    /// \cond
#define PROFILE_DECLARE_SETTING(Type, name)                                                        \
    Type name(const Type &defaultValue);                                                           \
    void set_##name(const Type &value, bool write = true);
    PROFILE_NAMED_SETTINGS(PROFILE_DECLARE_SETTING)
#undef PROFILE_DECLARE_SETTING
    /// \endcond

private:
    struct ProcessStore
    {
    };
    // The store of instance(), known to instance() while init() runs.
    explicit Profile(ProcessStore);
    void init(const QString &fileName);

    Q_DISABLE_COPY(Profile)

    /// \cond
#define PROFILE_DECLARE_MEMBER(Type, name) QVariant m_##name;
    PROFILE_NAMED_SETTINGS(PROFILE_DECLARE_MEMBER)
#undef PROFILE_DECLARE_MEMBER
    /// \endcond

    ProfilePrivate *d;
};

#endif // PROFILE_H
