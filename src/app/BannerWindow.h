#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QFrame;

// The splash window shown while the program starts, and the About box: the logo, the
// copyright notice, the version and one status line, in a small box without a title bar.
// It deletes itself when it closes, and closes itself once it stops being the front window.
class BannerWindow : public QWidget {
    Q_OBJECT
public:
    BannerWindow();

    void Layout();
    void CreateControls();
    void _CreateControls0();

    QLabel *Logo_CV() const;
    QLabel *CopyRight_ST() const;
    QLabel *Status_ST() const;
    QFrame *Separator_LN() const;
    QLabel *Version_ST() const;

    // Each returns false: the click or key counts as not handled.
    bool Event_MouseDown(int x, int y);
    bool Event_KeyDown(const QString &key);
    void Event_Deactivate();

    // Shows the start-up stage at once, without a return to the event loop.
    void SetAction(const QString &text);
    void SetAboutMode();

    // 0 splash, 1 About.
    int Mode() const { return pMode; }

    static QString CopyrightNotice();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int pMode = 0;
};
