#include "driver.h"
#include "labqtcompat.h"
#include "updatedata.h"
#include "updateprofile.h"
#include "updateqc.h"

#include <QCoreApplication>
#include <QDir>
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

    // Last, the translations folder of the install, found from the program's own folder.
    const QStringList directories = { QStringLiteral("."), QStringLiteral(".."),
                                      LabQtCompat::libraryPath(QLibraryInfo::TranslationsPath),
                                      QDir(QCoreApplication::applicationDirPath())
                                              .filePath(QStringLiteral(
                                                      DBUPDATE_INSTALLED_TRANSLATIONS)) };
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
    if (argc > 1 && openLog(argv[1]))
        qInstallMessageHandler(messageHandler);
    const int exitCode = run(argc, argv);
    if (logFile) {
        qInstallMessageHandler(nullptr);
        closeLog();
    }
    return exitCode;
}
