// Parses a corpus of generated messages (plain, HTML, with attachments; 1 KB to 5 MB) through
// Email and cuts ten variables out of each, as a processing run does; prints messages per
// second and peak memory beside bench.py doing the same with Python's email package and re.
#include "common/Globals.h"
#include "definitions/VariableParams.h"
#include "definitions/VariablesParams.h"
#include "email/Email.h"
#include "email/MailBuffers.h"
#include "errors/Errors.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/SharedServices.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/Measure.h"
#include "../common/Rounds.h"
#include "../../tests/ScratchHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

// The process's peak resident memory (VmHWM: unlike getrusage, not inherited by a child).
void AddVariable(VariablesParams &variables, const QString &name, const QString &field, const QString &start = {},
                 const QString &end = {}, const QString &occurrence = QStringLiteral("1"), bool address = false)
{
    auto variable = std::make_shared<VariableParams>(name);
    variable->SetAttribute(QStringLiteral("VariableName"), name);
    variable->SetAttribute(QStringLiteral("EmailFieldName"), field);
    variable->SetAttribute(QStringLiteral("StartExtractString"), start);
    variable->SetAttribute(QStringLiteral("EndExtractString"), end);
    variable->SetAttribute(QStringLiteral("ExtractOccurence"), occurrence);
    variable->SetAttribute(QStringLiteral("ExtractMethod"), QStringLiteral("None"));
    variable->SetAttribute(QStringLiteral("AddressFlag"), address ? QStringLiteral("true") : QStringLiteral("false"));
    variable->SetAttribute(QStringLiteral("NoiseFlag"), QStringLiteral("true"));
    variables.SetAttribute(name, variable);
}

// The ten variables of the benchmark's definition; bench.py cuts the same values.
void DefineVariables(VariablesParams &variables)
{
    const QString lineEnd = QStringLiteral("[\\r\\n]");
    AddVariable(variables, QStringLiteral("vOrder"), QStringLiteral("Subject"), QStringLiteral("Order "),
                QStringLiteral(" "));
    AddVariable(variables, QStringLiteral("vFrom"), QStringLiteral("From"), {}, {}, QStringLiteral("1"), true);
    AddVariable(variables, QStringLiteral("vTo"), QStringLiteral("To"), {}, {}, QStringLiteral("1"), true);
    AddVariable(variables, QStringLiteral("vDate"), QStringLiteral("SQL Date"));
    AddVariable(variables, QStringLiteral("vCustomer"), QStringLiteral("Body of Email"), QStringLiteral("Customer:"),
                lineEnd);
    AddVariable(variables, QStringLiteral("vAmount"), QStringLiteral("Body of Email"), QStringLiteral("Amount: "),
                lineEnd);
    AddVariable(variables, QStringLiteral("vReference"), QStringLiteral("Body of Email"),
                QStringLiteral("Reference: "), lineEnd);
    AddVariable(variables, QStringLiteral("vItems"), QStringLiteral("Body of Email"), QStringLiteral("Item: "),
                lineEnd, QStringLiteral("100"));
    AddVariable(variables, QStringLiteral("vMessageId"), QStringLiteral("Message-ID"));
    AddVariable(variables, QStringLiteral("vAttachments"), QStringLiteral("Attachments"));
}

const char *const kNames[] = {"vOrder",  "vFrom",      "vTo",    "vDate",      "vCustomer",
                              "vAmount", "vReference", "vItems", "vMessageId", "vAttachments"};

// Two passes or more over the corpus: a peak that grows after the second pass grows with the messages.
struct Result {
    double rate = 0;
    // By the process's CPU time: on a busy machine the wall clock swings with the load.
    double cpuRate = 0;
    long firstPassKilobytes = 0;
    long endKilobytes = 0;
    long filled = 0;
};

