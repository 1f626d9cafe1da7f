/*
 * Upgrades profile.db in one transaction through upgradeInTransaction(). It then re-seeds
 * settings, reagents and assay values whenever the upgrade reaches its end, including on a file
 * already at the current version. upgrade() refuses a file without a profile table. Below version
 * 1 it rebuilds user with a case-insensitive unique name and adds curveInfo and its clean-up
 * trigger; below version 2 it keys curve_index on name plus instrUuid. The Setting tables are
 * turned into SQL by statement(), and translated texts become literals through quoted().
 */
#include "updateprofile.h"

#include <QSqlDatabase>

namespace {

// Labels every failure this file logs.
const char Tag[] = "updateprofile";

// Replace overwrites the key's row, InsertOrAbort relies on the insert failing, with the failure
// logged and tolerated by execute(), when the key already has a row, and Delete removes the key;
// its value is unused.
enum class Seed { Replace, InsertOrAbort, Delete };

// A settings key written (or removed) on every run; value is an SQL literal.
struct Setting
{
    Seed kind;
    const char *key;
    const char *value;
    int line;
};

// line is the number logged with a failed insert; the other fields fill the reagent columns of the
// same names.
struct Reagent
{
    int line;
    int type;
    const char *name;
    int initVolume;
    int alarmLimit;
    int vialType;
};

// Latex and Saline are deleted by seed() before this table inserts them again, and the single
// Buffer row gives way to the per-assay Buffer entries.
const Reagent reagents[] = {
    { 81, 0, "Latex", 2000, 200, 3 },        { 82, 0, "FDP", 2000, 200, 3 },
    { 83, 2, "Saline", 6500, 200, 6 },       { 84, 2, "Buffer(PT)", 6500, 200, 6 },
    { 85, 2, "Buffer(APTT)", 6500, 200, 6 }, { 86, 2, "Buffer(FIB)", 6500, 200, 6 },
    { 87, 2, "Buffer(TT)", 6500, 200, 6 },   { 88, 2, "Buffer(DD)", 6500, 200, 6 },
    { 89, 2, "Buffer(EX)", 6500, 200, 6 },   { 90, 2, "Buffer(EN)", 6500, 200, 6 },
    { 91, 2, "Buffer(FDP)", 6500, 200, 6 },  { 92, 5, "DD ct", 1000, 200, 1 },
    { 93, 5, "FDP ct", 1000, 200, 1 },
};

// The DD and FDP settings and the removed disable keys.
const Setting assaySettings[] = {
    { Seed::Replace, "DD/mix/times", "3", 95 },
    { Seed::Replace, "DD/max_clot_time", "240", 96 },
    { Seed::Replace, "specialValue/DD/P", "0.1", 97 },
    { Seed::Replace, "DD/priority", "10", 98 },
    { Seed::Replace, "FDP/max_clot_time", "240", 99 },
    { Seed::Replace, "specialValue/FDP/P", "0.1", 100 },
    { Seed::Delete, "DD/disable", nullptr, 101 },
    { Seed::Delete, "II/disable", nullptr, 102 },
    { Seed::Delete, "V/disable", nullptr, 103 },
    { Seed::Delete, "VII/disable", nullptr, 104 },
    { Seed::Delete, "X/disable", nullptr, 105 },
    { Seed::Delete, "VIII/disable", nullptr, 106 },
    { Seed::Delete, "IX/disable", nullptr, 107 },
    { Seed::Delete, "XI/disable", nullptr, 108 },
    { Seed::Delete, "XII/disable", nullptr, 109 },
    { Seed::Delete, "FDP/disable", nullptr, 110 },
    { Seed::Replace, "reagent/initVolume", "'初始量[ul]'", 112 },
    { Seed::Replace, "reagent/alarmLimit", "'报警限[ul]'", 113 },
    { Seed::Replace, "reagent/interruptLimit", "'中断限[ul]'", 114 },
    { Seed::Replace, "patient/hospitalNo", "'住院号'", 115 },
};

// Schedule timings and FIB thresholds: the user's own values are kept.
const Setting scheduleSettings[] = {
    { Seed::InsertOrAbort, "schedule/sample", "6", 120 },
    { Seed::InsertOrAbort, "schedule/reagent", "6", 121 },
    { Seed::InsertOrAbort, "schedule/mix", "2", 122 },
    { Seed::InsertOrAbort, "schedule/dilution", "12", 123 },
    { Seed::InsertOrAbort, "schedule/dilution/1/10", "12", 124 },
    { Seed::InsertOrAbort, "schedule/dilution/1/20", "17", 125 },
    { Seed::InsertOrAbort, "schedule/dilution/1/40", "22", 126 },
    { Seed::InsertOrAbort, "schedule/clean", "10", 127 },
    { Seed::InsertOrAbort, "schedule/test/PT", "27", 128 },
    { Seed::InsertOrAbort, "schedule/test/FIB/table", "'0.2,25;0.1,35;0.05,45;0.025,65'", 129 },
    { Seed::InsertOrAbort, "schedule/test/APTT", "50", 130 },
    { Seed::InsertOrAbort, "schedule/test/TT", "35", 131 },
    { Seed::InsertOrAbort, "schedule/test/II", "30", 132 },
    { Seed::InsertOrAbort, "schedule/test/V", "30", 133 },
    { Seed::InsertOrAbort, "schedule/test/VII", "30", 134 },
    { Seed::InsertOrAbort, "schedule/test/X", "30", 135 },
    { Seed::InsertOrAbort, "schedule/test/VIII", "30", 136 },
    { Seed::InsertOrAbort, "schedule/test/IX", "30", 137 },
    { Seed::InsertOrAbort, "schedule/test/XI", "30", 138 },
    { Seed::InsertOrAbort, "schedule/test/XII", "30", 139 },
    { Seed::InsertOrAbort, "analyst/FIB/odPercent", "0.5", 141 },
    { Seed::Replace, "analyst/FIB/odThreshold",
      "'4,0.008; 6,0.004; 10,0.0025; 20,0.001; 40,0.0005'", 142 },
};

// The value is pasted unquoted, so text values carry their own quotes in the tables; for example {
// Replace, "DD/mix/times", "3" } gives replace into profile values('DD/mix/times', 3). Delete
// ignores the value.
QString statement(const Setting &setting)
{
    const QString key = QString::fromUtf8(setting.key);
    switch (setting.kind) {
    case Seed::Replace:
        return QStringLiteral("replace into profile values('%1', %2)")
                .arg(key, QString::fromUtf8(setting.value));
    case Seed::InsertOrAbort:
        return QStringLiteral("insert or abort into profile values('%1', %2)")
                .arg(key, QString::fromUtf8(setting.value));
    case Seed::Delete:
        return QStringLiteral("delete from profile where name='%1'").arg(key);
    }
    return QString();
}

// A text as an SQL literal: a translation may hold a single quote.
QString quoted(const QString &text)
{
    // Each single quote is doubled, so it's becomes the literal 'it''s'.
    QString literal = text;
    literal.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + literal + QLatin1Char('\'');
}

} // namespace

