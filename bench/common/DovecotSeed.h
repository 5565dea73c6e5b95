#pragma once
// Seeding the test Dovecot for the benchmarks that fetch from it.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace DovecotSeed {

inline bool Doveadm(const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), qEnvironmentVariable("TILLERBY_TEST_DOVECOT_CONF")} + arguments);
    const bool done =
        doveadm.waitForFinished(60000) && doveadm.exitStatus() == QProcess::NormalExit && doveadm.exitCode() == 0;
    if (output)
        *output = doveadm.readAllStandardOutput();
    return done;
}

// The number of messages in one of the user's mailboxes, -1 when doveadm cannot tell.
inline int Messages(const QString &user, const QString &mailbox)
{
    QByteArray output;
    if (!Doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), user,
                  QStringLiteral("messages"), mailbox},
                 &output))
        return -1;
    bool number = false;
    const QByteArray text = output.trimmed();
    const int count = text.mid(text.lastIndexOf('=') + 1).toInt(&number);
    return number ? count : -1;
}

// Writes messages 1 to count straight into the user's Maildir as the mail user, much faster
// than delivering them one by one; Dovecot takes them in at the next selection. An empty
// result, or what went wrong.
inline QString Seed(const QString &user, int count, const std::function<QByteArray(int)> &message)
{
    if (!Doveadm({QStringLiteral("mailbox"), QStringLiteral("status"), QStringLiteral("-u"), user,
                  QStringLiteral("messages"), QStringLiteral("INBOX")}))
        return QStringLiteral("doveadm could not create the mailbox of ") + user;
    const QString folder = qEnvironmentVariable("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user
                           + QStringLiteral("/Maildir/new");
    const passwd *mailUser = getpwnam("vmail");
    for (int i = 1; i <= count; ++i) {
        const QByteArray text = message(i);
        const QString path = folder + QStringLiteral("/%1.M%2P%3.bench").arg(1800000000 + i).arg(i).arg(getpid());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return QStringLiteral("cannot write ") + path;
        file.close();
        if (mailUser && chown(QFile::encodeName(path).constData(), mailUser->pw_uid, mailUser->pw_gid) != 0)
            return QStringLiteral("cannot hand ") + path + QStringLiteral(" to the mail user");
    }
    return QString();
}

// The user's mail removed and seeded again (messages 1 to count in INBOX, the other mailboxes
// empty), synchronised at once so that the side run next does not pay for taking it in.
inline QString Reseed(const QString &user, int count, const std::function<QByteArray(int)> &message,
                      const QStringList &mailboxes = {})
{
    QDir(qEnvironmentVariable("TILLERBY_TEST_MAIL_ROOT") + QLatin1Char('/') + user).removeRecursively();
    const QString problem = Seed(user, count, message);
    if (!problem.isEmpty())
        return problem;
    for (const QString &mailbox : mailboxes)
        if (!Doveadm({QStringLiteral("mailbox"), QStringLiteral("create"), QStringLiteral("-u"), user, mailbox}))
            return QStringLiteral("doveadm could not create %1 for %2").arg(mailbox, user);
    if (Messages(user, QStringLiteral("INBOX")) != count)
        return QStringLiteral("the mailbox of %1 does not hold the %2 messages seeded").arg(user).arg(count);
    return QString();
}

}
