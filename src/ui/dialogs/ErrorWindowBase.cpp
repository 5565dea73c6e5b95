/*
 * Shows an error list one message at a time in a fixed-size white dialog. Register hands Errors a
 * factory that makes a SheetErrorWindow when a sheet is asked for and a parentless
 * ModalErrorWindow otherwise. The constructor builds the controls, picks the button caption from
 * the list's highest level and loads message 0. The arrow buttons move pMessageIndex and call
 * LoadMessage again, which refreshes the texts, the level in pErrorStatus, and the arrows and
 * counter. Only the action button closes the dialog, by accepting it.
 */
#include "ui/dialogs/ErrorWindowBase.h"

#include "common/Globals.h"
#include "common/Pictures.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "ui/dialogs/AlertIcons.h"
#include "ui/dialogs/ModalErrorWindow.h"
#include "ui/dialogs/SheetErrorWindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

void setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}

void ErrorWindowBase::Register()
{
    // The parent reaches only a sheet; the modal window is built without one.
    Errors::SetWindowMaker([](std::shared_ptr<ErrorList> list, bool asSheet, QWidget *parent) -> QDialog * {
        if (asSheet)
            return new SheetErrorWindow(std::move(list), parent);
        return new ModalErrorWindow(std::move(list));
    });
}

ErrorWindowBase::ErrorWindowBase(std::shared_ptr<ErrorList> list, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setFixedSize(453, 188);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xFF, 0xFF, 0xFF));
    setPalette(palette);

    // Icon_CV is drawn through eventFilter, installed on it here, rather than by a widget
    // subclass.
    Icon_CV = new QWidget(this);
    Icon_CV->setObjectName(QStringLiteral("Icon_CV"));
    Icon_CV->setGeometry(20, 14, 32, 32);
    Icon_CV->setAutoFillBackground(true);
    Icon_CV->installEventFilter(this);

    Error_ST = new QLabel(this);
    Error_ST->setObjectName(QStringLiteral("Error_ST"));
    Error_ST->setGeometry(64, 20, 328, 16);
    Error_ST->setFont(LayoutFont(11, true));
    // Messages quote outside text (file names, server replies): never read them as markup.
    Error_ST->setTextFormat(Qt::PlainText);
    setTextColour(Error_ST, QColor(25, 25, 25));

    Desc_ST = new QLabel(this);
    Desc_ST->setObjectName(QStringLiteral("Desc_ST"));
    Desc_ST->setGeometry(64, 60, 369, 67);
    Desc_ST->setFont(LayoutFont(11));
    Desc_ST->setTextFormat(Qt::PlainText);
    Desc_ST->setWordWrap(true);
    Desc_ST->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(Desc_ST, kBlack);

    Left_CB = new QToolButton(this);
    Left_CB->setObjectName(QStringLiteral("Left_CB"));
    Left_CB->setGeometry(401, 14, 18, 18);
    Left_CB->setAutoRaise(true);
    Left_CB->setFocusPolicy(Qt::NoFocus);
    Left_CB->setIcon(QIcon(back_16()));
    Left_CB->setIconSize(QSize(16, 16));

    Right_CB = new QToolButton(this);
    Right_CB->setObjectName(QStringLiteral("Right_CB"));
    Right_CB->setGeometry(417, 14, 18, 18);
    Right_CB->setAutoRaise(true);
    Right_CB->setFocusPolicy(Qt::NoFocus);
    Right_CB->setIcon(QIcon(next_16()));
    Right_CB->setIconSize(QSize(16, 16));

    Count_ST = new QLabel(this);
    Count_ST->setObjectName(QStringLiteral("Count_ST"));
    Count_ST->setGeometry(401, 28, 32, 20);
    Count_ST->setFont(LayoutFont(10));
    Count_ST->setAlignment(Qt::AlignCenter);
    setTextColour(Count_ST, kBlack);

    Action_PB = new QPushButton(QStringLiteral("Continue"), this);
    Action_PB->setObjectName(QStringLiteral("Action_PB"));
    Action_PB->setGeometry(346, 146, 87, 22);
    Action_PB->setFont(LayoutFont(11));
    Action_PB->setDefault(true);

    // Arrows and counter show only for a list of several messages.
    Left_CB->setVisible(false);
    Right_CB->setVisible(false);
    Count_ST->setVisible(false);

    // Chains the Tab sequence through the controls, starting from the action button.
    setTabOrder(Action_PB, Desc_ST);
    setTabOrder(Desc_ST, Icon_CV);
    setTabOrder(Icon_CV, Error_ST);
    setTabOrder(Error_ST, Right_CB);
    setTabOrder(Right_CB, Count_ST);
    setTabOrder(Count_ST, Left_CB);

    connect(Action_PB, &QPushButton::clicked, this, &ErrorWindowBase::Action_PB_Action);
    connect(Left_CB, &QToolButton::clicked, this, &ErrorWindowBase::Left_CB_Action);
    connect(Right_CB, &QToolButton::clicked, this, &ErrorWindowBase::Right_CB_Action);

    pErrorList = std::move(list);
    // Levels 1 to 3 set the caption; any other level keeps the "Continue" given when the button
    // was made.
    switch (pErrorList->GetMaxLevel()) {
    case 1:
        Action_PB->setText(QStringLiteral("Continue"));
        break;
    case 2:
        Action_PB->setText(QStringLiteral("OK"));
        break;
    case 3:
        Action_PB->setText(QStringLiteral("Quit"));
        break;
    default:
        break;
    }
    pMessageIndex = 0;
    LoadMessage();
}

