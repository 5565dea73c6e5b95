#pragma once

#include <QDialog>
#include <memory>

class ErrorList;
class QLabel;
class QPainter;
class QPushButton;
class QToolButton;

// What the two error windows share: one message of a thread's list at a time, arrows and a
// counter to step through several, and one button that closes the window.
class ErrorWindowBase : public QDialog {
    Q_OBJECT
public:
    ~ErrorWindowBase() override;

    // Gives the error collector its windows; start-up calls it once.
    static void Register();

protected:
    ErrorWindowBase(std::shared_ptr<ErrorList> list, QWidget *parent);

    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void Action_PB_Action();
    void Icon_CV_Paint(QPainter &graphics);
    void Right_CB_Action();
    void Left_CB_Action();

    QWidget *Icon_CV = nullptr;
    QLabel *Error_ST = nullptr;
    QLabel *Desc_ST = nullptr;
    QToolButton *Left_CB = nullptr;
    QToolButton *Right_CB = nullptr;
    QLabel *Count_ST = nullptr;
    QPushButton *Action_PB = nullptr;

private:
    void LoadMessage();

    std::shared_ptr<ErrorList> pErrorList;
    qint32 pMessageIndex = 0;
    qint32 pErrorStatus = 0;
};
