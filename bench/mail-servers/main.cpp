// Fetches 2,000 messages of about 20 KB from the test Dovecot over IMAP and over POP3 through
// the program's server sources, and prints messages per second beside a Python imaplib/poplib
// loop that issues the same commands over one connection, directly or through the delay proxy.
// See README.md.
#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/GuardedApplication.h"
#include "platform/Thread.h"
#include "services/Preferences.h"
#include "services/SharedServices.h"
#include "sources/server/EmailServerController.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/DelayProxy.h"
#include "../common/DovecotSeed.h"
#include "../common/Measure.h"
#include "../common/Rounds.h"
#include "../../tests/ScratchHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kMessageBytes = 20 * 1024;
int gMessages = 2000;
int gRounds = 5;

QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// The benchmark's messages: an order each, padded to about 20 KB.
QString Seed(const QString &user)
{
    QByteArray line(76, 'x');
    line.append('\n');
    return DovecotSeed::Seed(user, gMessages, [&line](int i) {
        QByteArray message = "From: sender" + QByteArray::number(i) + "@example.com\nTo: office@example.com\nSubject: Order "
                             + QByteArray::number(i) + "\nDate: Mon, 14 Dec 2026 10:00:00 +0000\nMessage-Id: <bench"
                             + QByteArray::number(i) + "@example.com>\n\n";
        while (message.size() < kMessageBytes)
            message.append(line);
        return message;
    });
}

struct Result {
    int messages = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    QString error;
    double Rate() const { return seconds > 0 ? messages / seconds : 0; }
};

// One pass over the mailbox through the source, on a cooperative thread as a processing run does.
class SourceRun : public Thread {
public:
    SourceRun(EmailParams *group) : pGroup(group) {}
    Result result;

protected:
    void Event_Run() override
    {
        try {
            const auto source = std::dynamic_pointer_cast<IEmailController>(pGroup->GetProcessObject(nullptr));
            QElapsedTimer clock;
            clock.start();
            const double cpuStart = Measure::CpuSeconds();
            source->ConnectServer();
            QString mailbox;
            qint32 number = 0;
            while (const auto email = source->GetNextMessage(mailbox, number)) {
                if (email->GetMessageId().isEmpty())
                    break;
                ++result.messages;
            }
            source->DisconnectServer();
            result.seconds = clock.nsecsElapsed() / 1e9;
            result.cpuSeconds = Measure::CpuSeconds() - cpuStart;
        } catch (const ApplicationException &error) {
            result.error = error.GetErrorMessage();
        }
    }

private:
    EmailParams *pGroup;
};

Result ThroughSource(const QString &protocol, const QString &user, int port)
{
    gPreferences->SetPreference(protocol == QStringLiteral("POP3") ? QStringLiteral("POP3Port") : QStringLiteral("IMAPPort"),
                                QString::number(port));
    EmailParams group(QStringLiteral("EmailDetails"));
    group.SetAttribute(QStringLiteral("EmailMode"), protocol == QStringLiteral("POP3") ? QStringLiteral("1") : QStringLiteral("2"));
    group.SetAttribute(protocol + QStringLiteral("ServerHost"), QStringLiteral("127.0.0.1"));
    group.SetAttribute(protocol + QStringLiteral("ServerAccount"), user);
    group.SetAttribute(protocol + QStringLiteral("ServerPassword"), QStringLiteral("c2VjcmV0")); // "secret"
    group.SetAttribute(QStringLiteral("IMAPServerInputMailbox"), QStringLiteral("INBOX"));
    SourceRun run(&group);
    QEventLoop loop;
    QObject::connect(&run, &Thread::Finished, &loop, &QEventLoop::quit);
    run.Run();
    loop.exec();
    return run.result;
}

// The program's side in this process (started afresh by the parent as "--run"): one pass,
// its figures printed as the Python peers print theirs.
int RunOurs(const QString &protocol, const QString &user, int port)
{
    const Result ours = ThroughSource(protocol, user, port);
    if (!ours.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(ours.error));
        return 1;
    }
    std::printf("messages %d\nseconds %.6f\ncpu %.6f\npeak_kb %lld\n", ours.messages, ours.seconds, ours.cpuSeconds,
                Measure::PeakKilobytes());
    return 0;
}

