/*
 * Upgrades data.db inside one transaction: update() begins the upgrade, which reads the schema
 * version, then runs upgrade() and commits, rolling back as soon as upgrade() fails. upgrade()
 * picks its steps by that version. Below 1 it adds two patient columns, rebuilds the six lookup
 * lists so that abbr compares without regard to case, and creates the detail and version tables.
 * Below 2 it recreates the patient delete trigger so that it also clears detail. The version row
 * is written last.
 */
#include "updatedata.h"

namespace {

const char Tag[] = "updatedata";

// The lookup lists, rebuilt so that their short form compares without regard to case, with
// the lines of their create, index and drop statements.
struct LookupList
{
    const char *table;
    int createLine;
    int indexLine;
    int dropLine;
};

// The three numbers of each entry are what rebuildTable() logs with a failed create, index or drop
// statement.
const LookupList lookupLists[] = {
    { "department", 23, 24, 26 }, { "sex", 33, 34, 36 },    { "treatmentRoom", 43, 44, 46 },
    { "diagnosis", 53, 54, 56 },  { "doctor", 63, 64, 66 }, { "operator", 73, 74, 76 },
};

} // namespace

UpdateData::UpdateData(QObject *parent)
    : UpdateBase(QStringLiteral("data.db"), parent)
{ }

bool UpdateData::update()
{
    if (!beginUpgrade())
        return false;
    if (!upgrade()) {
        // Rolling back here, rather than waiting for the destructor, restores the file before
        // update() reports failure.
        rollbackUpgrade();
        return false;
    }
    return commitUpgrade();
}

bool UpdateData::upgrade()
{
    // update() never changes schemaVersion(), so both branches test the version found at the
    // start; a file at 0 runs both.
    if (schemaVersion() < 1) {
        // A failed alter, such as one on a column that already exists, is logged by execute() and
        // the upgrade goes on.
        execute(QStringLiteral("alter table patient add sampleType text"), Tag, 15);
        execute(QStringLiteral("alter table patient add hospitalNo text"), Tag, 16);
        for (const LookupList &list : lookupLists) {
            const QString table = QLatin1String(list.table);
            const QString create = QStringLiteral("create table %1( id integer primary key, "
                                                  "abbr text COLLATE NOCASE, name text)")
                                           .arg(table);
            const QString index =
                    QStringLiteral("create index if not exists %1_index on %1 (abbr)").arg(table);
            // Only a failed copy stops the upgrade; the lists after this one are left as they
            // were, and update() rolls everything back.
            if (!rebuildTable(table, Tag, create, list.createLine, index, list.indexLine,
                              list.dropLine))
                return false;
        }
        execute(QStringLiteral("create table detail(\n"
                               "\tid integer primary key,\n"
                               "\tpatientId integer references patient,\n"
                               "\titem text,\t\t-- 测量项目, 如PT\n"
                               "\tinfo text,\t\t-- 测试详细信息, 如测试通道等\n"
                               "\tunique(patientId, item) on conflict replace)"),
                Tag, 85);
        execute(QStringLiteral("create table version(version integer)"), Tag, 87);
    }
    if (schemaVersion() < 2) {
        // The old trigger is dropped first because creating a trigger whose name exists fails.
        execute(QStringLiteral("drop trigger on_delete_patient"), Tag, 92);
        execute(QStringLiteral("create trigger on_delete_patient after delete on patient\n"
                               "begin\n"
                               "delete from exam where old.sampleNo = exam.sampleNo"
                               " and old.date = exam.date;\n"
                               "delete from result where old.id = result.patientId;\n"
                               "delete from patientExtra where old.id = patientExtra.patientId;\n"
                               "delete from curve where old.id = curve.patientId;\n"
                               "delete from detail where old.id = detail.patientId;\n"
                               "end"),
                Tag, 100);
    }
    // This runs even when neither branch ran, because the upgrade counts only when this write
    // succeeds.
    writeVersion(Tag, 103, 104);
    return true;
}
