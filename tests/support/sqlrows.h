#ifndef SQLROWS_H
#define SQLROWS_H

#include <QList>
#include <QStringList>
#include <QVariantList>

// Reads rows back from a database file, for tests, through a connection of its own ("inspect")
// that is gone afterwards. Where the file cannot be opened or the statement fails, the one row
// is the text "cannot open <path>" or "failed: <sql>", so that a comparison shows why.

// The values of each row; values are bound to the statement's placeholders in order.
QList<QVariantList> rowValues(const QString &path, const QString &sql,
                              const QVariantList &values = {});

// Each row as its columns joined by '|'; write statements in quote() where the kind of a value
// matters.
QStringList rows(const QString &path, const QString &sql);

#endif // SQLROWS_H
