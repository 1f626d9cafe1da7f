#ifndef LABCORE_QTCOMPATSQL_H
#define LABCORE_QTCOMPATSQL_H

// A field of a record, typed as Qt 6 types them (QMetaType). See labqtcompat.h.

#include <QSqlField>

namespace LabQtCompat {

inline QSqlField sqlField(const QString &name, QMetaType::Type type)
{
    return QSqlField(name, QMetaType(type));
}

} // namespace LabQtCompat

#endif // LABCORE_QTCOMPATSQL_H
