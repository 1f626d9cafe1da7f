#ifndef SQLERROR_P_H
#define SQLERROR_P_H

#include <QSqlError>

// SQLite's primary result codes that our programs tell apart.
enum SqliteCode {
    SqliteError = 1, // an SQL error: no such table or column, a syntax error
    NoMemory = 7,
    ReadOnly = 8,
    IoError = 10,
    Corrupt = 11,
    Full = 13,
    NotADatabase = 26
};

// SQLite's primary result code of a failed statement; 0 without one. Qt 6's driver turns on
// SQLite's extended result codes (779 for a damaged index, 1811 for a constraint raised by a
// trigger, 2067 for a unique one); the primary code is the low byte of each.
int sqliteCode(const QSqlError &error);

// The error of a statement with its primary result code, as the log has always shown it
// ("19" for any failed constraint).
QSqlError primaryError(const QSqlError &error);

// Warns of a failed statement with the line "tag(n): " and the error with its primary code.
// The tag and number together are a historical log id that the analyser's logs are searched
// for, not a source file and line: they stay as they are when the code moves.
void warnSqlError(const char *tag, int n, const QSqlError &error);

#endif // SQLERROR_P_H
