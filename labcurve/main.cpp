// labcurve: lists, draws, exports and imports the clot curves stored in data.db.

#include "curvecsv.h"
#include "curveplot.h"
#include "curvestore.h"
#include "failure.h"
#include "outputfile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

namespace {

// Files larger than this are not read into memory as a curve.
const qint64 MaxCsvBytes = qint64(1) << 30;

// The command's options, held as one set so that main() registers the same objects with the parser
// that run() then tests with isSet() and reads with value(); where an option is not given, value()
// returns its default, so --size reads as 1200x800 and --type as raw.
struct Options
{
    QCommandLineOption dir { QStringLiteral("dir"),
                             QStringLiteral("Work on the database files in <dir> instead of the "
                                            "working directory."),
                             QStringLiteral("dir") };
    QCommandLineOption od { QStringLiteral("od"),
                            QStringLiteral("plot, export: the optical density that the raw "
                                           "signal converts to, not the signal itself.") };
    QCommandLineOption output { { QStringLiteral("o"), QStringLiteral("output") },
                                QStringLiteral("plot: the picture to write, .png, .svg or .pdf; "
                                               "export: a CSV file instead of standard output."),
                                QStringLiteral("file") };
    QCommandLineOption size { QStringLiteral("size"),
                              QStringLiteral("plot: the size of a PNG or SVG picture in pixels "
                                             "(default 1200x800)."),
                              QStringLiteral("WxH"), QStringLiteral("1200x800") };
    QCommandLineOption type { QStringLiteral("type"),
                              QStringLiteral("import: what the y values are, raw or od (default "
                                             "raw)."),
                              QStringLiteral("raw|od"), QStringLiteral("raw") };
};

// Accepts only text that QString::toInt reads whole, such as "42" or "-3"; for "4a" or an empty
// argument it reports BadInput through fail(), and *patientId is left at the 0 that toInt gives on
// failure.
bool parsePatient(const QString &text, int *patientId, Failure *failure)
{
    bool ok = false;
    *patientId = text.toInt(&ok);
    return ok
            || fail(failure, Failure::BadInput,
                    QStringLiteral("patient \"%1\" is not a patient id (a whole "
                                   "number)")
                            .arg(text));
}

// The case is lowered before splitting at x, so "1200X800" reads as 1200 by 800. "1200x800x2"
// gives three parts: *size is then not assigned and both ok flags stay false, so the check below
// fails before size is read. Each side must lie within 100 to 10000.
bool parseSize(const QString &text, QSize *size, Failure *failure)
{
    const QStringList parts = text.toLower().split(QLatin1Char('x'));
    bool okWidth = false;
    bool okHeight = false;
    if (parts.size() == 2)
        *size = QSize(parts.at(0).toInt(&okWidth), parts.at(1).toInt(&okHeight));
    if (!okWidth || !okHeight || size->width() < 100 || size->height() < 100
        || size->width() > 10000 || size->height() > 10000)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("size \"%1\" is not WxH with a width and a height "
                                   "of 100 to 10000 pixels")
                            .arg(text));
    return true;
}

// Writes bytes as the whole of an output.
bool writeWhole(OutputFile *out, const QByteArray &bytes, Failure *failure)
{
    // Succeeds only when the output opens, the one write takes every byte and finish() flushes and
    // commits. A short write reaches finish() as not written, so it never replaces an earlier file
    // of that name.
    return out->open(failure) && out->finish(out->device()->write(bytes) == bytes.size(), failure);
}

// The files of the database directory (the working directory by now) with the journals that
// SQLite keeps beside them: an output that replaced one of them would destroy the laboratory's
// data.
QStringList databaseFiles()
{
    QStringList files;
    // Three databases with four suffixes each give twelve paths, from data.db to qc.db-shm.
    for (const char *name : { "data.db", "profile.db", "qc.db" }) {
        for (const char *suffix : { "", "-journal", "-wal", "-shm" })
            files << QDir::current().absoluteFilePath(QLatin1String(name) + QLatin1String(suffix));
    }
    return files;
}

