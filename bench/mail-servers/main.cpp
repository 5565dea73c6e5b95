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
#include "services/StringHandler.h"
#include "sources/server/EmailServerController.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include "../common/DelayProxy.h"
#include "../common/DovecotSeed.h"
#include "../common/Measure.h"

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

Result PythonLoop(const QString &protocol, const QString &user, int port)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TB_BENCH_PYTHON_LOOP), protocol, QStringLiteral("127.0.0.1"),
                                                      QString::number(port), user, QStringLiteral("secret")});
    Result result;
    if (!python.waitForFinished(600000) || python.exitCode() != 0) {
        result.error = QString::fromLocal8Bit(python.readAllStandardError()).trimmed();
        return result;
    }
    const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
    result.messages = fields.value(1).toInt();
    result.seconds = fields.value(2).toDouble();
    result.cpuSeconds = fields.value(3).toDouble();
    return result;
}

// Keeps the faster of two runs; a failure is kept so that it is reported.
void Best(Result &best, const Result &run)
{
    if (!best.error.isEmpty())
        return;
    if (!run.error.isEmpty() || best.seconds == 0 || run.Rate() > best.Rate())
        best = run;
}

void Print(const QString &protocol, const Result &ours, const Result &python)
{
    if (!ours.error.isEmpty() || !python.error.isEmpty()) {
        std::printf("%-5s failed: %s %s\n", qPrintable(protocol), qPrintable(ours.error), qPrintable(python.error));
        return;
    }
    // A side left out (--side) has no time.
    const auto side = [](const char *name, const Result &r) {
        return r.seconds > 0 ? QStringLiteral("%1 %2 msgs %3 s (cpu %4 s) %5 msg/s")
                                   .arg(QLatin1String(name))
                                   .arg(r.messages, 5)
                                   .arg(r.seconds, 6, 'f', 3)
                                   .arg(r.cpuSeconds, 5, 'f', 3)
                                   .arg(r.Rate(), 7, 'f', 1)
                             : QString();
    };
    std::printf("%-5s %s | %s", qPrintable(protocol), qPrintable(side("sources", ours)), qPrintable(side("python", python)));
    if (ours.seconds > 0 && python.seconds > 0)
        std::printf(" | ratio %.2f", ours.Rate() / python.Rate());
    std::printf("\n");
}

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home; // nothing of the real home is read or written
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    GuardedApplication application(argc, argv);

    if (Env("TILLERBY_TEST_DOVECOT_CONF").isEmpty() || Env("TILLERBY_TEST_MAIL_ROOT").isEmpty()) {
        std::fprintf(stderr, "The test Dovecot's settings are not set: start the test servers and load their env file "
                             "(see bench/mail-servers/README.md).\n");
        return 2;
    }
    ErrorWindowBase::Register();
    // [IMAP|POP3] [--delay-ms N] [--messages N] [--rounds N] [--side program|python]
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // One side alone, for a tracer or a profiler.
    const qsizetype sideAt = arguments.indexOf(QStringLiteral("--side"));
    const QString side = sideAt >= 0 ? arguments.value(sideAt + 1) : QString();
    const double delay = BenchArguments::Number(arguments, QStringLiteral("--delay-ms"), 0);
    gMessages = int(BenchArguments::Number(arguments, QStringLiteral("--messages"), gMessages));
    gRounds = int(BenchArguments::Number(arguments, QStringLiteral("--rounds"), gRounds));
    gError = new Errors;
    gPreferences = new Preferences;
    gStringHandler = new StringHandler;
    EmailServerController::RegisterSources();

    const QString user = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    std::printf("seeding %d messages of about %d KB into %s ...\n", gMessages, kMessageBytes / 1024, qPrintable(user));
    std::fflush(stdout);
    const QString problem = Seed(user);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Each protocol once unmeasured first, so that Dovecot's indexes and caches are warm for both;
    // then the two sides take turns and the best of the rounds counts, which keeps the load of
    // a shared machine out of the comparison as far as it can be.
    // "IMAP" or "POP3" as the argument measures that protocol alone (for a profiler). With
    // --delay-ms both sides go through the same delay proxy in front of the server.
    QStringList protocols{QStringLiteral("IMAP"), QStringLiteral("POP3")};
    if (!arguments.isEmpty() && !arguments.first().startsWith(QLatin1Char('-')))
        protocols = {arguments.first().toUpper()};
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
        PythonLoop(protocol, user, port);
        Result ours;
        Result python;
        for (int round = 0; round < gRounds; ++round) {
            if (side != QStringLiteral("python"))
                Best(ours, ThroughSource(protocol, user, port));
            if (side != QStringLiteral("program"))
                Best(python, PythonLoop(protocol, user, port));
        }
        Print(protocol, ours, python);
        std::fflush(stdout);
    }
    QDir(Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user).removeRecursively();
    return 0;
}
