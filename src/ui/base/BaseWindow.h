#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

#include "ui/base/WindowLayout.h"

class DefnParams;
class QMenuBar;
class QPushButton;

// The common base of the program's windows: the close permission, the identifier its place is
// saved under, the hooks the definition panels, the processing run and the paging keys call,
// and what the original framework's window offered besides (content geometry, laid-out
// controls, Open/Close/CancelClose/KeyDown events).
//
// A closed window is deleted, as the framework's windows end when they close; a window its
// creator runs modally and reads afterwards clears Qt::WA_DeleteOnClose or holds a QPointer.
class BaseWindow : public QDialog {
    Q_OBJECT
public:
    // The framework's initial placements.
    enum Placement {
        kPlacementDefault = 0,
        kPlacementParentWindow = 1,
        kPlacementMainScreen = 2,
        kPlacementParentWindowScreen = 3,
        kPlacementStaggered = 4,
    };

    // A document window by default; modal windows and sheets pass their own flags.
    explicit BaseWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::Window);
    ~BaseWindow() override;

    // The group is the listener's own: it may keep it.
    virtual void RefreshParameters(std::shared_ptr<DefnParams> params);
    virtual bool GetAllowClose();
    virtual void SetAllowClose(bool allow);
    virtual QString GetIdentifier();
    virtual void SetIdentifier(const QString &identifier);
    virtual void PageUp();
    virtual void PageDown();
    virtual void WindowFinishCallback();
    virtual void WindowCancelCallback();
    // A worker that ends by a fault rather than by the user's cancel; taken as a cancel unless
    // the window tells them apart.
    virtual void WindowFaultCallback();

    // Unique for the life of the process and never reused: tables about windows key by it,
    // not by address, and drop the entry on windowEnded.
    quint64 UniqueId() const { return pUniqueId; }

    // ---- the framework window ----
    QString Title() const { return windowTitle(); }
    // The content area (below a menu bar inside the window) in global coordinates.
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left);
    void SetTop(int top);
    void SetWidth(int width);
    void SetHeight(int height);
    int MinWidth() const;
    int MinHeight() const;
    int MaxWidth() const;
    int MaxHeight() const;
    void SetMinimumContentSize(int width, int height);
    void SetMaximumContentSize(int width, int height);
    // The content rectangle of any top-level window in global coordinates.
    static QRect ContentRectOf(const QWidget *window);
    // Where a window's frame goes so that its title bar can be reached: its top left corner,
    // moved as little as it takes into the available area.
    static QPoint FrameOnScreen(const QRect &frame, const QRect &available);
    // Shows any top-level window in front and active; a minimised one is restored first.
    static void BringToFront(QWidget *window);

    // Sizes the content area and starts the layout that Place uses; call once, before Place.
    void SetDesignSize(int width, int height);
    // A control laid out at its design rectangle, named, kept by its locked edges. A push
    // button placed here is pressed by Return only when it is the default button.
    void Place(QWidget *control, const QString &name, int left, int top, int width, int height,
               int anchors);
    WindowLayout *Layout() const { return pLayout; }
    // The program's menu bar inside the window (off the Mac; there the bar is global).
    void SetMenuBarVisible(bool visible);
    bool MenuBarVisible() const { return pMenuBarVisible; }
    // Applied when the window is first shown, before its Open event.
    void SetPlacement(Placement placement) { pPlacement = placement; }
    // The button Escape presses; Return presses the default button (QPushButton::setDefault).
    void SetCancelButton(QPushButton *button);

    // The control of that name anywhere in the window, or nullptr.
    template <typename T = QWidget>
    T *Control(const QString &name) const
    {
        return findChild<T *>(name);
    }
    // A member of a control set: the controls that share a name, told apart by their index.
    template <typename T = QWidget>
    T *Control(const QString &name, int index) const
    {
        for (T *control : findChildren<T *>(name))
            if (ControlIndex(control) == index)
                return control;
        return nullptr;
    }
    static void SetControlIndex(QWidget *control, int index);
    // -1 for a control that is no member of a set.
    static int ControlIndex(const QObject *control);

    // The window protocol's steps for a window that keeps its place (see the .cpp).
    void FollowOpenProtocol(bool listedInWindowMenu);
    void FollowCloseProtocol(const QString &refCon, bool listedInWindowMenu);

signals:
    void windowEnded(quint64 uniqueId);
    // The window closed (its Close event has run): the controls' Close events follow it.
    void windowClosed();

protected:
    // The framework's window events; the base bodies do nothing.
    // Open runs once, when the window is first shown, after its controls exist.
    virtual void Event_Open() {}
    // True keeps the window open.
    virtual bool Event_CancelClose(bool appQuitting)
    {
        Q_UNUSED(appQuitting);
        return false;
    }
    virtual void Event_Close() {}
    // The key as KeyCodes gives it; true when handled.
    virtual bool Event_KeyDown(const QString &key)
    {
        Q_UNUSED(key);
        return false;
    }
    // Qt resizes live: both run after each size change, once the controls have moved.
    virtual void Event_Resizing() {}
    virtual void Event_Resized() {}

    // The framework's open, once: the first placement, then the Open event. A window that must
    // be placed and filled before it is shown calls it; showing it does it otherwise.
    void OpenWindow();

    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class FrameWatcher;

    int MenuBarHeight() const;
    void ResizeWindow(int width, int height);
    void ApplyPlacement();
    void KeepFrameOnScreen();

    bool pAllowClose = true;
    QString pIdentifier;
    quint64 pUniqueId = 0;
    WindowLayout *pLayout = nullptr;
    QMenuBar *pMenuBar = nullptr;
    bool pMenuBarVisible = false;
    Placement pPlacement = kPlacementDefault;
    QPointer<QPushButton> pCancelButton;
    bool pOpened = false;
    bool pShown = false;
    bool pClosed = false;
};
