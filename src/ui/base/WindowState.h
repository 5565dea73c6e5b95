#pragma once

#include "platform/Dictionary.h"
#include "ui/base/WindowDetails.h"

#include <QList>
#include <QRect>
#include <QString>
#include <functional>

class BaseWindow;

// Remembers across runs where each window stood, its size and its RefCon, keyed by the
// window's identifier; read from "Tillerby WindowStatus.xml" in the preferences folder when
// made, written back once at quit (Close). The one instance lives in gWindowState.
class WindowState {
public:
    // Reads the file; a file that cannot be read or parsed is reported and the store starts empty.
    WindowState();
    virtual ~WindowState() = default;
    WindowState(const WindowState &) = delete;
    WindowState &operator=(const WindowState &) = delete;

    virtual void SaveState(BaseWindow *window, const QString &refCon);
    virtual void GetState(BaseWindow *window);
    virtual QString GetRefCon(BaseWindow *window);
    virtual void Close();
    // The cascade: the value moved on by 20 pixels until no listed window has that top (left).
    virtual qint32 CheckTopPosition(qint32 top);
    virtual qint32 CheckLeftPosition(qint32 left);

    // One attached screen: its whole rectangle and the part windows may use.
    struct ScreenArea {
        QRect geometry;
        QRect available;
    };
    // The screens GetState places windows on; tests replace them, none set means the real ones.
    using ScreenSource = std::function<QList<ScreenArea>()>;
    static void SetScreenSource(ScreenSource source);
    static QList<ScreenArea> Screens();

    Dictionary<WindowDetails> pWindow;
    QString pWindowsFile;

private:
    void SaveAsXML();
    void ReadAsXML();
    void LoadWindowState();
    void SaveWindowState();
    static void BringOntoScreen(BaseWindow *window, const QList<ScreenArea> &screens);
    static void FitWithin(BaseWindow *window, const QRect &area);
};
