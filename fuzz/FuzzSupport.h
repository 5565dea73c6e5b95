#pragma once

// What every fuzz target shares: a scratch home and working folder (attachments and preferences
// never reach the real ones), the services every process of the program has, and the fuzzer's own
// cutting of its input into a peer's chunks.

#include "common/Globals.h"
#include "services/SharedServices.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <memory>

namespace FuzzSupport {

// Once per process, before the first input; with widgets, for a reader that fills windows.
inline void Start(bool widgets = false)
{
    static QTemporaryDir *scratch = nullptr;
    if (scratch)
        return;
    scratch = new QTemporaryDir();
    scratch->setAutoRemove(true);
    // Removed when the fuzzer ends normally; a crash leaves it in the temporary folder.
    std::atexit([] { delete scratch; });
    qputenv("HOME", QFile::encodeName(scratch->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(scratch->path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(scratch->path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch->path() + QStringLiteral("/.cache")));
    qputenv("TILLERBY_RESOURCES", TB_RESOURCES);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir::setCurrent(scratch->path());
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    if (widgets)
        new QApplication(argc, argv);
    else
        new QGuiApplication(argc, argv);
    // As start-up does: the services every process needs before it handles a message.
    SharedServices::Start();
}

// The next chunk a peer sends: 1 to 4096 bytes, as many as the fuzzer chooses, or the rest.
inline QByteArray NextChunk(FuzzedDataProvider &input)
{
    const size_t size = input.ConsumeIntegralInRange<size_t>(1, 4096);
    const std::string bytes = input.ConsumeBytesAsString(size);
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

}
