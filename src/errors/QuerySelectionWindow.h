#pragma once

#include "ui/base/BaseWindow.h"

#include <QString>

class QComboBox;
class QLabel;
class QPainter;
class QPushButton;

// A prompt and a pop-up menu of choices with OK and Cancel; the answer is the chosen entry,
// empty after Cancel. The caller owns the sheet and reads the answer after it has closed.
class QuerySelectionWindow : public BaseWindow {
    Q_OBJECT
public:
    // The choices are separated by ",", each taken as it stands.
    QuerySelectionWindow(const QString &prompt, const QString &choices, QWidget *parent = nullptr);

    QString GetValue() const;

    void ShowModalWithin(QWidget *window);
    void ShowModal();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

    void Cancel_PB_Action();
    void OK_PB_Action();
    void Canvas1_Paint(QPainter &graphics);

    QLabel *Query_ST = nullptr;
    QPushButton *Cancel_PB = nullptr;
    QPushButton *OK_PB = nullptr;
    QWidget *Canvas1 = nullptr;
    QComboBox *Selection_PM = nullptr;

private:
    QString pValue;
};
