#include "benchfiles.h"
#include "benchutil.h"
#include "profile.h"

#include <QCoreApplication>

// A named getter after its first read against the variant cast it cannot avoid: the cost
// the getter adds to reading a mark of a result.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const BenchFiles files({ { QStringLiteral("manual_input_flag"), QStringLiteral("M") } });
    if (!files.isValid())
        return 1;

    Profile store;
    const QString defaultValue = QStringLiteral("X");
    store.manual_input_flag(defaultValue);
    // The same text as the member holds: read from the file, so its copies count references
    // (a literal's would not, and the figures would compare reference counting instead).
    const QVariant local = store.value(QStringLiteral("manual_input_flag"));

    volatile int sink = 0; // keeps the reads from being optimised away
    const auto times = medianNanoseconds(
            31, 1000000, [&](int) { sink += store.manual_input_flag(defaultValue).size(); },
            [&](int) { sink += local.value<QString>().size(); });
    report("Profile::manual_input_flag", "QVariant::value<QString>", times);
    return 0;
}
