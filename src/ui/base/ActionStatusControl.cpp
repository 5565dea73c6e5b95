#include "ui/base/ActionStatusControl.h"

#include "common/Globals.h"
#include "ui/base/ColouredText.h"

#include <QApplication>
#include <QLabel>

#include <climits>

namespace {

const QString kStatusCaption = QStringLiteral("Status:");
const QString kWarningCaption = QStringLiteral("Warning:");

constexpr int kMessageTop = 7;
// The message's left edge on each line.
constexpr int kProgressLeft = 27;
constexpr int kStatusLeft = 45;
constexpr int kWarningLeft = 48;
constexpr int kActionLeft = 0;
// Designed 38 wide, the caption would cut "Warning:" off; it may take the room the warning
// line leaves before its message.
constexpr int kCaptionWidth = kWarningLeft - 2;
constexpr int kMessageWidth = 471;
constexpr int kMessageHeight = 13;

// The strip was laid out for a 72 dpi screen, where a point is a pixel; sizing the fonts in
// pixels keeps the text inside the designed 13-pixel line on any screen.
QFont systemFont(int pixels)
{
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    return font;
}

// Bold, 10 pixels, or smaller where the platform's font is too wide for a caption to end
// before its message.
QFont captionFont()
{
    QFont font = systemFont(10);
    font.setBold(true);
    while (font.pixelSize() > 8) {
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(kWarningCaption) <= kCaptionWidth && metrics.horizontalAdvance(kStatusCaption) < kStatusLeft)
            break;
        font.setPixelSize(font.pixelSize() - 1);
    }
    return font;
}

}

ActionStatusControl::ActionStatusControl(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(kDesignWidth, kDesignHeight);

    pWheel = new ProgressWheel(this);
    pWheel->setObjectName(QStringLiteral("Wheel_PW"));
    pWheel->setGeometry(0, 5, 16, 16);
    pWheel->hide();

    pMessage = new ProgressStaticText(this);
    pMessage->setObjectName(QStringLiteral("Message_ST"));
    pMessage->setFont(systemFont(11));
    pMessage->setWordWrap(false);
    pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    pMessage->BlackText(QString());
    PlaceMessage();

    pCaption = new QLabel(this);
    pCaption->setObjectName(QStringLiteral("Caption_ST"));
    pCaption->setTextFormat(Qt::PlainText);
    pCaption->setFont(captionFont());
    pCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Both labels are top-aligned; this puts the caption's text on the message's base line.
    const int lower = QFontMetrics(pMessage->font()).ascent() - QFontMetrics(pCaption->font()).ascent();
    pCaption->setContentsMargins(0, qMax(0, lower), 0, 0);
    ShowColouredText(pCaption, kStatusCaption, QColor(0x19, 0x19, 0x19));
    pCaption->setWordWrap(true);
    pCaption->setGeometry(0, 7, kCaptionWidth, 17);
    pCaption->hide();

    pPeriod = new ScaledTimer(this);
    pPeriod->setObjectName(QStringLiteral("Period_TM"));
    pPeriod->SetPeriod(1000);
    connect(pPeriod, &QTimer::timeout, this, &ActionStatusControl::Period_TM_Action);

    // The strip is opened as it is built, so a window's own set-up comes after it.
    ActionStatusControl::Event_Open();
}

void ActionStatusControl::ShowProgress(const QString &message)
{
    pPeriod->stop();
    SetCaption(false);
    SetMessageStyle(kProgressLeft, true, false);
    ShowChild(pWheel);
    UTDisplayText(message);
    repaint();
}

void ActionStatusControl::ShowStatus(const QString &status)
{
    pPeriod->stop();
    SetCaption(true, kStatusCaption);
    SetMessageStyle(kStatusLeft, false, false);
    pWheel->hide();
    UTDisplayText(QStringLiteral("<GREY>") + status);
    pStatus = status;
    repaint();
}

