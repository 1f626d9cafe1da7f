#ifndef DRIVER_H
#define DRIVER_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>

class QTranslator;

// The log file named by the first argument, opened in append mode; null without one.
extern FILE *logFile;

// Opens the log file at path in append mode; false, said once on standard error, when it
// cannot be opened.
bool openLog(const char *path);
// Closes the log file; a write that failed is said once on standard error.
void closeLog();

// Writes each debug, warning, critical and fatal message to logFile with its level word;
// other messages are dropped. A fatal message is flushed to the file before the process aborts.
// The first write that fails is said on standard error: the log has lost lines.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Loads the translation file name from the first of directories that yields it.
bool loadTranslator(QTranslator *translator, const QStringList &directories, const QString &name);

#endif // DRIVER_H
