#include "ui/base/BaseWindow.h"

#include "common/Globals.h"
#include "platform/WindowList.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/WindowLayout.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWindow>
#include <algorithm>

namespace {

quint64 gNextWindowId = 1;
const char *const kControlIndexProperty = "tbControlIndex";

// Tells a close request that the program is quitting: Qt closes every window while it handles
// the application's Quit event, so the flag covers that event only.
class QuitWatcher : public QObject {
public:
    static bool Quitting() { return sQuitting; }
    static void Install()
    {
        static QuitWatcher *watcher = nullptr;
        if (!watcher && qApp) {
            watcher = new QuitWatcher;
            watcher->setParent(qApp);
            qApp->installEventFilter(watcher);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == qApp && event->type() == QEvent::Quit) {
            sQuitting = true;
            QTimer::singleShot(0, qApp, [] { sQuitting = false; });
        }
        return false;
    }

private:
    static inline bool sQuitting = false;
};

}

// Brings a window's frame onto the screen when the window is first exposed, then goes.
class BaseWindow::FrameWatcher : public QObject {
public:
    explicit FrameWatcher(BaseWindow *window) : QObject(window), pWindow(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && static_cast<QWindow *>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            pWindow->KeepFrameOnScreen();
            deleteLater();
        }
        return false;
    }

private:
    BaseWindow *pWindow;
};