// The title of a curve's picture: its sample, the sample's date and the item; the patient id
// where the patient row is gone.
QString titleOf(int patientId, const QString &item)
{
    // The lookup's result is not checked: whenever sample.number comes back empty the title falls
    // back to the patient id, and an empty date is left out.
    CurveStore::Sample sample;
    Failure ignored;
    CurveStore::sample(patientId, &sample, &ignored);
    QStringList parts;
    parts << (sample.number.isEmpty() ? QStringLiteral("Patient %1").arg(patientId)
                                      : QStringLiteral("Sample %1").arg(sample.number));
    if (!sample.date.isEmpty())
        parts << sample.date;
    parts << item;
    // With no sample number and no date, patient 7 and item PT give "Patient 7  ·  PT".
    return parts.join(QStringLiteral("  ·  "));
}

// Checks the picture format from the output name before the store is read, fetches the curve,
// converts it to OD when asked, builds the subtitle and only then opens the output, so any failure
// before the open leaves an earlier file of that name as it was.
bool runPlot(int patientId, const QString &item, const QString &output, bool od, const QSize &size,
             OutputFile *out, Failure *failure)
{
    CurvePlot::Format format;
    if (!CurvePlot::formatOf(output, &format))
        return fail(failure, Failure::BadInput,
                    QStringLiteral("unknown picture format of %1: the name must end in "
                                   ".png, .svg or .pdf")
                            .arg(output));
    ClotCurve stored;
    if (!CurveStore::fetch(patientId, item, &stored, failure))
        return false;

    // toType() runs whenever --od is set, but converted is true only for a curve stored as raw; a
    // curve already stored as OD is drawn as stored and gets no baseline window.
    ClotCurve curve = od ? stored.toType(ClotCurve::OD) : stored;
    const bool converted = od && stored.type() == ClotCurve::Raw;
    // The conversion leaves the later segments as raw signal, which has no place on an OD axis.
    const int segments = curve.segments().size();
    // Only the first segment is kept: a raw curve of 3 segments plots segment 1, and segments
    // still counts 3 for the subtitle.
    if (converted && segments > 1)
        curve.setSegments(curve.segments().mid(0, 1));
    QString what;
    double from = 0.0;
    double to = 0.0;
    // baselineWindow() is asked only for a converted curve; in every other case window stays false
    // and the plot gets no baseline band.
    const bool window = converted && stored.baselineWindow(&from, &to);
    if (converted)
        what = window ? QStringLiteral("OD of the raw signal, baseline %1–%2 s")
                                .arg(QString::number(from, 'g', 6), QString::number(to, 'g', 6))
                      : QStringLiteral("OD of the raw signal (no baseline window)");
    else if (curve.type() == ClotCurve::OD)
        what = QStringLiteral("OD as stored");
    else if (curve.type() == ClotCurve::Raw)
        what = QStringLiteral("raw signal");
    else
        what = QStringLiteral("point type %1").arg(int(curve.type()));
    // The segment count drops only after the cut above. Then the subtitle reads "segment 1 of 3"
    // and its point count is that of the kept segment alone.
    const QString subtitle = curve.segments().size() < segments
            ? QStringLiteral("Patient %1  ·  %2  ·  segment 1 of %3, %4 points (later segments "
                             "stay raw)")
                      .arg(patientId)
                      .arg(what)
                      .arg(segments)
                      .arg(curve.size())
            : QStringLiteral("Patient %1  ·  %2  ·  %3 segment%4, %5 point%6")
                      .arg(patientId)
                      .arg(what)
                      .arg(segments)
                      .arg(segments == 1 ? QString() : QStringLiteral("s"))
                      .arg(curve.size())
                      .arg(curve.size() == 1 ? QString() : QStringLiteral("s"));

    CurvePlot plot(curve, titleOf(patientId, item), subtitle);
    if (window)
        plot.setBaselineWindow(from, to);
    // plot.write()'s result is passed to finish() as written, so a drawing that fails leaves no
    // picture in place.
    return out->open(failure)
            && out->finish(plot.write(out->device(), format, size, failure), failure);
}

