#pragma once

#include "ui/base/BaseWindow.h"

class QLabel;
class QPushButton;

// What the two result windows of the version check share: a white modal box with the small
// logo, a bold header, a message and a "Continue" button that closes it. "+" in the texts
// stands for the program's name and "*" for the version.
class VersionWindow : public BaseWindow {
    Q_OBJECT
public:
    QLabel *Message_ST() const;
    QPushButton *OK_PB() const;
    QLabel *Header_ST() const;
    QWidget *Logo_CV1() const;

    void OK_PB_Action();

protected:
    VersionWindow(const QString &title, const QSize &size, const QString &header, const QString &message,
                  const QRect &messageRect, const QRect &okRect, const QString &version);
};
