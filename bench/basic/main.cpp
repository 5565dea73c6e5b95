// The BASIC engine beside CPython on the same work: a million passes of Mid, InStr,
// concatenation and arithmetic (strings.bas), and 10,000 runs of short scripts by name through
// the library's compiled-script cache (short.bas). See README.md.

#include "common/Globals.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "services/ApplicationFolder.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

class BenchFolder : public ApplicationFolder {
public:
    explicit BenchFolder(const QString &path) : pPath(path) {}
    QString GetFolder() override { return pPath; }

private:
    QString pPath;
};

QString ReadSource(const char *name)
{
    QFile file(QDir(QStringLiteral(BENCH_BASIC_DIR)).filePath(QString::fromLatin1(name)));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", name);
        std::exit(1);
    }
    return QString::fromUtf8(file.readAll());
}

struct Row {
    double seconds = 0;
    QString result;
};

Row Strings(UDRFolder &library)
{
    QElapsedTimer clock;
    clock.start();
    Row row;
    row.result = library.RunScript(QStringLiteral("Strings"), ReadSource("strings.bas"), QString());
    row.seconds = clock.nsecsElapsed() / 1e9;
    return row;
}

Row Short(UDRFolder &library, int runs)
{
    const QString source = ReadSource("short.bas");
    for (int k = 0; k < 10; ++k)
        library.WriteScript(QStringLiteral("Short%1").arg(k), source);
    QElapsedTimer clock;
    clock.start();
    Row row;
    for (int k = 0; k < runs; ++k)
        row.result = library.RunScript(QStringLiteral("Short%1").arg(k % 10), std::nullopt,
                                       QStringLiteral(" order,%1,widget ").arg(k));
    row.seconds = clock.nsecsElapsed() / 1e9;
    return row;
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir documents;
    BenchFolder folder(documents.path());
    gAppFolder = &folder;

    Row basicStrings;
    Row basicShort;
    {
        UDRFolder library;
        basicStrings = Strings(library);
        basicShort = Short(library, 10000);
    }
    gAppFolder = nullptr;

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QDir(QStringLiteral(BENCH_BASIC_DIR)).filePath(QStringLiteral("bench.py")), documents.path()});
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        std::fprintf(stderr, "python3 failed: %s\n", python.readAllStandardError().constData());
        return 1;
    }
    Row pythonStrings;
    Row pythonShort;
    for (const QByteArray &line : python.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 3)
            continue;
        Row &row = parts[0] == "strings" ? pythonStrings : pythonShort;
        row.seconds = parts[1].toDouble();
        row.result = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + 2));
    }

    std::printf("%-36s %10s %10s %8s\n", "case", "BASIC s", "CPython s", "ratio");
    const auto print = [](const char *name, const Row &basic, const Row &py) {
        std::printf("%-36s %10.3f %10.3f %7.2fx  %s\n", name, basic.seconds, py.seconds,
                    basic.seconds > 0 ? py.seconds / basic.seconds : 0.0,
                    basic.result == py.result ? "same result" : "RESULTS DIFFER");
        if (basic.result != py.result)
            std::printf("  BASIC: %s\n  Python: %s\n", qPrintable(basic.result), qPrintable(py.result));
    };
    print("1,000,000 passes Mid/InStr/&/arith", basicStrings, pythonStrings);
    print("10,000 short scripts by name", basicShort, pythonShort);
    std::printf("ratio = CPython time / BASIC time (above 1: BASIC is faster)\n");
    return 0;
}