// Writes every stored segment, passed through toType(OD) when --od is set; unlike plot, nothing is
// cut.
bool runExport(int patientId, const QString &item, bool od, OutputFile *out, Failure *failure)
{
    ClotCurve curve;
    return CurveStore::fetch(patientId, item, &curve, failure)
            && writeWhole(out, CurveCsv::write(od ? curve.toType(ClotCurve::OD) : curve), failure);
}

// Reads and checks the whole CSV (from standard input for "-") before data.db is touched.
bool readCsv(const QString &fileName, ClotCurve::PointType type, ClotCurve *curve, Failure *failure)
{
    QFile file(fileName);
    // Standard input by its descriptor, 0 on every system: read() then ends at the end of a pipe
    // on Windows too, where the C stream reports an error after its last short read.
    const bool opened = fileName == QLatin1String("-") ? file.open(0, QIODevice::ReadOnly)
                                                       : file.open(QIODevice::ReadOnly);
    // A directory can pass the open, so it is refused by its file info, with a message of its own.
    if (!opened || QFileInfo(fileName).isDir())
        return fail(
                failure, Failure::BadInput,
                QStringLiteral("cannot read %1: %2")
                        .arg(fileName,
                             opened ? QStringLiteral("it is a directory") : file.errorString()));
    // An early refusal by the size the device reports; a pipe's reported size says nothing of what
    // is still to come, so the loop below checks again.
    if (file.size() > MaxCsvBytes)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 is too large: more than %2 bytes")
                            .arg(fileName)
                            .arg(MaxCsvBytes));
    // The text grows with what is read, up to the cap: reading with the cap as the size would
    // take a buffer of the cap's size first.
    QByteArray text;
    // Only a regular file has a size known in advance; the int cast cannot overflow, since that
    // size is at most the cap, 2^30 = 1073741824 bytes.
    if (!file.isSequential())
        text.reserve(int(file.size()));
    // Reads go through a 64 KiB buffer that is reused for each chunk.
    QByteArray chunk(1 << 16, Qt::Uninitialized);
    qint64 got = 0;
    // Reading stops at the end of input (0), on an error (-1) or once the text is past the cap; it
    // then holds at most one chunk more than the cap, which still fits in an int.
    while (text.size() <= MaxCsvBytes && (got = file.read(chunk.data(), chunk.size())) > 0)
        text.append(chunk.constData(), int(got));
    // got is negative only when the last read failed; when the cap ended the loop, it holds that
    // last chunk's positive size.
    if (got < 0)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString()));
    // Catches a pipe, or a file that grew after its size was checked, once it has passed the cap.
    if (text.size() > MaxCsvBytes)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 is too large: more than %2 bytes")
                            .arg(fileName)
                            .arg(MaxCsvBytes));
    CurveCsv::Error error;
    // An error with a line number is reported as "file:12: message", one without as "file:
    // message".
    if (!CurveCsv::read(text, type, curve, &error))
        return fail(failure, Failure::BadInput,
                    error.line > 0 ? QStringLiteral("%1:%2: %3")
                                             .arg(fileName)
                                             .arg(error.line)
                                             .arg(error.message)
                                   : QStringLiteral("%1: %2").arg(fileName, error.message));
    if (curve->size() == 0)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 holds no points: a curve without points is not "
                                   "stored")
                            .arg(fileName));
    return true;
}

// The curve is stored only after CurveStore::sample() succeeds for the patient; the sample it
// fills is not used.
bool runImport(int patientId, const QString &item, const ClotCurve &curve, Failure *failure)
{
    CurveStore::Sample sample;
    return CurveStore::sample(patientId, &sample, failure)
            && CurveStore::store(patientId, item, curve, failure);
}

