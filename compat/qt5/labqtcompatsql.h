#ifndef LABCORE_QTCOMPATSQL_H
#define LABCORE_QTCOMPATSQL_H

// A field of a record, typed as Qt 5 types them (QVariant::Type). See labqtcompat.h.

#include <QSqlField>

namespace LabQtCompat {

inline QSqlField sqlField(const QString &name, QMetaType::Type type)
{
    return QSqlField(name, QVariant::Type(type));
}

} // namespace LabQtCompat

#endif // LABCORE_QTCOMPATSQL_H
