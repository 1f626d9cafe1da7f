#include "driver.h"

#include <QTranslator>

#include <cstdlib>

FILE *logFile = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const char *format = nullptr;
    switch (type) {
    case QtDebugMsg:
        format = "Debug: %s\n";
        break;
    case QtInfoMsg:
        format = "Info: %s\n";
        break;
    case QtWarningMsg:
        format = "Warning: %s\n";
        break;
    case QtCriticalMsg:
        format = "Critical: %s\n";
        break;
    case QtFatalMsg:
        format = "Fatal: %s\n";
        break;
    }
    if (!format || !logFile)
        return;
    fprintf(logFile, format, text.toLocal8Bit().constData());
    if (type == QtFatalMsg) {
        // abort() discards what the stream still buffers: the fatal line and all before it.
        fflush(logFile);
        abort();
    }
}

bool loadTranslator(QTranslator *translator, const QStringList &directories, const QString &name)
{
    for (const QString &directory : directories) {
        if (translator->load(name, directory))
            return true;
    }
    return false;
}