UpdateProfile::UpdateProfile(QObject *parent)
    : UpdateBase(QStringLiteral("profile.db"), parent)
{ }

bool UpdateProfile::update()
{
    return upgradeInTransaction([this] { return upgrade(); });
}

bool UpdateProfile::upgrade()
{
    // Without its settings table the file cannot be seeded: it is no settings file of the
    // application, or an empty one, and the analyser would start on it without its settings.
    const QSqlDatabase db =
            QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // Table names are matched without regard to case; returning false here makes
    // upgradeInTransaction() roll the transaction back.
    if (!db.tables().contains(QStringLiteral("profile"), Qt::CaseInsensitive)) {
        qWarning("Can't update profile.db to version 2: it has no profile table");
        return false;
    }
    if (schemaVersion() < 1) {
        // An empty index with 0 creates no index; a failed copy of the users aborts the whole
        // upgrade.
        if (!rebuildTable(QStringLiteral("user"), Tag,
                          QStringLiteral("create table user( id integer primary key, name text "
                                         "unique COLLATE NOCASE, password text, level integer "
                                         "default 0, hide integer default 0 )"),
                          23, QString(), 0, 25))
            return false;
        execute(QStringLiteral("-- curve debug info, since v1\n"
                               "create table curveInfo (\n"
                               "\tcurveId integer references curve,\n"
                               "\tname text not null,\n"
                               "\tvalue,\n"
                               "\tunique (curveId, name) on conflict replace\n"
                               "\t)"),
                Tag, 34);
        // If exists lets this succeed on a file without the trigger, so the new trigger, which
        // also clears curveInfo, always replaces the old one.
        execute(QStringLiteral("drop trigger if exists deleteCurve"), Tag, 36);
        execute(QStringLiteral("create trigger deleteCurve after delete on curve\n"
                               "begin\n"
                               "delete from curvePoint where curvePoint.curveId = old.id;\n"
                               "delete from curveVariable where curveVariable.curveId = old.id;\n"
                               "delete from curveReagent where curveReagent.curveId = old.id;\n"
                               "delete from curveInfo where curveInfo.curveId = old.id;\n"
                               "end"),
                Tag, 43);
        execute(QStringLiteral("create table version(version integer)"), Tag, 46);
    }
    if (schemaVersion() < 2) {
        execute(QStringLiteral("alter table curve add column instrUuid text"), Tag, 51);
        // Every existing curve gets a NULL instrUuid, and SQLite lets NULLs repeat in a unique
        // index, so rows with the same name do not block the new index.
        execute(QStringLiteral("drop index curve_index"), Tag, 52);
        execute(QStringLiteral("create unique index curve_index on curve(name, instrUuid)"), Tag,
                53);
    }
    // The version is written before seeding, so seed() runs after the schema steps on every
    // successful run.
    writeVersion(Tag, 61, 62);
    seed();
    return true;
}

