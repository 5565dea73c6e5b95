/*
 * Starts repeating at construction; each timeout calls the owner's Idle when an owner was given.
 */
#include "ui/base/Idle.h"

#include "ui/base/Idler.h"

Idle::Idle(int period, Idler *parent)
{
    setInterval(period);
    pParent = parent;
    setSingleShot(false);
    connect(this, &QTimer::timeout, this, &Idle::Event_Action);
    start();
}

void Idle::Event_Action()
{
    if (pParent)
        pParent->Idle();
}