Result RunOurs(const QStringList &files, int passes)
{
    VariablesParams variables(QStringLiteral("VariablesDetails"));
    DefineVariables(variables);
    Result result;
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = Measure::CpuSeconds();
    for (int pass = 0; pass < passes; ++pass) {
        for (int n = 0; n < files.size(); ++n) {
            QFile file(files.at(n));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(files.at(n)));
                continue;
            }
            // Into a buffer the message before gave back, as the GMime side reads into one it keeps.
            QByteArray bytes = MailBuffers::Bytes(file.size());
            bytes.resize(file.size());
            if (file.read(bytes.data(), bytes.size()) != bytes.size()) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(files.at(n)));
                continue;
            }
            Email message(nullptr, n + 1, std::move(bytes));
            // As the processing run does, each message computes its values afresh.
            for (const char *name : kNames)
                variables.GetAttribute(QString::fromLatin1(name)).ToGroup()->Remove(QStringLiteral("Value"));
            for (const char *name : kNames) {
                const QString value = message.ExtractVariableValue(variables, QString::fromLatin1(name));
                if (!value.isEmpty() && pass == 0)
                    ++result.filled;
            }
        }
        if (pass == 0)
            result.firstPassKilobytes = Measure::PeakKilobytes();
    }
    result.rate = passes * files.size() / (timer.nsecsElapsed() / 1e9);
    result.cpuRate = passes * files.size() / (Measure::CpuSeconds() - cpuStart);
    result.endKilobytes = Measure::PeakKilobytes();
    return result;
}

// The values of the 7th message, to see that the sides cut the same.
void ShowValues(const QStringList &files)
{
    VariablesParams variables(QStringLiteral("VariablesDetails"));
    DefineVariables(variables);
    QFile file(files.at(std::min<qsizetype>(6, files.size() - 1)));
    if (!file.open(QIODevice::ReadOnly))
        return;
    Email message(nullptr, 7, file.readAll());
    for (const char *name : kNames)
        std::printf("  %-12s %s\n", name,
                    qPrintable(message.ExtractVariableValue(variables, QString::fromLatin1(name)).left(60)));
}

// Another side (bench.py, the GMime program, our own with --ours) in a fresh process.
Rounds::Side Other(const char *name, const QString &program, const QStringList &arguments)
{
    return {QLatin1String(name), [=] { return Rounds::RunSide(program, arguments); }};
}

}

int main(int argc, char **argv)
{
    // "--ours CORPUS PASSES": our side alone, as a process of its own like the other sides', so
    // that every side starts each round cold; it prints its figures as they do.
    const bool alone = argc > 3 && QByteArray(argv[1]) == "--ours";
    const int count = !alone && argc > 1 ? QByteArray(argv[1]).toInt() : 1000;
    const int passes = std::max(2, alone ? QByteArray(argv[3]).toInt() : argc > 2 ? QByteArray(argv[2]).toInt() : 2);
    const int rounds = !alone && argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 5;
    std::optional<ScratchHome> scratch;
    if (!alone) {
        // The documents folder (and its attachments folder) go to the scratch folder, for the
        // sides run from here as well.
        scratch.emplace();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    SharedServices::Start();

    Errors errors;
    FileHandler files;
    ErrorWindowBase::Register();
    gError = &errors;
    gFileHandler = &files;
    ApplicationFolder appFolder;
    gAppFolder = &appFolder;
    gDEDelimiter = kComma;

    if (alone) {
        QStringList paths;
        for (const QFileInfo &info : QDir(QFile::decodeName(argv[2])).entryInfoList(QDir::Files, QDir::Name))
            paths << info.filePath();
        const Result ours = RunOurs(paths, passes);
        std::printf("rate %.1f\ncpu_rate %.1f\nrss_first_pass %ld\nrss_end %ld\nfilled %ld\n", ours.rate, ours.cpuRate,
                    ours.firstPassKilobytes, ours.endKilobytes, ours.filled);
        return 0;
    }
    const QString corpus = QDir(scratch->Path()).filePath(QStringLiteral("corpus"));
    QProcess generator;
    generator.setProcessChannelMode(QProcess::ForwardedChannels);
    generator.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TB_BENCH_EMAIL_DIR "/corpus.py"),
                                                         QStringLiteral("--count"), QString::number(count),
                                                         QStringLiteral("--out"), corpus});
    generator.waitForFinished(-1);
    // The new corpus on disk before any side runs: its write-back would otherwise hold up the
    // first side's syncs of attachment files.
    ::sync();
    QStringList paths;
    qint64 bytes = 0;
    for (const QFileInfo &info : QDir(corpus).entryInfoList(QDir::Files, QDir::Name)) {
        paths << info.filePath();
        bytes += info.size();
    }
    if (paths.isEmpty()) {
        std::fprintf(stderr, "the corpus could not be generated\n");
        return 1;
    }
    std::printf("%lld messages, %.1f MB; the values of the 7th:\n", static_cast<long long>(paths.size()),
                bytes / 1e6);
    // Rounds with the sides in turn first, each a process started afresh: the side run first
    // after a file system's busy spell (an earlier run's removed files: ext4 without a journal
    // passes over recently freed inodes for half a minute when it makes new ones) would pay for
    // it alone.
    const QString passCount = QString::number(passes);
    std::vector<Rounds::Side> sides = {
        Other("Tillerby", QCoreApplication::applicationFilePath(), {QStringLiteral("--ours"), corpus, passCount}),
        Other("Python", QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(TB_BENCH_EMAIL_DIR "/bench.py"), corpus, QStringLiteral("--passes"), passCount}),
    };
