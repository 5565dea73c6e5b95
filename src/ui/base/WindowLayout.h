#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

// The window edges a control keeps its distance to when its window is resized. A control
// locked to two opposite edges stretches; one locked to neither keeps its left or top place.
enum ControlAnchor : int {
    LockLeft = 1,
    LockTop = 2,
    LockRight = 4,
    LockBottom = 8,
};

// Lays a window's controls out from the rectangles they were designed with (left, top, width,
// height in the content area) and moves them by their locked edges whenever the window's size
// changes. Works for any top-level widget; the content area starts below a menu bar that sits
// inside the window (ContentTop).
class WindowLayout : public QObject {
    Q_OBJECT
public:
    // The design size is the content size the rectangles were laid out for.
    WindowLayout(QWidget *window, int designWidth, int designHeight);

    // Places a child of the window and keeps it anchored. An empty name keeps the control's own.
    void Place(QWidget *control, const QString &name, int left, int top, int width, int height,
               int anchors = LockLeft | LockTop);
    // The design rectangle and anchors a control was placed with; false when it was not placed.
    bool DesignOf(const QWidget *control, QRect &rectangle, int &anchors) const;

    QSize DesignSize() const { return pDesignSize; }
    void SetDesignSize(int width, int height);
    // Pixels above the content area that belong to the window (its menu bar); 0 without one.
    int ContentTop() const { return pContentTop; }
    void SetContentTop(int pixels);
    // The content area's current size.
    QSize ContentSize() const;

    // Puts every control where its anchors say for the current size.
    void Apply();

    // Where a control designed at rectangle for designSize stands at currentSize.
    static QRect Anchored(const QRect &rectangle, int anchors, const QSize &designSize,
                          const QSize &currentSize);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QPointer<QWidget> control;
        QRect design;
        int anchors = LockLeft | LockTop;
    };

    QPointer<QWidget> pWindow;
    QSize pDesignSize;
    int pContentTop = 0;
    QList<Entry> pEntries;
};
