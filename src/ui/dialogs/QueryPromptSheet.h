#pragma once

#include "ui/base/BaseWindow.h"

#include <QString>

class QLabel;
class QPainter;
class QPushButton;

// What the input and selection sheets share: a note icon, a bold prompt, Cancel and OK, and
// the answer (empty after Cancel), which the caller reads after the sheet has closed.
class QueryPromptSheet : public BaseWindow {
    Q_OBJECT
public:
    void ShowModalWithin(QWidget *window);
    void ShowModal();

protected:
    QueryPromptSheet(const QString &title, int promptHeight, bool promptWraps, QWidget *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void Cancel_PB_Action();
    void Canvas1_Paint(QPainter &graphics);

    QLabel *Query_ST = nullptr;
    QPushButton *Cancel_PB = nullptr;
    QPushButton *OK_PB = nullptr;
    QWidget *Canvas1 = nullptr;
    QString pValue;
};