// Checks everything that needs no database (command, argument count, options, patient, item, size
// and the whole CSV to import) before it changes to --dir, checks the output name and opens the
// store, so bad input exits without touching data.db.
bool run(QCommandLineParser &parser, const Options &options, Failure *failure)
{
    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return fail(failure, Failure::BadInput,
                    QStringLiteral("no command given: list, plot, export or import "
                                   "(see --help)"));
    const QString command = arguments.first();
    struct Usage
    {
        const char *name;
        int arguments;
        const char *synopsis;
    };
    // arguments counts the positional arguments after the command: "plot 7 PT" has three, less the
    // command gives the 2 that plot needs.
    static const Usage usages[] = {
        { "list", 0, "list" },
        { "plot", 2, "plot PATIENT ITEM [--od] [--size WxH] -o FILE" },
        { "export", 2, "export PATIENT ITEM [--od] [-o FILE]" },
        { "import", 3, "import PATIENT ITEM FILE.csv [--type raw|od]" },
    };
    const Usage *usage = nullptr;
    for (const Usage &u : usages) {
        if (command == QLatin1String(u.name))
            usage = &u;
    }
    if (!usage)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("unknown command \"%1\": list, plot, export or "
                                   "import (see --help)")
                            .arg(command));
    if (arguments.size() - 1 != usage->arguments)
        return fail(failure, Failure::BadInput,
                    QStringLiteral("%1 takes %2 arguments: labcurve %3")
                            .arg(command)
                            .arg(usage->arguments)
                            .arg(QLatin1String(usage->synopsis)));
    // Options that the command does not use are mistakes, not wishes to ignore.
    const bool plot = command == QLatin1String("plot");
    const bool exporting = command == QLatin1String("export");
    const bool importing = command == QLatin1String("import");
    // Each option is paired with whether the command reads it. "list --od" fails with "--od does
    // not apply to list"; names().last() names -o/--output as --output.
    const struct
    {
        const QCommandLineOption &option;
        bool applies;
    } uses[] = { { options.od, plot || exporting },
                 { options.output, plot || exporting },
                 { options.size, plot },
                 { options.type, importing } };
    for (const auto &use : uses) {
        if (parser.isSet(use.option) && !use.applies)
            return fail(failure, Failure::BadInput,
                        QStringLiteral("--%1 does not apply to %2")
                                .arg(use.option.names().last(), command));
    }

    int patientId = 0;
    // For list, patientId stays 0 and item stays empty.
    if (usage->arguments > 0 && !parsePatient(arguments.at(1), &patientId, failure))
        return false;
    const QString item = usage->arguments > 0 ? arguments.at(2) : QString();
    if (usage->arguments > 0 && item.isEmpty())
        return fail(failure, Failure::BadInput, QStringLiteral("the item is empty"));

    // File names are taken relative to the directory labcurve was started in, not --dir.
    auto absolute = [](const QString &name) {
        return name.isEmpty() || name == QLatin1String("-")
                ? name
                : QDir::current().absoluteFilePath(name);
    };
    const QString output = absolute(parser.value(options.output));
    QSize size;
    if (plot) {
        if (output.isEmpty())
            return fail(failure, Failure::BadInput,
                        QStringLiteral("plot needs the picture to write: -o FILE"));
        // Parsed even without --size, from the 1200x800 default, so the plot always gets a checked
        // size.
        if (!parseSize(parser.value(options.size), &size, failure))
            return false;
        CurvePlot::Format format;
        // Only a --size that is given is refused for PDF; the default passes through unused.
        if (parser.isSet(options.size) && CurvePlot::formatOf(output, &format)
            && format == CurvePlot::Pdf)
            return fail(failure, Failure::BadInput,
                        QStringLiteral("--size does not apply to PDF, which is drawn "
                                       "on an A4 page"));
    }
    ClotCurve imported;
    if (importing) {
        const QString type = parser.value(options.type).toLower();
        if (type != QLatin1String("raw") && type != QLatin1String("od"))
            return fail(failure, Failure::BadInput,
                        QStringLiteral("--type \"%1\" is neither raw nor od")
                                .arg(parser.value(options.type)));
        // The whole CSV is read and checked here, standard input included, before --dir is entered
        // and the store opened.
        if (!readCsv(absolute(arguments.at(3)),
                     type == QLatin1String("od") ? ClotCurve::OD : ClotCurve::Raw, &imported,
                     failure))
            return false;
    }

    // Comes after every file name above is absolute, so --dir moves only the database files.
    if (parser.isSet(options.dir)) {
        const QString dir = parser.value(options.dir);
        if (!QFileInfo(dir).isDir() || !QDir::setCurrent(dir))
            return fail(failure, Failure::BadInput, QStringLiteral("no directory %1").arg(dir));
    }
    // Without -o the output is standard output.
    OutputFile out(output.isEmpty() ? QStringLiteral("-") : output);
    // The database paths are taken after the change to --dir, so they name the files the store is
    // about to open; import writes no output and skips the check.
    if (!importing && !out.isNoneOf(databaseFiles(), failure))
        return false;
    // Opened only after the output has been checked, and before any output is opened.
    if (!CurveStore::open(failure))
        return false;

    if (command == QLatin1String("list"))
        return out.open(failure) && out.finish(CurveStore::list(out.device(), failure), failure);
    if (plot)
        return runPlot(patientId, item, output, parser.isSet(options.od), size, &out, failure);
    if (exporting)
        return runExport(patientId, item, parser.isSet(options.od), &out, failure);
    // Import is the only command left at this point.
    return runImport(patientId, item, imported, failure);
}