void UpdateProfile::seed()
{
    execute(QStringLiteral("replace into profile values('FIB/report/dilution', '1/10')"), Tag, 64);
    // All four captions at once, so that a marker inside a translation stays as written.
    const QString dilution = QStringLiteral("%1;1/5;1/10;1/20;1/30,%2;1/5;1/10;1/20;1/30;1/40,"
                                            "%3;1/1;1/2;1/4;1/8,%4;1/1;3/4;1/2;1/4")
                                     .arg(tr("梯度1"), tr("梯度2"), tr("梯度3"), tr("梯度4"));
    // Quoting the assembled value doubles any single quote that a translated caption brings, so
    // the statement keeps one literal.
    execute(QStringLiteral("replace into profile values('dilution', %1)").arg(quoted(dilution)),
            Tag, 73);
    execute(QStringLiteral("replace into profile values('patient/sampleType', %1)")
                    .arg(quoted(tr("样本类型"))),
            Tag, 76);

    // The three old reagent names go first; the loop below inserts Latex and Saline again with
    // their new values.
    execute(QStringLiteral("delete from reagent where name = 'Buffer'"), Tag, 78);
    execute(QStringLiteral("delete from reagent where name = 'Latex'"), Tag, 79);
    execute(QStringLiteral("delete from reagent where name = 'Saline'"), Tag, 80);
    // Each arg() fills the lowest remaining marker, so FDP gives values(0, 'FDP', 2000, 200, 3).
    for (const Reagent &reagent : reagents) {
        execute(QStringLiteral("replace into reagent (type, name, initVolume, alarmLimit, "
                               "vialType) values(%1, '%2', %3, %4, %5)")
                        .arg(reagent.type)
                        .arg(QLatin1String(reagent.name))
                        .arg(reagent.initVolume)
                        .arg(reagent.alarmLimit)
                        .arg(reagent.vialType),
                Tag, reagent.line);
    }

    for (const Setting &setting : assaySettings)
        execute(statement(setting), Tag, setting.line);

    // Both corrections run on every seed, not only when upgrading from an older version.
    execute(QStringLiteral("update assayCalibration set funX='Log' where name='DD'"), Tag, 117);
    execute(QStringLiteral("update assayItem set precision=0 where name='OD'"), Tag, 118);

    // The schedule keys are seeded last. The InsertOrAbort entries only add keys the user lacks,
    // while analyst/FIB/odThreshold is Replace and overwrites any stored value.
    for (const Setting &setting : scheduleSettings)
        execute(statement(setting), Tag, setting.line);
}
