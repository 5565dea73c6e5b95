/*
 * Wraps one scroll direction: each getter and setter forwards to the host QScrollBar while it
 * exists and otherwise uses local fields. The QPointer turns null when the host bar is destroyed,
 * so calls then fall back to the local values.
 */
#include "ui/fieldeditor/XScrollbar.h"

#include "ui/fieldeditor/FieldEditor.h"

#include <algorithm>

XScrollbar::XScrollbar(QScrollBar *scrollbar, FieldEditor *parent)
    : pScrollbar(scrollbar), pParent(parent)
{
    // The original maximum is the host's at construction, or 0 without a host.
    SetOriginalMaximum(Maximum());
}


int XScrollbar::Value() const { return pScrollbar ? pScrollbar->value() : mValue; }

void XScrollbar::SetValue(int v)
{
    if (pScrollbar) {
        pScrollbar->setValue(v);
        return;
    }
    // Without a host, the value is held to 0..Maximum and the field repainted: with maximum 120,
    // 150 gives 120 and -5 gives 0.
    mValue = v < 0 ? 0 : std::min(v, Maximum());
    if (pParent)
        pParent->Repaint(false);
}

int XScrollbar::Maximum() const { return pScrollbar ? pScrollbar->maximum() : mMaximum; }
// Without a host, limits and steps set below zero are stored as zero.
void XScrollbar::SetMaximum(int v)
{
    if (pScrollbar)
        pScrollbar->setMaximum(v);
    else
        mMaximum = std::max(v, 0);
}

int XScrollbar::Minimum() const { return pScrollbar ? pScrollbar->minimum() : mMinimum; }
void XScrollbar::SetMinimum(int v)
{
    if (pScrollbar)
        pScrollbar->setMinimum(v);
    else
        mMinimum = std::max(v, 0);
}

int XScrollbar::LineStep() const { return pScrollbar ? pScrollbar->singleStep() : mLinestep; }
void XScrollbar::SetLineStep(int v)
{
    if (pScrollbar)
        pScrollbar->setSingleStep(v);
    else
        mLinestep = std::max(v, 0);
}

int XScrollbar::PageStep() const { return pScrollbar ? pScrollbar->pageStep() : mPagestep; }
void XScrollbar::SetPageStep(int v)
{
    if (pScrollbar)
        pScrollbar->setPageStep(v);
    else
        mPagestep = std::max(v, 0);
}

bool XScrollbar::Enabled() const { return pScrollbar ? pScrollbar->isEnabled() : mEnabled; }
void XScrollbar::SetEnabled(bool v)
{
    if (pScrollbar)
        pScrollbar->setEnabled(v);
    else
        mEnabled = v;
}