void ActionStatusControl::ShowWarning(const QString &warning)
{
    pPeriod->stop();
    SetCaption(true, kWarningCaption);
    SetMessageStyle(kWarningLeft, false, true);
    pWheel->hide();
    UTDisplayText(QStringLiteral("<RED>") + warning);
    repaint();
}

void ActionStatusControl::Reset(bool restoreStatus)
{
    if (restoreStatus) {
        ShowStatus(pStatus);
    } else {
        pCaption->hide();
        pMessage->hide();
        pWheel->hide();
    }
    repaint();
    pPeriod->stop();
}

void ActionStatusControl::UTDisplayText(const QString &text)
{
    QString colour = QStringLiteral("BLACK");
    QString message = text;
    if (text.startsWith(QLatin1Char('<'))) {
        const qsizetype close = text.indexOf(QLatin1Char('>'), 1);
        if (close >= 0) {
            colour = text.mid(1, close - 1);
            message = text.mid(close + 1);
        }
    }
    // A line in the colour already shown changes only the text: setting a label's palette costs
    // more than the rest of a progress line, and the processing run shows two lines a message.
    const auto show = [this, &message](void (ProgressStaticText::*inColour)(const QString &), const QColor &ink) {
        if (pMessage->TextColour() == ink)
            pMessage->setText(message);
        else
            (pMessage->*inColour)(message);
    };
    if (colour.compare(QLatin1String("BLACK"), Qt::CaseInsensitive) == 0)
        show(&ProgressStaticText::BlackText, kBlack);
    else if (colour.compare(QLatin1String("RED"), Qt::CaseInsensitive) == 0)
        show(&ProgressStaticText::RedText, kRed);
    else if (colour.compare(QLatin1String("BLUE"), Qt::CaseInsensitive) == 0)
        show(&ProgressStaticText::BlueText, kBlue);
    else if (colour.compare(QLatin1String("GREY"), Qt::CaseInsensitive) == 0)
        show(&ProgressStaticText::GreyText, kGrey);
    ShowChild(pMessage);
}

void ActionStatusControl::SetTimer()
{
}

void ActionStatusControl::ShowActionStatus(const QString &message, int seconds)
{
    const qint64 period = qint64(seconds) * 1000;
    pPeriod->SetPeriod(int(qBound(qint64(0), period, qint64(INT_MAX))));
    pPeriod->setSingleShot(true);
    pPeriod->start();
    SetCaption(true, kStatusCaption);
    SetMessageStyle(kStatusLeft, false, false);
    pWheel->hide();
    UTDisplayText(message);
    repaint();
}

void ActionStatusControl::ShowAction(const QString &message)
{
    pPeriod->stop();
    SetCaption(false);
    SetMessageStyle(kActionLeft, false, true);
    pWheel->hide();
    UTDisplayText(message);
    repaint();
}

void ActionStatusControl::Period_TM_Action()
{
    Reset(!pStatus.isEmpty());
}

void ActionStatusControl::Event_Open()
{
    Reset(false);
}

void ActionStatusControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceMessage();
}

void ActionStatusControl::SetCaption(bool visible, const QString &text)
{
    if (visible) {
        pCaption->setText(text);
        pCaption->show();
    } else {
        pCaption->hide();
    }
}

// The style, place and visibility are set only where they change: a line like the last one (the
// usual case while a run shows its progress) then costs its text and the repaint alone.
void ActionStatusControl::SetMessageStyle(int left, bool italic, bool bold)
{
    pMessageLeft = left;
    PlaceMessage();
    QFont font = pMessage->font();
    if (font.italic() == italic && font.bold() == bold)
        return;
    font.setItalic(italic);
    font.setBold(bold);
    pMessage->setFont(font);
}

void ActionStatusControl::PlaceMessage()
{
    // Locked left and right: the width follows the strip's, the left edge is the line's own.
    const QRect place(pMessageLeft, kMessageTop, kMessageWidth + width() - kDesignWidth, kMessageHeight);
    if (pMessage->geometry() != place)
        pMessage->setGeometry(place);
}

void ActionStatusControl::ShowChild(QWidget *child)
{
    if (child->isHidden())
        child->show();
}
