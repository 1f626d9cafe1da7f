#include "driver.h"

#include <QTranslator>

#include <cerrno>
#include <cstdlib>
#include <cstring>

FILE *logFile = nullptr;

namespace {

QByteArray logPath;

// The program writes nothing else to standard error, so that this line stands out, and once
// is enough: every later line of the log is lost the same way.
void reportLogFailure(const char *what, int error)
{
    static bool reported = false;
    if (reported)
        return;
    reported = true;
    fprintf(stderr, "dbupdate: %s the log file %s: %s\n", what, logPath.constData(),
            strerror(error));
}

} // namespace

bool openLog(const char *path)
{
    logPath = path;
    // Appended in binary: Windows' text mode would end each line with "\r\n", and the log is
    // to hold the same bytes on every system.
    logFile = fopen(path, "ab");
    if (!logFile)
        reportLogFailure("can't open", errno);
    return logFile;
}

void closeLog()
{
    if (!logFile)
        return;
    // The lines of the run mostly sit in the stream's buffer until now.
    errno = 0;
    const bool failed = ferror(logFile) != 0;
    const bool closeFailed = fclose(logFile) != 0;
    logFile = nullptr;
    if (failed || closeFailed)
        reportLogFailure("can't write", errno ? errno : EIO);
}

void messageHandler(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    const char *format = nullptr;
    switch (type) {
    case QtDebugMsg:
        format = "Debug: %s\n";
        break;
    case QtInfoMsg:
        // The log knows four levels; an informational message has no line in it.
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
    // The failed statements and their errors reach the log as UTF-8, whatever the locale.
    errno = 0;
    fprintf(logFile, format, text.toUtf8().constData());
    if (type == QtFatalMsg) {
        // abort() discards what the stream still buffers: the fatal line and all before it.
        fflush(logFile);
    }
    if (ferror(logFile))
        reportLogFailure("can't write", errno ? errno : EIO);
    if (type == QtFatalMsg)
        abort();
}

bool loadTranslator(QTranslator *translator, const QStringList &directories, const QString &name)
{
    for (const QString &directory : directories) {
        if (translator->load(name, directory))
            return true;
    }
    return false;
}
