#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The program's open windows from the frontmost on, as the original framework listed them
// (Window(0) is the front window), and each window's frame kind. Qt has no z-order query, so
// the order follows showing and activation.
class WindowList : public QObject {
    Q_OBJECT
public:
    // Frame kinds of the original framework.
    enum Frame : int {
        kDocument = 0,
        kMovableModal = 1,
        kModal = 2,
        kFloating = 3,
        kPlainBox = 4,
        kShadowedBox = 5,
        kRounded = 6,
        kGlobalFloating = 7,
        kSheet = 8,
        kModelessDialog = 11,
    };

    // Starts following the windows; safe to call more than once. Needs the QApplication.
    static void Install();

    // Visible top-level windows, frontmost first (menus and tool tips are not windows here).
    static QList<QWidget *> Windows();
    static int WindowCount();
    // nullptr when index is out of range.
    static QWidget *Window(int index);

    // The frame kind a window was given with SetFrame, else the kind its Qt flags amount to
    // (a modeless dialog kind is never guessed: a non-modal QDialog is a document window).
    static int FrameOf(const QWidget *window);
    static void SetFrame(QWidget *window, int frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit WindowList(QObject *parent);
    static bool IsListed(const QWidget *widget);
    void BringToFront(QWidget *window);

    QList<QPointer<QWidget>> pOrder;
};
