#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPainter;
class QPushButton;

// A question with a title, a detail text and one to four buttons; the answer is the number of
// the button that closed it (1 rightmost). Built from a template "title;detail;captions" in
// which "+" is the program's name and each "*" takes one ";"-separated argument in turn.
class QueryOptionWindow : public QDialog {
    Q_OBJECT
public:
    QueryOptionWindow(const QString &messageTemplate, const QString &arguments, QWidget *parent = nullptr);
    // Asks within the window and answers the option chosen, 0 when the sheet closed otherwise.
    static qint32 Ask(QWidget *window, const QString &messageTemplate, const QString &arguments);

    // 1 to 4 for the button that closed the sheet; 0 when something else closed it.
    qint32 GetOption() const;
    // The button Return presses, the first by default; a caller whose first answer destroys
    // something makes a safe one the default.
    void SetDefaultOption(qint32 option);

    void ShowModalWithin(QWidget *window);
    void ShowModal();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    void Icon_CV_Paint(QPainter &graphics);
    void Button4_PB_Action();
    void Button3_PB_Action();
    void Button2_PB_Action();
    void Button1_PB_Action();

    QWidget *Icon_CV = nullptr;
    QLabel *Query_ST = nullptr;
    QLabel *QueryDesc_ST = nullptr;
    QPushButton *Button4_PB = nullptr;
    QPushButton *Button3_PB = nullptr;
    QPushButton *Button2_PB = nullptr;
    QPushButton *Button1_PB = nullptr;

private:
    qint32 pOption = 0;
};
