#pragma once

#include "ui/base/BaseWindow.h"

class FieldEditor;
class IFindControl;
class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

// The modal "Find" dialog of one editor. Every edit of a field and every click on a check box
// goes straight into the editor's find settings, so nothing is undone by Cancel; the buttons
// find, replace and find, or replace all through the editor's find interface, then close.
// It keeps no place and has no Window-menu entry.
class FindWindow : public BaseWindow {
    Q_OBJECT
public:
    // The parent is the editor's window, over which the dialog is centred.
    explicit FindWindow(QWidget *parent = nullptr);

    void Initialise(IFindControl *control);
    // Shows the window modal to the whole program; returns once it has closed.
    void ShowModal();

    // The idle check's period in milliseconds.
    static constexpr int kIdlePeriod = 300;

    FieldEditor *Find_EF = nullptr;
    QLabel *Find_ST = nullptr;
    QLabel *Replace_ST = nullptr;
    FieldEditor *Replace_EF = nullptr;
    QTimer *Time_TM = nullptr;
    QPushButton *ReplaceFind_PB = nullptr;
    QPushButton *ReplaceAll_PB = nullptr;
    QPushButton *Cancel_PB = nullptr;
    QCheckBox *WordsOnly_CB = nullptr;
    QCheckBox *IgnoreCase_CB = nullptr;
    QCheckBox *WrapSearch_CB = nullptr;
    QPushButton *Find_PB = nullptr;

protected:
    void Event_Close() override;

private:
    FieldEditor *CreateField(const QString &name, int left, int top, int anchors);
    QPushButton *CreateButton(const QString &name, const QString &caption, int left, int top);
    QCheckBox *CreateCheckBox(const QString &name, const QString &caption, int left, int top, int width, int height);

    void Find_EF_TextChanged();
    void Replace_EF_TextChanged();
    void WordsOnly_CB_Action();
    void IgnoreCase_CB_Action();
    void WrapSearch_CB_Action();

    void Idle();
    void Find();
    void ReplaceAllOccurences();
    void ReplaceFind();
    // The editor's selection equals the find text, without regard to case.
    bool SelectionIsTarget() const;

    IFindControl *pParent = nullptr;
};
