#pragma once

#include "ui/base/BaseWindow.h"

#include <QPointer>

class DefinitionEditWindow;
class ExtdListbox;
class FieldNameListBox;
class NotificationEmailPanel;
class QAction;
class QLabel;
class QMenu;
class QMimeData;
class QTimer;
class QToolButton;
class ReferenceFieldEditor;
class ReferenceTextEditor;
class ScriptNameListBox;
class VariableNameListBox;

// "Notification Template": the notification e-mail of the definition open in a definition
// editor, its To, Cc and Subject lines and its styled letter, with the definition's fields and
// variables and the BASIC scripts as references to drag or double-click in. It takes the
// template from the editor's notification page when it opens and hands it back only when the
// user keeps the changes; the page writes it into the definition when that is saved.
class NotificationEmailEditWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit NotificationEmailEditWindow(DefinitionEditWindow *parent);
    ~NotificationEmailEditWindow() override;

    static inline const QString kTitle = QStringLiteral("Notification Template");
    static inline const QString kCloseQuestion = QStringLiteral(
        "Changes have been made to the email template?;The notification email template has been changed since it was "
        "originally loaded. \rDo you wish to save those changes before proceeding?';Save,Don't Save");

    bool IsDirty() const { return pDirty; }
    QWidget *EditFocus() const { return pEditFocus; }

    ReferenceFieldEditor *ToAddress_EF() const;
    ReferenceFieldEditor *CcAddress_EF() const;
    ReferenceFieldEditor *Subject_EF() const;
    ReferenceTextEditor *Letter_EF() const;
    FieldNameListBox *FieldNames_LB() const;
    VariableNameListBox *VariableNames_LB() const;
    ScriptNameListBox *ScriptNames_LB() const;
    QPushButton *Cancel_PB() const;
    QPushButton *OK_PB() const;
    QLabel *Caption_ST(int index) const;
    QWidget *Canvas1() const;
    // Indices 1 to 3: bold, italic, underline; left, centre, right.
    QToolButton *Style_BV(int index) const;
    QToolButton *Align_BV(int index) const;
    QToolButton *Colour_BV() const;
    QToolButton *Print_BV() const;
    QTimer *Timer_TM() const { return pTimer; }

    // The control events, as the controls raise them.
    void Timer_TM_Action();
    void FieldNames_LB_ListChanged(const QString &names, const QString &text);
    void FieldNames_LB_Close();
    void VariableNames_LB_Close();
    void ScriptNames_LB_Close();
    bool FieldNames_LB_DragRow(QMimeData *drag, int row);
    bool VariableNames_LB_DragRow(QMimeData *drag, int row);
    bool ScriptNames_LB_DragRow(QMimeData *drag, int row);
    void FieldNames_LB_DoubleClick();
    void VariableNames_LB_DoubleClick();
    void ScriptNames_LB_DoubleClick();
    bool ScriptNames_LB_ConstructContextualMenu(QMenu *base, int x, int y);
    bool ScriptNames_LB_ContextualMenuAction(QAction *hitItem);
    void Cancel_PB_Action();
    void OK_PB_Action();
    void Letter_EF_SelChange();
    void Letter_EF_TextChange();
    void Letter_EF_GotFocus();
    void HeaderLine_TextChanged();
    void HeaderLine_GotFocus(ReferenceFieldEditor *editor);
    void Style_BV_Action(int index);
    void Align_BV_Action(int index);
    void Colour_BV_Action();
    void Print_BV_Action();

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    void Event_Resized() override;

private:
    void Layout();
    void CreateControls();
    void CreateToolbar();
    ReferenceFieldEditor *MakeHeaderLine(const QString &name, const QString &caption, int captionIndex, int top,
                                         const QString &help);
    NotificationEmailPanel *UTPage() const;
    void UTSaveLetter();
    void UTLoadLetter();
    void UTIdle();
    void UTPrintLetter();
    void UTUpdateToolbar();
    void UTSetTextAlignment(int alignment);
    void UTSetTextColour();
    void UTSetTextStyle(int style);
    void UTSetAlignmentStatus();
    void UTSetStyleStatus();
    void UTPasteReference(const QString &reference);
    QString UTReference(const ExtdListbox *list) const;
    bool UTDragName(QMimeData *drag, const ExtdListbox *list);
    void UTShowScriptMenu(const QPoint &point);

    QPointer<DefinitionEditWindow> pParentWindow;
    // The same window as the key of its lists' listeners: read while the window is being
    // destroyed (its children go in QWidget's destructor), when it is no editor any more.
    QPointer<QObject> pListenerWindow;
    bool pDirty = false;
    QPointer<QWidget> pEditFocus;
    QTimer *pTimer = nullptr;
    bool pFieldListRegistered = false;
};
