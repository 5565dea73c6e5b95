#pragma once

#include <QApplication>
#include <QPushButton>
#include <QString>

#include "platform/LayoutFont.h"

// Small pieces the program's windows build their controls from.
namespace WindowControls {

// A plain push button in the windows' 11-point font, with its help tag.
inline QPushButton *MakeButton(QWidget *parent, const QString &caption, const QString &help)
{
    auto *button = new QPushButton(caption, parent);
    button->setFont(LayoutFont(11));
    button->setToolTip(help);
    return button;
}

// The idle rules write a control's state only when it changes, so their timers cause no
// redrawing while nothing changes.
inline void SetEnabledIfChanged(QWidget *control, bool enabled)
{
    if (control && control->isEnabled() != enabled)
        control->setEnabled(enabled);
}

// The wait cursor for as long as it lives (reading, parsing, printing).
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

}
