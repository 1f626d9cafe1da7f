#include "driver.h"
#include "qtversion.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

// Each upgrader lives only while it runs: the next one registers the default connection anew.
bool runProfileUpdate()
{
    UpdateProfile upgrader;
    return upgrader.update();
}

bool runDataUpdate()
{
    UpdateData upgrader;
    return upgrader.update();
}

bool runQcUpdate()
{
    UpdateQc upgrader;
    return upgrader.update();
}

static int run(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    const QStringList directories = { QStringLiteral("."), QStringLiteral(".."),
                                      QtVersion::libraryPath(QLibraryInfo::TranslationsPath) };
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString &argument : arguments) {
        auto *translator = new QTranslator(&app);
        if (loadTranslator(translator, directories, argument))
            QCoreApplication::installTranslator(translator);
        else
            delete translator;
    }

    if (!runProfileUpdate() || !runDataUpdate() || !runQcUpdate())
        return 1;
    return 0;
}

int main(int argc, char *argv[])
{
    // The log is in place before anything else can emit a message.
    if (argc > 1) {
        logFile = fopen(argv[1], "a");
        if (logFile)
            qInstallMessageHandler(messageHandler);
    }
    const int exitCode = run(argc, argv);
    if (logFile) {
        qInstallMessageHandler(nullptr);
        fclose(logFile);
        logFile = nullptr;
    }
    return exitCode;
}
