#ifndef DRIVER_H
#define DRIVER_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>

class QTranslator;

// The log file named by the first argument, opened in append mode; null without one.
extern FILE *logFile;

// Writes every message of the toolkit to logFile with its level word; a fatal message is
// flushed to the file before the process aborts.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

// Loads the translation file name from the first of directories that yields it.
bool loadTranslator(QTranslator *translator, const QStringList &directories, const QString &name);

#endif // DRIVER_H
