// The window-state file: its bytes in as the preferences folder's file, read as the program reads
// it at start-up, then every record it gave placed on a window as the window opens (on one
// screen, or on two side by side, as the fuzzer chooses) and the file written back at quit.
#include "FuzzSupport.h"
#include "platform/SystemFolders.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/WindowState.h"

#include <QFile>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::Start(true);
    QDir().mkpath(SystemFolders::Preferences());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const bool twoScreens = size > 0 && (data[0] & 1);
    WindowState::SetScreenSource([twoScreens] {
        QList<WindowState::ScreenArea> screens{{QRect(0, 0, 1920, 1080), QRect(0, 25, 1920, 1055)}};
        if (twoScreens)
            screens.append({QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024)});
        return screens;
    });
    {
        QFile out(QDir(SystemFolders::Preferences()).filePath(QStringLiteral("Tillerby WindowStatus.xml")));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            __builtin_trap();
        out.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    WindowState state;
    static BaseWindow *window = new BaseWindow();
    const QList<WindowDetails> records = state.pWindow.Values();
    for (const WindowDetails &details : records) {
        (void)details.GetName();
        (void)details.GetRefCon();
        state.pWindow.Value(window->GetIdentifier(), details);
        state.GetState(window);
        (void)state.GetRefCon(window);
    }
    state.Close();
    return 0;
}