BaseWindow::BaseWindow(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , pUniqueId(gNextWindowId++)
{
    setAttribute(Qt::WA_DeleteOnClose);
    WindowList::Install();
    QuitWatcher::Install();
}

BaseWindow::~BaseWindow()
{
    emit windowEnded(pUniqueId);
}

void BaseWindow::RefreshParameters(std::shared_ptr<DefnParams> params)
{
    Q_UNUSED(params);
}

bool BaseWindow::GetAllowClose()
{
    return pAllowClose;
}

void BaseWindow::SetAllowClose(bool allow)
{
    pAllowClose = allow;
}

QString BaseWindow::GetIdentifier()
{
    return pIdentifier;
}

void BaseWindow::SetIdentifier(const QString &identifier)
{
    pIdentifier = identifier;
}

void BaseWindow::PageUp() {}
void BaseWindow::PageDown() {}
void BaseWindow::WindowFinishCallback() {}
void BaseWindow::WindowCancelCallback() {}
void BaseWindow::WindowFaultCallback() { WindowCancelCallback(); }

// ---- geometry ----

int BaseWindow::MenuBarHeight() const
{
    return pLayout ? pLayout->ContentTop() : 0;
}

QRect BaseWindow::ContentRectOf(const QWidget *window)
{
    if (!window)
        return QRect();
    QRect rect = window->geometry();
    if (auto *base = qobject_cast<const BaseWindow *>(window))
        rect.setTop(rect.top() + base->MenuBarHeight());
    return rect;
}

namespace {
// A place a window can have: beyond Qt's largest widget size the far edge of a window would run
// past the end of int (a window-state file may hold any number).
int BaseWindowPlace(int position)
{
    return std::clamp(position, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}
}

void BaseWindow::BringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

int BaseWindow::Left() const { return geometry().left(); }
int BaseWindow::Top() const { return geometry().top() + MenuBarHeight(); }
int BaseWindow::Width() const { return width(); }
int BaseWindow::Height() const { return qMax(0, height() - MenuBarHeight()); }

void BaseWindow::SetLeft(int left)
{
    QRect rect = geometry();
    rect.moveLeft(BaseWindowPlace(left));
    setGeometry(rect);
}

void BaseWindow::SetTop(int top)
{
    QRect rect = geometry();
    rect.moveTop(BaseWindowPlace(top) - MenuBarHeight());
    setGeometry(rect);
}

void BaseWindow::SetWidth(int width)
{
    ResizeWindow(width, height());
}

void BaseWindow::SetHeight(int height)
{
    ResizeWindow(width(), height + MenuBarHeight());
}

// A hidden window gets its resize event only when shown: its controls follow at once here.
void BaseWindow::ResizeWindow(int width, int height)
{
    resize(width, height);
    if (pMenuBar && !pMenuBar->isHidden())
        pMenuBar->resize(this->width(), pMenuBar->height());
    if (pLayout)
        pLayout->Apply();
}

int BaseWindow::MinWidth() const { return minimumWidth(); }
int BaseWindow::MinHeight() const { return qMax(0, minimumHeight() - MenuBarHeight()); }
int BaseWindow::MaxWidth() const { return maximumWidth(); }
int BaseWindow::MaxHeight() const
{
    return maximumHeight() >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : maximumHeight() - MenuBarHeight();
}

void BaseWindow::SetMinimumContentSize(int width, int height)
{
    setMinimumSize(width, height + MenuBarHeight());
}

void BaseWindow::SetMaximumContentSize(int width, int height)
{
    setMaximumSize(width, qMin(QWIDGETSIZE_MAX, height + MenuBarHeight()));
}

// ---- layout ----

void BaseWindow::SetDesignSize(int width, int height)
{
    if (!pLayout)
        pLayout = new WindowLayout(this, width, height);
    pLayout->SetDesignSize(width, height);
    ResizeWindow(width, height + pLayout->ContentTop());
}

void BaseWindow::Place(QWidget *control, const QString &name, int left, int top, int width,
                       int height, int anchors)
{
    if (!pLayout)
        SetDesignSize(this->width(), this->height());
    pLayout->Place(control, name, left, top, width, height, anchors);
    // Qt's dialogs let Return press whichever button has the focus; the framework's only the
    // default button.
    if (auto *button = qobject_cast<QPushButton *>(control))
        button->setAutoDefault(false);
}

void BaseWindow::SetControlIndex(QWidget *control, int index)
{
    control->setProperty(kControlIndexProperty, index);
}

int BaseWindow::ControlIndex(const QObject *control)
{
    const QVariant index = control->property(kControlIndexProperty);
    return index.isValid() ? index.toInt() : -1;
}

void BaseWindow::SetMenuBarVisible(bool visible)
{
    pMenuBarVisible = visible;
#ifndef Q_OS_MACOS
    const int contentHeight = Height();
    const int minHeight = MinHeight();
    const int maxHeight = MaxHeight();
    if (visible && !pMenuBar) {
        pMenuBar = Menu::Instance()->CreateMenuBar(this);
        pMenuBar->setObjectName(QStringLiteral("MenuBar"));
    }
    if (!pMenuBar)
        return;
    pMenuBar->setVisible(visible);
    const int barHeight = visible ? pMenuBar->sizeHint().height() : 0;
    pMenuBar->setGeometry(0, 0, width(), barHeight);
    if (!pLayout)
        pLayout = new WindowLayout(this, width(), contentHeight);
    pLayout->SetContentTop(barHeight);
    // The content keeps its size and bounds; the window grows by the bar.
    setMinimumHeight(minHeight + barHeight);
    if (maxHeight < QWIDGETSIZE_MAX)
        setMaximumHeight(maxHeight + barHeight);
    ResizeWindow(width(), contentHeight + barHeight);
#endif
}

void BaseWindow::ApplyPlacement()
{
    QRect area;
    switch (pPlacement) {
    case kPlacementParentWindow:
        if (QWidget *parent = parentWidget())
            area = ContentRectOf(parent->window());
        break;
    case kPlacementParentWindowScreen:
        if (QWidget *parent = parentWidget())
            area = parent->window()->screen()->availableGeometry();
        break;
    case kPlacementMainScreen:
        break;
    case kPlacementDefault:
    case kPlacementStaggered:
        return;
    }
    if (area.isNull()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
        else
            return;
    }
    SetLeft(area.left() + (area.width() - Width()) / 2);
    SetTop(area.top() + (area.height() - Height()) / 2);
}

QPoint BaseWindow::FrameOnScreen(const QRect &frame, const QRect &available)
{
    QPoint corner = frame.topLeft();
    // Back from the right and the bottom edges as well, but never past the left or the top one:
    // the title bar is what must stay reachable.
    corner.setX(qMax(available.left(), qMin(corner.x(), available.right() + 1 - frame.width())));
    corner.setY(qMax(available.top(), qMin(corner.y(), available.bottom() + 1 - frame.height())));
    return corner;
}

void BaseWindow::KeepFrameOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(geometry().center());
    if (!screen)
        screen = this->screen();
    if (!screen)
        return;
    const QRect frame = frameGeometry();
    const QPoint corner = FrameOnScreen(frame, screen->availableGeometry());
    if (corner != frame.topLeft())
        move(corner);
}

void BaseWindow::SetCancelButton(QPushButton *button)
{
    pCancelButton = button;
}

// ---- events ----

void BaseWindow::OpenWindow()
{
    if (pOpened)
        return;
    pOpened = true;
    ApplyPlacement();
    Event_Open();
}

void BaseWindow::showEvent(QShowEvent *event)
{
    OpenWindow();
    QDialog::showEvent(event);
    // The window manager's frame is known once the window is on the screen.
    if (!pShown && windowHandle()) {
        pShown = true;
        windowHandle()->installEventFilter(new FrameWatcher(this));
    }
}

void BaseWindow::closeEvent(QCloseEvent *event)
{
    if (pClosed) {
        event->accept();
        return;
    }
    if (Event_CancelClose(QuitWatcher::Quitting())) {
        event->ignore();
        return;
    }
    pClosed = true;
    Event_Close();
    emit windowClosed();
    // QDialog's own close ends a modal run (reject) and hides the window.
    QDialog::closeEvent(event);
    event->accept();
}

void BaseWindow::keyPressEvent(QKeyEvent *event)
{
    const QString key = KeyCodes::KeyString(event);
    if (!key.isEmpty() && Event_KeyDown(key)) {
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button; a window without one is not closed by it.
        if (pCancelButton && pCancelButton->isVisible() && pCancelButton->isEnabled())
            pCancelButton->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void BaseWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    if (pMenuBar && !pMenuBar->isHidden())
        pMenuBar->resize(width(), pMenuBar->height());
    Event_Resizing();
    Event_Resized();
}

// ---- the window protocol ----

// Opening: the saved place first, then the Window menu entry.
void BaseWindow::FollowOpenProtocol(bool listedInWindowMenu)
{
    if (gWindowState)
        gWindowState->GetState(this);
    if (listedInWindowMenu && gWindowMenuController)
        gWindowMenuController->AddWindowToMenu(this);
}

// Closing: the place and RefCon first, then the Window menu entry.
void BaseWindow::FollowCloseProtocol(const QString &refCon, bool listedInWindowMenu)
{
    if (gWindowState)
        gWindowState->SaveState(this, refCon);
    if (listedInWindowMenu && gWindowMenuController)
        gWindowMenuController->RemoveWindowFromMenu(this);
}
