#include "app/BannerWindow.h"

#include "platform/LayoutFont.h"

#include "BuildInfo.h"
#include "app/tbTY.h"
#include "common/Pictures.h"
#include "platform/WindowList.h"
#include "ui/base/WindowControls.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {
// Sizes are the original's points, which were pixels on its 72 dpi screens; the labels'
// widths were made for that.
QLabel *MakeLabel(QWidget *parent, const char *name, const QRect &geometry, int pixelSize, bool italic)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(geometry);
    label->setFont(LayoutFont(pixelSize, false, italic));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setWordWrap(false);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}
}

// Layout runs before CreateControls, and the version text is set last because Version_ST is only
// found once _CreateControls0 has created it. Without App() the build's constant supplies the
// version.
BannerWindow::BannerWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    // Once close() runs from any handler below, the widget is deleted, so a pointer to it must not
    // be used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    // Not a program window: closing it never quits the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    Layout();
    CreateControls();
    const QString version = App() ? App()->ShortVersion() : QString::fromLatin1(BuildInfo::kShortVersion);
    Version_ST()->setText(QStringLiteral("Version ") + version);
}

QString BannerWindow::CopyrightNotice()
{
    return QStringLiteral("\u00A9 Tillerby. All rights reserved.");
}

void BannerWindow::Layout()
{
    setWindowTitle(QStringLiteral("Launching ..."));
    WindowList::SetFrame(this, WindowList::kShadowedBox);
    // Every child geometry below is an absolute position inside this 393 by 134 box.
    setFixedSize(393, 134);
    WindowControls::SetWhiteBackground(this);
    // This lines the box's centre up with the screen's. For example, on a 1920 by 1080 screen the
    // centres are (959,539) and (196,66), so the box moves to (763,473).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void BannerWindow::CreateControls()
{
    _CreateControls0();
}

void BannerWindow::_CreateControls0()
{
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo_CV"));
    logo->setGeometry(20, 16, 159, 100);
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    logo->setFocusPolicy(Qt::NoFocus);
    logo->setPixmap(AppLogo());

    MakeLabel(this, "CopyRight_ST", QRect(158, 12, 208, 20), 9, false)->setText(CopyrightNotice());
    // Status_ST starts empty; SetAction fills it and SetAboutMode clears it.
    MakeLabel(this, "Status_ST", QRect(142, 86, 224, 20), 12, true);

    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("Separator_LN"));
    line->setGeometry(21, 67, 345, 2);
    // With NoFrame nothing is drawn, so the red comes from the palette's Window colour filled in
    // by autoFillBackground.
    line->setFrameShape(QFrame::NoFrame);
    QPalette red = line->palette();
    red.setColor(QPalette::Window, Qt::red);
    line->setPalette(red);
    line->setAutoFillBackground(true);

    // 259 + 107 = 366, the same right edge as the separator (21 + 345).
    MakeLabel(this, "Version_ST", QRect(259, 48, 107, 15), 11, false);
}

// Each accessor searches the children by the name given in _CreateControls0 on every call, and
// returns null if no child has that name.
QLabel *BannerWindow::Logo_CV() const { return findChild<QLabel *>(QStringLiteral("Logo_CV")); }
QLabel *BannerWindow::CopyRight_ST() const { return findChild<QLabel *>(QStringLiteral("CopyRight_ST")); }
QLabel *BannerWindow::Status_ST() const { return findChild<QLabel *>(QStringLiteral("Status_ST")); }
QFrame *BannerWindow::Separator_LN() const { return findChild<QFrame *>(QStringLiteral("Separator_LN")); }
QLabel *BannerWindow::Version_ST() const { return findChild<QLabel *>(QStringLiteral("Version_ST")); }

bool BannerWindow::Event_MouseDown(int, int)
{
    // In splash mode (0) clicks and keys are ignored, so start-up cannot be dismissed by the user.
    if (pMode == 1)
        close();
    return false;
}

bool BannerWindow::Event_KeyDown(const QString &)
{
    if (pMode == 1)
        close();
    return false;
}

void BannerWindow::Event_Deactivate()
{
    // Deactivation closes the box regardless of pMode, so the splash also goes once another window
    // comes to the front.
    close();
}

void BannerWindow::SetAction(const QString &text)
{
    QLabel *status = Status_ST();
    // repaint paints at once, where update would wait for the event loop.
    status->setText(text);
    // Start-up does not return to the event loop between its stages.
    if (status->isVisible())
        status->repaint();
}

void BannerWindow::SetAboutMode()
{
    // From here Event_MouseDown and Event_KeyDown close the box.
    pMode = 1;
    Status_ST()->clear();
    // Nothing is launching any more; a desktop shows the title in its window lists.
    setWindowTitle(QString::fromLatin1(BuildInfo::kProductName));
    if (isVisible())
        repaint();
}

bool BannerWindow::event(QEvent *event)
{
    // The deactivation is handled first, and the base class still processes the event afterwards.
    if (event->type() == QEvent::WindowDeactivate)
        Event_Deactivate();
    return QWidget::event(event);
}

void BannerWindow::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    Event_MouseDown(at.x(), at.y());
    // Ignoring the event marks it unhandled, matching the false that Event_MouseDown returns.
    event->ignore();
}

void BannerWindow::keyPressEvent(QKeyEvent *event)
{
    Event_KeyDown(event->text());
    event->ignore();
}

void BannerWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The box must become the active window for keys to reach it and for a later deactivation to
    // close it.
    raise();
    activateWindow();
}

void BannerWindow::paintEvent(QPaintEvent *)
{
    // Without a window manager's shadow the white box needs an edge of its own.
    QPainter painter(this);
    painter.setPen(QColor(160, 160, 160));
    // A 1-pixel pen draws a rectangle one pixel wider and taller than asked, so shrinking the rect
    // keeps the edge inside. For the 393 by 134 box the edge ends at (392,133).
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
