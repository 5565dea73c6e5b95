#pragma once

#include <QString>
#include <QWidget>

#include "ui/base/ProgressStaticText.h"
#include "ui/base/ProgressWheel.h"
#include "ui/base/ScaledTimer.h"

class QLabel;

// The one-line status strip of long operations: a progress line (wheel and italic message), a
// status line (which it remembers), a warning, a timed status that falls back to the
// remembered one, or a bold action line. A message may start with a colour tag such as
// "<RED>". Fibers call it on the GUI thread between their yields, so each call runs whole.
class ActionStatusControl : public QWidget {
    Q_OBJECT
public:
    // The size the strip was designed at; the message stretches with the strip's width.
    static constexpr int kDesignWidth = 520;
    static constexpr int kDesignHeight = 27;

    explicit ActionStatusControl(QWidget *parent = nullptr);

    ProgressWheel *Wheel_PW() const { return pWheel; }
    ProgressStaticText *Message_ST() const { return pMessage; }
    QLabel *Caption_ST() const { return pCaption; }
    ScaledTimer *Period_TM() const { return pPeriod; }

    virtual void ShowProgress(const QString &message);
    virtual void ShowStatus(const QString &status);
    virtual void ShowWarning(const QString &warning);
    virtual void Reset(bool restoreStatus);
    virtual void UTDisplayText(const QString &text);
    virtual void SetTimer();
    // Falls back after the given seconds; none or fewer falls back at the event loop's next turn.
    virtual void ShowActionStatus(const QString &message, int seconds);
    virtual void ShowAction(const QString &message);

    QSize sizeHint() const override { return QSize(kDesignWidth, kDesignHeight); }

protected:
    virtual void Period_TM_Action();
    virtual void Event_Open();

    void resizeEvent(QResizeEvent *event) override;

private:
    void SetCaption(bool visible, const QString &text = QString());
    void SetMessageStyle(int left, bool italic, bool bold);
    void PlaceMessage();
    static void ShowChild(QWidget *child);

    ProgressWheel *pWheel = nullptr;
    ProgressStaticText *pMessage = nullptr;
    QLabel *pCaption = nullptr;
    ScaledTimer *pPeriod = nullptr;
    QString pStatus;
    int pMessageLeft = 40;
};
