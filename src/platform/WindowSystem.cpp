#include "platform/WindowSystem.h"

#include "platform/QtMessages.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QStringList>

namespace {

bool sAvailable = true;
QString sWhyUnavailable;
bool sListSet = false;

bool platformChosen(int argc, char **argv)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "-platform" || argument == "--platform")
            return true;
    }
    return false;
}

}

void WindowSystem::PrepareStart(int argc, char **argv)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(argc);
    Q_UNUSED(argv);
#else
    if (platformChosen(argc, argv))
        return;
    // Qt 6 itself tries Wayland first in a Wayland session, then X11; a platform that cannot
    // open its display is passed over for the next.
    const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    qputenv("QT_QPA_PLATFORM", wayland ? "wayland;xcb;offscreen" : "xcb;offscreen");
    sListSet = true;
#endif
}

void WindowSystem::Started()
{
    if (!sListSet)
        return;
    sListSet = false;
    qunsetenv("QT_QPA_PLATFORM");
    sAvailable = QGuiApplication::platformName() != QLatin1String("offscreen");
    if (sAvailable)
        return;
    // Each platform that was passed over said why while Qt's messages were held.
    QStringList reasons;
    for (const QString &said : QtMessages::Held({QStringLiteral("qt.qpa.wayland"), QStringLiteral("qt.qpa.xcb")})) {
        if (!said.trimmed().isEmpty() && !reasons.contains(said.trimmed()))
            reasons << said.trimmed();
    }
    sWhyUnavailable = reasons.join(QStringLiteral(", "));
}

bool WindowSystem::IsAvailable()
{
    return sAvailable;
}

QString WindowSystem::WhyUnavailable()
{
    return sWhyUnavailable;
}

void WindowSystem::SetAvailable(bool available)
{
    sAvailable = available;
    sWhyUnavailable.clear();
}