ErrorWindowBase::~ErrorWindowBase() = default;

void ErrorWindowBase::keyPressEvent(QKeyEvent *event)
{
    // The button is the only way out: Escape does not close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool ErrorWindowBase::eventFilter(QObject *watched, QEvent *event)
{
    // Paints the icon here and returns true, so the widget's own paint handling is skipped for
    // that event.
    if (watched == Icon_CV && event->type() == QEvent::Paint) {
        QPainter graphics(Icon_CV);
        Icon_CV_Paint(graphics);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ErrorWindowBase::Action_PB_Action()
{
    accept();
}

void ErrorWindowBase::Icon_CV_Paint(QPainter &graphics)
{
    // Level 1 draws a caution icon, levels 2 and 3 a stop icon; any other level draws nothing over
    // the filled background.
    if (pErrorStatus == 1)
        AlertIcons::DrawCautionIcon(graphics, 0, 0, this);
    else if (pErrorStatus == 2 || pErrorStatus == 3)
        AlertIcons::DrawStopIcon(graphics, 0, 0, this);
}

void ErrorWindowBase::Right_CB_Action()
{
    // No bound is checked here: LoadMessage disables this arrow at the last message, so clicks
    // cannot go past it.
    pMessageIndex = pMessageIndex + 1;
    LoadMessage();
}

void ErrorWindowBase::Left_CB_Action()
{
    pMessageIndex = pMessageIndex - 1;
    LoadMessage();
}

void ErrorWindowBase::LoadMessage()
{
    // ErrorList's static helpers take the level, the title and the body from the one message
    // string.
    const QString message = pErrorList->GetMessage(pMessageIndex);
    pErrorStatus = ErrorList::LevelOf(message);
    Error_ST->setText(ErrorList::TitleOf(message));
    Desc_ST->setText(ErrorList::BodyOf(message));
    // repaint draws the icon for the new level immediately rather than at the next paint pass.
    Icon_CV->repaint();

    // n is the message count plus one and serves as the total; with a count of 2, n is 3, so at
    // index 0 Left is off, Right is on and the counter reads "1 of 3", while at index 2 Right is
    // off.
    const qint32 n = pErrorList->GetMessageCount() + 1;
    if (n > 1) {
        Left_CB->setEnabled(pMessageIndex > 0);
        Right_CB->setEnabled(pMessageIndex + 1 < n);
        Count_ST->setText(QString::number(pMessageIndex + 1) + QStringLiteral(" of ") + QString::number(n));
    }
    const bool several = n > 1;
    // isHidden, not isVisible: the window itself is not shown yet when the list is first loaded.
    if (Left_CB->isHidden() == several)
        Left_CB->setVisible(several);
    if (Right_CB->isHidden() == several)
        Right_CB->setVisible(several);
    if (Count_ST->isHidden() == several)
        Count_ST->setVisible(several);
}
