#pragma once

#include <QTimer>

// What the auto-scroll timer calls on each tick.
class IDragTimer {
public:
    virtual ~IDragTimer() = default;
    virtual void IDDragAction(int x, int y) = 0;
};

// Repeats the last pointer position to its field while a selection is dragged beyond its edges.
class DragTimer : public QTimer {
    Q_OBJECT
public:
    DragTimer(IDragTimer *target, QObject *owner);
    void SetPoint(int x, int y);

private:
    void Event_Action();

    IDragTimer *pParent = nullptr;
    int pX = 0;
    int pY = 0;
};
