#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Access rights do not bind the superuser, and the test command and CI run as root: a test of
// them runs itself again, in a child process of this test program as the user "nobody".
namespace TestSupport {

// Whether another user can reach the path: every folder on the way searchable by others, and
// the file itself open to them in the way asked (S_IROTH, S_IXOTH).
inline bool OpenToOthers(const QString &path, mode_t asked)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & asked) != asked)
        return false;
    for (QDir folder = QFileInfo(path).absoluteDir();; folder.cdUp()) {
        if (::stat(QFile::encodeName(folder.absolutePath()).constData(), &status) != 0 || !(status.st_mode & S_IXOTH))
            return false;
        if (folder.isRoot())
            return true;
    }
}

// As the superuser: runs the current test in a child as "nobody", reports its failures here and
// returns true (the caller returns). Otherwise false: the caller runs the test itself. The child
// has a temporary folder and home of its own; the test program is copied there when its own
// folder is closed to others (a build under /root).
inline bool RanAsUnprivilegedUser()
{
    if (::geteuid() != 0)
        return false;
    if (qEnvironmentVariableIsSet("TILLERBY_TEST_UNPRIVILEGED")) {
        ADD_FAILURE() << "the child is still the superuser";
        return true;
    }
    const passwd *user = ::getpwnam("nobody");
    if (!user) {
        ADD_FAILURE() << "no user 'nobody' to run the test as";
        return true;
    }
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;

    const QString base = OpenToOthers(QDir::tempPath(), S_IXOTH) ? QDir::tempPath() : QStringLiteral("/tmp");
    QTemporaryDir scratch(base + QStringLiteral("/unprivileged-XXXXXX"));
    if (!scratch.isValid() || ::chown(QFile::encodeName(scratch.path()).constData(), uid, gid) != 0) {
        ADD_FAILURE() << "no scratch folder for the user 'nobody' under " << base.toStdString();
        return true;
    }
    QString program = QCoreApplication::applicationFilePath();
    if (!OpenToOthers(program, S_IXOTH)) {
        const QString copy = QDir(scratch.path()).filePath(QFileInfo(program).fileName());
        if (!QFile::copy(program, copy) || ::chmod(QFile::encodeName(copy).constData(), 0755) != 0) {
            ADD_FAILURE() << "the test program cannot be copied to " << copy.toStdString();
            return true;
        }
        program = copy;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child's scratch home goes under its temporary folder, not among the kept homes.
    environment.remove(QStringLiteral("TILLERBY_TEST_HOMES"));
    environment.insert(QStringLiteral("TILLERBY_TEST_UNPRIVILEGED"), QStringLiteral("1"));
    for (const char *name : {"TMPDIR", "HOME", "XDG_RUNTIME_DIR"})
        environment.insert(QString::fromLatin1(name), scratch.path());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setWorkingDirectory(scratch.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    child.start(program, {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()))});
    const bool ended = child.waitForFinished(600000);
    if (!ended)
        child.kill();
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 && output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        << "as the user 'nobody' (exit " << child.exitCode() << "):\n"
        << output.toStdString();
    return true;
}

}
