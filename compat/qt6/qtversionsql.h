#ifndef QTVERSIONSQL_H
#define QTVERSIONSQL_H

// A field of a record, typed as Qt 6 types them (QMetaType). See qtversion.h.

#include <QSqlField>

namespace QtVersion {

inline QSqlField sqlField(const QString &name, QMetaType::Type type)
{
    return QSqlField(name, QMetaType(type));
}

} // namespace QtVersion

#endif // QTVERSIONSQL_H
