#pragma once
// A home of the process's own in a temporary folder, set before the application object exists:
// a benchmark reads and writes nothing of the real home (preferences, documents), and the sides
// it starts inherit it.

#include <QFile>
#include <QTemporaryDir>

class ScratchHome {
public:
    ScratchHome()
    {
        qputenv("HOME", QFile::encodeName(pHome.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(pHome.path() + QStringLiteral("/.config")));
    }
    ScratchHome(const ScratchHome &) = delete;
    ScratchHome &operator=(const ScratchHome &) = delete;

private:
    QTemporaryDir pHome;
};