#ifdef TB_BENCH_EMAIL_GMIME
    const QString gmimeFolder = QDir(scratch->Path()).filePath(QStringLiteral("gmime-attachments"));
    QDir().mkpath(gmimeFolder);
    sides.push_back(Other("GMime", QStringLiteral(TB_BENCH_EMAIL_GMIME), {corpus, gmimeFolder, QStringLiteral("--passes"), passCount}));
#endif
    ShowValues(paths);
    std::printf("%-6s %-9s %10s %10s %14s %14s %8s\n", "round", "", "messages/s", "per CPU s", "peak KB pass 1",
                "peak KB last", "values");
    int failed = 0;
    const auto results = Rounds::Run(sides, rounds, [&failed](int round, const Rounds::Side &side, const Rounds::Figures &f) {
        if (!f.error.isEmpty())
            ++failed;
        std::printf("%-6d %-9s %10.1f %10.1f %14.0f %14.0f %8.0f %s\n", round, qPrintable(side.name), f.Value("rate"),
                    f.Value("cpu_rate"), f.Value("rss_first_pass"), f.Value("rss_end"), f.Value("filled"),
                    qPrintable(f.error));
        std::fflush(stdout);
    });
    std::printf("medians of %d rounds (lowest-highest):\n", rounds);
    for (std::size_t side = 0; side < sides.size(); ++side)
        std::printf("  %-9s %s msg/s, %s msg per CPU s, peak %s KB\n", qPrintable(sides[side].name),
                    qPrintable(Rounds::Text(Rounds::Of(results[side], "rate"))),
                    qPrintable(Rounds::Text(Rounds::Of(results[side], "cpu_rate"))),
                    qPrintable(Rounds::Text(Rounds::Of(results[side], "rss_end"), 0)));
    for (std::size_t k = 1; k < sides.size(); ++k) {
        const auto ratio = [&](const char *figure) {
            const double other = Rounds::Of(results[k], figure).median;
            return other > 0 ? Rounds::Of(results[0], figure).median / other : 0.0;
        };
        std::printf("Tillerby / %s: %.2f by the clock, %.2f by CPU time; peak %.2f times %s's\n", qPrintable(sides[k].name),
                    ratio("rate"), ratio("cpu_rate"), ratio("rss_end"), qPrintable(sides[k].name));
    }
    return Rounds::Verdict(failed);
}
