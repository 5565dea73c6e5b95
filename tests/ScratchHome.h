#pragma once
// A home of the process's own in a temporary folder, set before the application object exists:
// a test program or a benchmark reads and writes nothing of the real home (preferences,
// documents), and the processes it starts inherit it. Header only: the benchmarks share it
// without the test programs' library.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

class ScratchHome {
public:
    // The folder is made from the QTemporaryDir pattern; a kept one stays after the process.
    explicit ScratchHome(const QString &pattern = QDir::tempPath() + QStringLiteral("/tillerby-home-XXXXXX"),
                         bool kept = false)
        : pHome(pattern)
    {
        pHome.setAutoRemove(!kept);
        const QString home = pHome.path();
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home + QStringLiteral("/.cache")));
        QDir().mkpath(home + QStringLiteral("/Documents"));
        // Without a runtime folder of the user's (under sudo, in CI) Qt warns once per process
        // and falls back to a shared one: a private one in the home.
        if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
            const QString runtime = home + QStringLiteral("/runtime");
            QDir().mkpath(runtime);
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        }
        // Python run as root would leave root-owned byte-code caches beside the scripts in the
        // user's clone.
        qputenv("PYTHONDONTWRITEBYTECODE", "1");
    }
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

    QString Path() const { return pHome.path(); }

private:
    QTemporaryDir pHome;
};
