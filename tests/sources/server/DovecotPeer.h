#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <gtest/gtest.h>

// The test Dovecot started by tests/servers/start-dovecot.sh: its settings, a check that it
// answers, seeding and reading the Maildir of a user of the test's own (any user name logs in
// with the password "secret" and gets a mailbox of its own).
namespace DovecotPeer {

inline QString Env(const char *name)
{
    return qEnvironmentVariable(name);
}

// Empty when the server answers on the port named by the variable; else why not.
inline QString Problem(const char *portVariable)
{
    if (Env("TILLERBY_TEST_DOVECOT_CONF").isEmpty() || Env("TILLERBY_TEST_CA").isEmpty())
        return QStringLiteral("TILLERBY_TEST_DOVECOT_CONF and TILLERBY_TEST_CA are not set: start the test Dovecot "
                              "with tests/servers/start-dovecot.sh and load the env file it writes (./test does both)");
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), quint16(Env(portVariable).toInt()));
    if (!probe.waitForConnected(TestSupport::kFarTimeoutMs))
        return QStringLiteral("the test Dovecot does not answer on 127.0.0.1:") + Env(portVariable);
    return QString();
}

// Runs doveadm against the test server; the output, or why it failed in error.
inline QByteArray Doveadm(const QStringList &arguments, const QByteArray &input = QByteArray(),
                          QString *error = nullptr)
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"), QStringList{QStringLiteral("-c"), Env("TILLERBY_TEST_DOVECOT_CONF")} + arguments);
    if (!doveadm.waitForStarted(TestSupport::kFarTimeoutMs)) {
        if (error)
            *error = QStringLiteral("doveadm did not start");
        return QByteArray();
    }
    doveadm.write(input);
    doveadm.closeWriteChannel();
    const bool finished = doveadm.waitForFinished(60000);
    if (error && (!finished || doveadm.exitStatus() != QProcess::NormalExit || doveadm.exitCode() != 0))
        *error = arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(doveadm.readAllStandardError());
    return doveadm.readAllStandardOutput();
}

inline bool Seed(const QString &user, const QByteArray &message, const QString &mailbox = QStringLiteral("INBOX"))
{
    QString error;
    Doveadm({QStringLiteral("save"), QStringLiteral("-u"), user, QStringLiteral("-m"), mailbox}, message, &error);
    return error.isEmpty();
}

inline bool CreateMailbox(const QString &user, const QString &mailbox)
{
    QString error;
    Doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user, mailbox}, QByteArray(), &error);
    return error.isEmpty();
}

// The user's rights on the mailbox as the server's ACL gives them ("lookup insert"), or why
// they cannot be had in error.
inline QString Rights(const QString &user, const QString &mailbox, QString *error)
{
    const QByteArray table = Doveadm({QStringLiteral("-f"), QStringLiteral("flow"), QStringLiteral("acl"), QStringLiteral("rights"),
                                      QStringLiteral("-u"), user, mailbox},
                                     QByteArray(), error);
    return QString::fromUtf8(table).trimmed().section(QLatin1Char('='), 1);
}

// Another mail client's doing: the messages the search finds (doveadm search terms) flagged
// deleted, left for that client's own expunge.
inline bool FlagDeleted(const QString &user, const QStringList &search, const QString &mailbox = QStringLiteral("INBOX"))
{
    QString error;
    Doveadm(QStringList{QStringLiteral("flags"), QStringLiteral("add"), QStringLiteral("-u"), user, QStringLiteral("\\Deleted"),
                        QStringLiteral("mailbox"), mailbox}
                + search,
            QByteArray(), &error);
    return error.isEmpty();
}

// The commands of an IMAP client's bytes, one a line: the word after each tag, with the
// command a "UID" names ("UID STORE").
inline QStringList IMAPCommands(const QByteArray &sent)
{
    QStringList commands;
    for (const QByteArray &line : sent.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        if (words.size() < 2)
            continue;
        QString command = QString::fromLatin1(words.at(1)).toUpper();
        if (command == QLatin1String("UID") && words.size() > 2)
            command += QLatin1Char(' ') + QString::fromLatin1(words.at(2)).toUpper();
        commands << command;
    }
    return commands;
}

inline QString UniqueUser(const QString &tag)
{
    return TestSupport::UniqueName(tag);
}

// The Maildir folder of a mailbox: INBOX is the Maildir itself, others its "." subfolders.
inline QString MaildirOf(const QString &user, const QString &mailbox = QStringLiteral("INBOX"))
{
    const QString root = Env("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user + QStringLiteral("/Maildir");
    return mailbox.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) == 0 ? root : root + QStringLiteral("/.") + mailbox;
}

// The file names and contents of the messages now in a mailbox, in no particular order.
inline QList<QPair<QString, QByteArray>> MaildirFiles(const QString &user, const QString &mailbox = QStringLiteral("INBOX"))
{
    QList<QPair<QString, QByteArray>> files;
    for (const char *sub : {"cur", "new"}) {
        QDir dir(MaildirOf(user, mailbox) + QLatin1Char('/') + QLatin1String(sub));
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                files.append({name, file.readAll()});
        }
    }
    return files;
}

inline QList<QByteArray> MaildirMessages(const QString &user, const QString &mailbox = QStringLiteral("INBOX"))
{
    QList<QByteArray> messages;
    for (const auto &file : MaildirFiles(user, mailbox))
        messages.append(file.second);
    return messages;
}

// Trusts the test CA in this process, the way a user's trust store would hold it, and puts the
// plain configuration back at the end.
class TrustTestCA {
public:
    TrustTestCA() : pPlain(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = pPlain;
        trusting.addCaCertificates(QSslCertificate::fromPath(Env("TILLERBY_TEST_CA")));
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustTestCA() { QSslConfiguration::setDefaultConfiguration(pPlain); }
    TrustTestCA(const TrustTestCA &) = delete;
    TrustTestCA &operator=(const TrustTestCA &) = delete;
    const QSslConfiguration &Plain() const { return pPlain; }

private:
    QSslConfiguration pPlain;
};

// A test against the test Dovecot: fails at once when the server does not answer, and trusts
// the test CA for the whole suite.
class DovecotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sTrust = new TrustTestCA; }
    static void TearDownTestSuite()
    {
        delete sTrust;
        sTrust = nullptr;
    }
    void SetUp() override
    {
        const QString problem = Problem("TILLERBY_TEST_IMAPS_PORT");
        if (!problem.isEmpty())
            GTEST_FAIL() << "these tests need the test Dovecot: " << problem.toStdString();
    }

    static inline TrustTestCA *sTrust = nullptr;
};

}
