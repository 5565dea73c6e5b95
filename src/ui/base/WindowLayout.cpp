/*
 * Keeps a list of placed controls with their design rectangles and anchors, and re-places them
 * whenever the watched window is resized. Place records or updates an entry and positions its
 * control at once. Apply, run from the event filter, SetDesignSize and SetContentTop, drops
 * entries whose control is gone and repositions the rest. Anchored does the arithmetic, moving or
 * stretching each control by how much the content area has grown past the design size.
 */
#include "ui/base/WindowLayout.h"

#include <QEvent>
#include <QWidget>

WindowLayout::WindowLayout(QWidget *window, int designWidth, int designHeight)
    : QObject(window), pWindow(window), pDesignSize(designWidth, designHeight)
{
    // The layout is the window's child and watches its Resize events, so controls follow every
    // size change without the window calling Apply.
    window->installEventFilter(this);
}

void WindowLayout::Place(QWidget *control, const QString &name, int left, int top, int width,
                         int height, int anchors)
{
    if (!control)
        return;
    if (!name.isEmpty())
        control->setObjectName(name);
    const QRect design(left, top, width, height);
    bool known = false;
    // A control placed again replaces its design and anchors in place rather than getting a second
    // entry.
    for (Entry &entry : pEntries) {
        if (entry.control == control) {
            entry.design = design;
            entry.anchors = anchors;
            known = true;
        }
    }
    if (!known)
        pEntries.append({control, design, anchors});
    // The rectangle is computed in content coordinates, then moved down past the menu bar.
    QRect placed = Anchored(design, anchors, pDesignSize, ContentSize());
    placed.translate(0, pContentTop);
    control->setGeometry(placed);
}

bool WindowLayout::DesignOf(const QWidget *control, QRect &rectangle, int &anchors) const
{
    for (const Entry &entry : pEntries) {
        if (entry.control == control) {
            rectangle = entry.design;
            anchors = entry.anchors;
            return true;
        }
    }
    return false;
}

void WindowLayout::SetDesignSize(int width, int height)
{
    pDesignSize = QSize(width, height);
    Apply();
}

void WindowLayout::SetContentTop(int pixels)
{
    pContentTop = qMax(0, pixels);
    Apply();
}

QSize WindowLayout::ContentSize() const
{
    if (!pWindow)
        return pDesignSize;
    return QSize(pWindow->width(), qMax(0, pWindow->height() - pContentTop));
}

void WindowLayout::Apply()
{
    // QPointer turns null when its control is deleted, so such entries are dropped before any is
    // touched.
    pEntries.removeIf([](const Entry &entry) { return entry.control.isNull(); });
    const QSize current = ContentSize();
    for (const Entry &entry : std::as_const(pEntries)) {
        QRect placed = Anchored(entry.design, entry.anchors, pDesignSize, current);
        placed.translate(0, pContentTop);
        // Setting only a changed geometry spares the control needless move and resize events.
        if (entry.control->geometry() != placed)
            entry.control->setGeometry(placed);
    }
}

QRect WindowLayout::Anchored(const QRect &rectangle, int anchors, const QSize &designSize,
                             const QSize &currentSize)
{
    const int grownWidth = currentSize.width() - designSize.width();
    const int grownHeight = currentSize.height() - designSize.height();
    int left = rectangle.left();
    int top = rectangle.top();
    int width = rectangle.width();
    int height = rectangle.height();
    // With a design width of 400 and a current width of 500, grownWidth is 100: a control at left
    // 300, width 80, locked right only moves to left 400; locked left and right it widens to 180;
    // locked to neither it stays put.
    if ((anchors & LockRight) && (anchors & LockLeft))
        width += grownWidth;
    else if (anchors & LockRight)
        left += grownWidth;
    if ((anchors & LockBottom) && (anchors & LockTop))
        height += grownHeight;
    else if (anchors & LockBottom)
        top += grownHeight;
    // A shrinking window can drive a stretched size negative; it is clamped to 0.
    return QRect(left, top, qMax(0, width), qMax(0, height));
}

bool WindowLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pWindow && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}
