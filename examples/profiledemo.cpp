#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

// profiledemo [dir]: opens the database files of dir (the working directory by default)
// through the settings store of the process and prints a few settings. A console program:
// complaints about the files go to stderr instead of message boxes.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 2) {
        err << "usage: profiledemo [dir]\n";
        return 2;
    }
    if (arguments.size() == 2 && !QDir::setCurrent(arguments.at(1))) {
        err << "profiledemo: cannot change into " << arguments.at(1) << '\n';
        return 1;
    }

    Profile &profile = Profile::instance();
    const QStringList keys { QStringLiteral("statim_sample_prefix"),
                             QStringLiteral("qc_sample_prefix"), QStringLiteral("schedule/test/PT"),
                             QStringLiteral("FIB/report/dilution"), QStringLiteral("hospital") };
    out << "settings in " << QDir::currentPath() << '\n';
    for (const QString &key : keys) {
        const QVariant value = profile.value(key);
        out << "  " << key << " = "
            << (value.isValid() ? value.toString() : QStringLiteral("(not set)")) << '\n';
    }
    out << "keys: " << profile.keys().size() << '\n';
    return 0;
}
