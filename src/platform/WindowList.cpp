/*
 * Keeps a front-to-back list of top-level windows by watching every application event: a window
 * being shown or activated moves to the front. Windows() drops entries whose QPointer went null or
 * that are no longer listed, then appends top-level widgets the list never saw, so no visible
 * window is missing. The frame kind is stored as a dynamic property, with a fallback read from the
 * window's Qt type and flags.
 */
#include "platform/WindowList.h"

#include <QApplication>
#include <QEvent>
#include <QVariant>
#include <QWidget>

namespace {
const char *const kFrameProperty = "tbFrame";
QPointer<WindowList> gWindowList;
}

WindowList::WindowList(QObject *parent)
    : QObject(parent)
{
}

void WindowList::Install()
{
    // Only one list is made; as a child of the application it is deleted with it.
    if (gWindowList || !qApp)
        return;
    gWindowList = new WindowList(qApp);
    qApp->installEventFilter(gWindowList);
    // Windows already on screen keep the order Qt happens to list them in.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (IsListed(widget))
            gWindowList->pOrder.append(widget);
}

bool WindowList::IsListed(const QWidget *widget)
{
    if (!widget || !widget->isWindow() || !widget->isVisible())
        return false;
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return true;
    }
}

void WindowList::BringToFront(QWidget *window)
{
    // Removing first keeps each window in the list once, however often it is shown or activated.
    pOrder.removeAll(window);
    pOrder.prepend(window);
}

bool WindowList::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate || type == QEvent::Show) {
        if (watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->isWindow())
                BringToFront(widget);
        }
    }
    // Events are only watched, never consumed, so the windows still get them.
    return false;
}

QList<QWidget *> WindowList::Windows()
{
    QList<QWidget *> result;
    if (gWindowList) {
        // Deleted windows have become null pointers; removing them stops the list from growing.
        gWindowList->pOrder.removeAll(nullptr);
        for (const QPointer<QWidget> &window : std::as_const(gWindowList->pOrder))
            if (IsListed(window))
                result.append(window);
    }
    // Windows shown before the list was installed, or never shown through an event we saw.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (IsListed(widget) && !result.contains(widget))
            result.append(widget);
    return result;
}

int WindowList::WindowCount()
{
    return int(Windows().size());
}

QWidget *WindowList::Window(int index)
{
    const QList<QWidget *> windows = Windows();
    // The list is rebuilt on each call, so an index means something only against the windows as
    // they stand now.
    return index >= 0 && index < windows.size() ? windows.at(index) : nullptr;
}

int WindowList::FrameOf(const QWidget *window)
{
    const QVariant frame = window->property(kFrameProperty);
    if (frame.isValid())
        return frame.toInt();
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Sheet)
        return kSheet;
    if (type == Qt::Tool)
        return kFloating;
    if (window->isModal())
        return kMovableModal;
    if (type == Qt::SplashScreen || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return kPlainBox;
    // The program's document windows are non-modal dialogs as often as plain windows.
    return kDocument;
}

void WindowList::SetFrame(QWidget *window, int frame)
{
    window->setProperty(kFrameProperty, frame);
}