double Rate(const Rounds::Figures &figures)
{
    const double seconds = figures.Value("seconds");
    return seconds > 0 ? figures.Value("messages") / seconds : 0;
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const ScratchHome home;
    GuardedApplication application(argc, argv);
    SharedServices::Start();

    if (Env("TILLERBY_TEST_DOVECOT_CONF").isEmpty() || Env("TILLERBY_TEST_MAIL_ROOT").isEmpty()) {
        std::fprintf(stderr, "The test Dovecot's settings are not set: start the test servers and load their env file "
                             "(see bench/mail-servers/README.md).\n");
        return 2;
    }
    ErrorWindowBase::Register();
    gError = new Errors;
    gPreferences = new Preferences;
    EmailServerController::RegisterSources();
    // [IMAP|POP3] [--delay-ms N] [--messages N] [--rounds N] [--side program|batch|one]
    // [--user NAME]; "--run PROTOCOL PORT USER" is the program's side of one round.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.value(0) == QStringLiteral("--run") && arguments.size() == 4)
        return RunOurs(arguments.at(1), arguments.at(3), arguments.at(2).toInt());
    // One side alone, for a tracer or a profiler.
    const qsizetype sideAt = arguments.indexOf(QStringLiteral("--side"));
    const QString only = sideAt >= 0 ? arguments.value(sideAt + 1) : QString();
    const qsizetype userAt = arguments.indexOf(QStringLiteral("--user"));
    const double delay = BenchArguments::Number(arguments, QStringLiteral("--delay-ms"), 0);
    gMessages = int(BenchArguments::Number(arguments, QStringLiteral("--messages"), gMessages));
    gRounds = int(BenchArguments::Number(arguments, QStringLiteral("--rounds"), gRounds));

    // A user of its own, so that the benchmark can run beside other users of the test servers.
    const QString user =
        userAt >= 0 ? arguments.value(userAt + 1) : QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    std::printf("seeding %d messages of about %d KB into %s ...\n", gMessages, kMessageBytes / 1024, qPrintable(user));
    std::fflush(stdout);
    const QString problem = Seed(user);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Each protocol once unmeasured first, so that Dovecot's indexes and caches are warm for every
    // side; then rounds of fresh processes, the sides first in turn, and the medians.
    // "IMAP" or "POP3" as the argument measures that protocol alone. With --delay-ms every side
    // goes through the same delay proxy in front of the server.
    QStringList protocols{QStringLiteral("IMAP"), QStringLiteral("POP3")};
    if (!arguments.isEmpty() && !arguments.first().startsWith(QLatin1Char('-')))
        protocols = {arguments.first().toUpper()};
    const QString self = QCoreApplication::applicationFilePath();
    const QString folder = QStringLiteral(TB_BENCH_MAIL_SERVERS_DIR);
    // Rounds that failed or fell short: their medians would leave them out unseen.
    int failed = 0;
    for (const QString &protocol : std::as_const(protocols)) {
        int port = Env(protocol == QStringLiteral("POP3") ? "TILLERBY_TEST_POP3_PORT" : "TILLERBY_TEST_IMAP_PORT").toInt();
        std::unique_ptr<DelayProxy> proxy;
        if (delay > 0) {
            proxy = std::make_unique<DelayProxy>(port, delay);
            if (!proxy->Port()) {
                std::fprintf(stderr, "%s\n", qPrintable(proxy->Error()));
                return 1;
            }
            port = proxy->Port();
            std::printf("%s through the delay proxy, %g ms each way\n", qPrintable(protocol), delay);
        }
        const QStringList server{protocol, QStringLiteral("127.0.0.1"), QString::number(port), user, QStringLiteral("secret")};
        const auto python = [&](const char *mode) {
            return [&, mode] {
                return Rounds::RunSide(QStringLiteral("/usr/bin/python3"),
                                       QStringList{folder + QStringLiteral("/python_fetch.py"), QLatin1String(mode)} + server);
            };
        };
        std::vector<Rounds::Side> sides;
        if (only.isEmpty() || only == QStringLiteral("program"))
            sides.push_back({QStringLiteral("program"), [&] {
                                 return Rounds::RunSide(self, {QStringLiteral("--run"), protocol, QString::number(port), user});
                             }});
        if (only.isEmpty() || only == QStringLiteral("batch"))
            sides.push_back({QStringLiteral("Python, batching"), python("batch")});
        if (only.isEmpty() || only == QStringLiteral("one"))
            sides.push_back({QStringLiteral("Python, one at a time"), python("one")});
        python("one")();
        const auto results = Rounds::Run(sides, gRounds, [&](int round, const Rounds::Side &side, const Rounds::Figures &f) {
            if (!f.error.isEmpty() || int(f.Value("messages")) != gMessages)
                ++failed;
            if (!f.error.isEmpty())
                std::printf("%-5s round %d %-22s failed: %s\n", qPrintable(protocol), round, qPrintable(side.name),
                            qPrintable(f.error));
            else
                std::printf("%-5s round %d %-22s %5.0f msgs %7.3f s cpu %6.3f s %8.1f msg/s peak %6.1f MB\n",
                            qPrintable(protocol), round, qPrintable(side.name), f.Value("messages"), f.Value("seconds"),
                            f.Value("cpu"), Rate(f), f.Value("peak_kb") / 1024);
            std::fflush(stdout);
        });
        std::printf("%-5s medians of %d rounds (lowest-highest):\n", qPrintable(protocol), gRounds);
        for (std::size_t k = 0; k < sides.size(); ++k)
            std::printf("  %-22s %s msg/s, cpu %s s, peak %s MB\n", qPrintable(sides[k].name),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], nullptr, Rate))),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], "cpu"), 3)),
                        qPrintable(Rounds::Text(Rounds::Of(results[k], "peak_kb", [](const Rounds::Figures &f) {
                            return f.Value("peak_kb") / 1024;
                        }))));
        if (sides.size() > 1 && sides.front().name == QStringLiteral("program"))
            for (std::size_t k = 1; k < sides.size(); ++k) {
                const double theirs = Rounds::Of(results[k], nullptr, Rate).median;
                std::printf("  program / %s: %.2f\n", qPrintable(sides[k].name),
                            theirs > 0 ? Rounds::Of(results[0], nullptr, Rate).median / theirs : 0.0);
            }
        std::fflush(stdout);
    }
    QDir(Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user).removeRecursively();
    return Rounds::Verdict(failed);
}
