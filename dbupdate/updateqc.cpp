/*
 * Opens qc.db, creating it when missing; update() changes nothing, reporting success.
 */
#include "updateqc.h"

UpdateQc::UpdateQc(QObject *parent)
    : UpdateBase(QStringLiteral("qc.db"), parent, MissingFile::Create)
{ }

bool UpdateQc::update()
{
    return true;
}
