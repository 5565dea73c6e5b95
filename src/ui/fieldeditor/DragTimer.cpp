/*
 * Every 100 milliseconds until stopped, passes the point last given to SetPoint to the target's
 * IDDragAction.
 */
#include "ui/fieldeditor/DragTimer.h"

DragTimer::DragTimer(IDragTimer *target, QObject *owner) : QTimer(owner), pParent(target)
{
    setInterval(100);
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, &DragTimer::Event_Action);
}

void DragTimer::SetPoint(int x, int y)
{
    pX = x;
    pY = y;
}

void DragTimer::Event_Action()
{
    pParent->IDDragAction(pX, pY);
}
