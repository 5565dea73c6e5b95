#pragma once
// Seeding the test Dovecot for the benchmarks that fetch from it.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace DovecotSeed {

inline bool Doveadm(const QStringList &arguments)
{
    QProcess doveadm;
    doveadm.start(QStringLiteral("doveadm"),
                  QStringList{QStringLiteral("-c"), qEnvironmentVariable("TILLERBY_TEST_DOVECOT_CONF")} + arguments);
    return doveadm.waitForFinished(60000) && doveadm.exitStatus() == QProcess::NormalExit && doveadm.exitCode() == 0;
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

}
