// The BASIC engine beside CPython on the same work: a million passes of Mid, InStr,
// concatenation and arithmetic (strings.bas), and 10,000 runs of short scripts by name through
// the library's compiled-script cache (short.bas). See README.md.

#include "common/Globals.h"
#include "scripts/CompileErrors.h"
#include "scripts/UDRFolder.h"
#include "scripts/UDRScript.h"
#include "services/ApplicationFolder.h"
#include "services/SharedServices.h"

#include "../common/Rounds.h"
#include "../../tests/ScratchHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// An ApplicationFolder whose GetFolder always returns the path given at construction; the "--ours"
// branch points gAppFolder at one over a QTemporaryDir before it creates the UDRFolder.
class BenchFolder : public ApplicationFolder {
public:
    explicit BenchFolder(const QString &path) : pPath(path) {}
    QString GetFolder() override { return pPath; }

private:
    QString pPath;
};

// Resolves name against the BENCH_BASIC_DIR folder and reads the whole file as UTF-8. A file that
// cannot be opened ends the process with status 1, which RunSide in the parent then records as a
// failed round.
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

// The clock starts before ReadSource, so reading strings.bas is part of strings_s. The source is
// handed over directly, with an empty third argument.
Row Strings(UDRFolder &library)
{
    QElapsedTimer clock;
    clock.start();
    Row row;
    row.result = library.RunScript(QStringLiteral("Strings"), ReadSource("strings.bas"), QString());
    row.seconds = clock.nsecsElapsed() / 1e9;
    return row;
}

// The ten copies Short0 to Short9 are written before the clock starts, so only the runs by name
// are timed, each passing std::nullopt for the source. Only the last run's result is kept: with
// 10,000 runs that is run 9999, on Short9 with " order,9999,widget ".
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
    // offscreen lets QApplication start without a display; a platform already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Made before QApplication, so the application object already sees the scratch HOME, and the
    // child sides started below inherit it.
    const ScratchHome home;
    QApplication application(argc, argv);
    SharedServices::Start();
    // "--ours": the engine's side of one round, in a process of its own.
    if (argc == 2 && QByteArray(argv[1]) == "--ours") {
        QTemporaryDir documents;
        BenchFolder folder(documents.path());
        // gAppFolder points at a local of this block, which returns before folder goes out of
        // scope.
        gAppFolder = &folder;
        UDRFolder library;
        const Row strings = Strings(library);
        const Row runs = Short(library, 10000);
        std::printf("strings_s %.6f\nshort_s %.6f\nresult_strings %s\nresult_short %s\n", strings.seconds, runs.seconds,
                    qPrintable(strings.result), qPrintable(runs.result));
        return 0;
    }
    // [ROUNDS]
    const int rounds = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 5);
    QTemporaryDir scratch;
    const QString script = QDir(QStringLiteral(BENCH_BASIC_DIR)).filePath(QStringLiteral("bench.py"));
    // Returns a side closure that captures extra by value and script and scratch by reference;
    // that holds because every side runs inside Rounds::Run, while both still live.
    const auto python = [&](const QStringList &extra) {
        return [&, extra] { return Rounds::RunSide(QStringLiteral("/usr/bin/python3"), QStringList{script, scratch.path()} + extra); };
    };
    // BASIC must stay first: index 0 is the reference for the result check and for the time ratios
    // below.
    const std::vector<Rounds::Side> sides{
        {QStringLiteral("BASIC"), [] { return Rounds::RunSide(QCoreApplication::applicationFilePath(), {QStringLiteral("--ours")}); }},
        {QStringLiteral("CPython"), python({})},
        {QStringLiteral("CPython, naive"), python({QStringLiteral("--naive")})},
    };
    int failed = 0;
    const auto results = Rounds::Run(sides, rounds, [&failed](int round, const Rounds::Side &side, const Rounds::Figures &f) {
        if (!f.error.isEmpty())
            ++failed;
        std::printf("round %d %-15s strings %7.3f s  short %7.3f s %s\n", round, qPrintable(side.name), f.Value("strings_s"),
                    f.Value("short_s"), qPrintable(f.error));
        std::fflush(stdout);
    });
    std::printf("medians of %d rounds (lowest-highest), seconds:\n", rounds);
    int differ = 0;
    for (std::size_t k = 0; k < sides.size(); ++k) {
        std::printf("  %-15s 1,000,000 passes Mid/InStr/&/arith %s, 10,000 short scripts by name %s\n",
                    qPrintable(sides[k].name), qPrintable(Rounds::Text(Rounds::Of(results[k], "strings_s"), 3)),
                    qPrintable(Rounds::Text(Rounds::Of(results[k], "short_s"), 3)));
        // Each round of each side, BASIC's later rounds too, is checked against BASIC's first
        // round, for both result texts.
        for (const Rounds::Figures &f : results[k])
            for (const char *result : {"result_strings", "result_short"})
                if (f.Text(result) != results[0].front().Text(result)) {
                    ++differ;
                    std::printf("  %s of %s differs: %s against %s\n", result, qPrintable(sides[k].name), f.Text(result).constData(),
                                results[0].front().Text(result).constData());
                }
    }
    for (std::size_t k = 1; k < sides.size(); ++k)
        for (const char *figure : {"strings_s", "short_s"}) {
            // Another side's median over BASIC's: 2.40 s against 0.80 s prints 3.00. With no BASIC
            // round left (median 0) it prints 0.00.
            const double ours = Rounds::Of(results[0], figure).median;
            std::printf("  %s time / BASIC time, %s: %.2f\n", qPrintable(sides[k].name), figure,
                        ours > 0 ? Rounds::Of(results[k], figure).median / ours : 0.0);
        }
    std::printf("(above 1: BASIC is faster)\n");
    // Differing results make the status 1 even when no round failed.
    return differ > 0 ? 1 : Rounds::Verdict(failed);
}