// A message handler that drops every message; main() installs it only while QGuiApplication
// starts.
void ignoreMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

int main(int argc, char *argv[])
{
    // No window is ever opened: without a platform chosen, draw off screen, so that labcurve
    // runs on machines without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Complaints about the desktop session while the platform starts (no runtime directory
    // outside a login session) do not concern a program that opens no window.
    const QtMessageHandler handler = qInstallMessageHandler(ignoreMessage);
    // The previous handler is restored right after the platform has started, so later warnings are
    // shown again.
    QGuiApplication app(argc, argv);
    qInstallMessageHandler(handler);
    QCoreApplication::setApplicationName(QStringLiteral("labcurve"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LABCURVE_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Lists, draws, exports and imports the clot curves stored in data.db.\n"
            "\n"
            "Commands:\n"
            "  list                               one line per stored curve\n"
            "  plot PATIENT ITEM -o FILE          the curve as a picture (.png, .svg, .pdf)\n"
            "  export PATIENT ITEM                the points as CSV: segment,index,x,y\n"
            "  import PATIENT ITEM FILE.csv       stores the curve of such a CSV (- for stdin)\n"
            "\n"
            "PATIENT is the id of the patient row, ITEM the test item, such as PT.\n"
            "Exit codes: 0 done, 1 a database or write failure, 2 bad input."));
    parser.addHelpOption();
    parser.addVersionOption();
    // These same objects are handed to addOptions() and to run(), which tests them with isSet().
    const Options options;
    parser.addOptions({ options.dir, options.od, options.output, options.size, options.type });
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("list, plot, export or import."));
    parser.addPositionalArgument(QStringLiteral("arguments"),
                                 QStringLiteral("The command's arguments."),
                                 QStringLiteral("[arguments...]"));

    Failure failure;
    // Help and version go through writeWhole(), so a standard output that cannot be written gives
    // the failure message on stderr instead of exit code 0.
    OutputFile standardOutput(QStringLiteral("-"));
    // A parse error, such as an unknown option or one that lacks its value, only fills in the
    // message and falls through to the report at the end.
    if (!parser.parse(QCoreApplication::arguments())) {
        failure.message = parser.errorText() + QStringLiteral(" (see --help)");
    } else if (parser.isSet(QStringLiteral("help"))) {
        // A failed write falls through to the message below.
        if (writeWhole(&standardOutput, parser.helpText().toUtf8(), &failure))
            return 0;
    } else if (parser.isSet(QStringLiteral("version"))) {
        if (writeWhole(&standardOutput,
                       (QCoreApplication::applicationName() + QLatin1Char(' ')
                        + QCoreApplication::applicationVersion() + QLatin1Char('\n'))
                               .toUtf8(),
                       &failure))
            return 0;
    } else if (run(parser, options, &failure)) {
        return 0;
    }
    // The whole message: a NUL read from a file does not end it.
    const QByteArray message = "labcurve: " + failure.message.toUtf8() + '\n';
    // Written to stderr directly, with its byte count, and not through OutputFile.
    std::fwrite(message.constData(), 1, size_t(message.size()), stderr);
    // Every path that reaches this point has failed, whether in parsing, in help or version output
    // or in run(); the exit code is the one that failure carries.
    return failure.code;
}
