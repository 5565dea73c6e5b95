#pragma once

#include <QString>
#include <functional>

class BaseWindow;
class QWidget;

// Window utilities: whether a remembered window is still open, finding an open window by its
// title, bringing the program to the front, and the question about an XML file that does not
// parse.
class WindowHandler {
public:
    WindowHandler() = default;
    virtual ~WindowHandler() = default;
    WindowHandler(const WindowHandler &) = delete;
    WindowHandler &operator=(const WindowHandler &) = delete;

    // False for nullptr and for a window that has closed. Keep the window in a QPointer: a
    // closed window is deleted soon after, and the pointer then reads as nullptr.
    virtual bool WindowExists(QWidget *window);
    // The frontmost open window whose title equals title without regard to case, or nullptr.
    virtual QWidget *FindWindow(const QString &title);
    // Makes the program the front process.
    virtual void BringToForeground();
    // Asks whether to show the XML that failed to parse, go on without it, or quit; the
    // question hangs from window as a sheet. file is the file's path.
    virtual void HandleXMLError(const QString &xml, const QString &fileType, const QString &file,
                                BaseWindow *window);

    // Opens the XML viewer on the text: the viewer builds itself when gXMLWindow holds none
    // and stores itself there, shows the text, file type and file, and comes forward. The
    // viewer sets it; until then "Display XML" shows nothing.
    using DisplayXMLHook = std::function<void(const QString &xml, const QString &fileType, const QString &file)>;
    static void SetDisplayXMLHook(DisplayXMLHook hook);
    // What "Quit" does; by default the application's quit. Tests replace it.
    using QuitHook = std::function<void()>;
    static void SetQuitHook(QuitHook hook);
};
