// Fetches 2,000 messages of about 20 KB from the test Dovecot over IMAP and over POP3 through
// the program's server sources, and prints messages per second beside a Python imaplib/poplib
// loop that issues the same commands over one connection. See README.md.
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
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kMessages = 2000;
constexpr int kMessageBytes = 20 * 1024;
constexpr int kRounds = 5;

QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// The benchmark's messages: an order each, padded to about 20 KB.
QString Seed(const QString &user)
{
    QByteArray line(76, 'x');
    line.append('\n');
    return DovecotSeed::Seed(user, kMessages, [&line](int i) {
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

Result ThroughSource(const QString &protocol, const QString &user)
{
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

Result PythonLoop(const QString &protocol, const QString &user)
{
    QProcess python;
    const QString port = Env(protocol == QStringLiteral("POP3") ? "TILLERBY_TEST_POP3_PORT" : "TILLERBY_TEST_IMAP_PORT");
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TB_BENCH_PYTHON_LOOP), protocol,
                                                      QStringLiteral("127.0.0.1"), port, user, QStringLiteral("secret")});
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
    std::printf("%-5s sources %5d msgs %6.3f s (cpu %5.3f s) %7.1f msg/s | python %5d msgs %6.3f s (cpu %5.3f s) "
                "%7.1f msg/s | ratio %.2f\n",
                qPrintable(protocol), ours.messages, ours.seconds, ours.cpuSeconds, ours.Rate(), python.messages,
                python.seconds, python.cpuSeconds, python.Rate(), python.Rate() > 0 ? ours.Rate() / python.Rate() : 0.0);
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
    gError = new Errors;
    gPreferences = new Preferences;
    gPreferences->SetPreference(QStringLiteral("IMAPPort"), Env("TILLERBY_TEST_IMAP_PORT"));
    gPreferences->SetPreference(QStringLiteral("POP3Port"), Env("TILLERBY_TEST_POP3_PORT"));
    gStringHandler = new StringHandler;
    EmailServerController::RegisterSources();

    const QString user = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    std::printf("seeding %d messages of about %d KB into %s ...\n", kMessages, kMessageBytes / 1024, qPrintable(user));
    std::fflush(stdout);
    const QString problem = Seed(user);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problem));
        return 1;
    }
    // Each protocol once unmeasured first, so that Dovecot's indexes and caches are warm for both;
    // then the two sides take turns and the best of the rounds counts, which keeps the load of
    // a shared machine out of the comparison as far as it can be.
    // "IMAP" or "POP3" as the argument measures that protocol alone (for a profiler).
    QStringList protocols{QStringLiteral("IMAP"), QStringLiteral("POP3")};
    if (argc > 1)
        protocols = {QString::fromLocal8Bit(argv[1]).toUpper()};
    for (const QString &protocol : std::as_const(protocols)) {
        PythonLoop(protocol, user);
        Result ours;
        Result python;
        for (int round = 0; round < kRounds; ++round) {
            Best(ours, ThroughSource(protocol, user));
            Best(python, PythonLoop(protocol, user));
        }
        Print(protocol, ours, python);
        std::fflush(stdout);
    }
    QDir(Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user).removeRecursively();
    return 0;
}
