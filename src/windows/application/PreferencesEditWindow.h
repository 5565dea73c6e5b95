#pragma once

#include "ui/base/BaseWindow.h"

#include <QList>
#include <array>

class ExtdPopupMenu;
class FieldEditor;
class FileStaticText;
class Preferences;
class QCheckBox;
class QLabel;
class QSlider;
class QTabWidget;
class QTimer;

// "Application Preferences": the preferences store's keys on seven pages. A page is filled from
// the store when it is first shown and handed back only when it was edited and the window closes
// other than by Cancel. The store's own window factory makes it (Preferences::Edit).
class PreferencesEditWindow : public BaseWindow {
    Q_OBJECT
public:
    enum Tab { kGeneral, kEmail, kEudora, kData, kProcessing, kNotifications, kAdvanced, kTabCount };
    // What a page's entry of the change status holds.
    enum Status { kNotLoaded = 0, kLoaded = 1, kChanged = 2 };

    PreferencesEditWindow(Preferences *store, qint32 panel);

    Q_INVOKABLE virtual void SetPanel(qint32 panel);
    virtual void ClearChanges();
    virtual bool ChangesMade();
    virtual void ResetPanels();
    void PageUp() override;
    void PageDown() override;
    qint32 PanelChangeStatus(int tab) const { return pPanelChangeStatus.at(tab); }

    // Frame controls.
    QTabWidget *Pref_TP() const;
    QPushButton *OK_PB() const;
    QPushButton *Cancel_PB() const;
    QPushButton *Revert_PB() const;
    QPushButton *Defaults_PB() const;
    QTimer *Idle_TM() const { return pIdle; }
    QLabel *Caption_ST(int index) const;
    // General, Email, Eudora (Classic).
    QCheckBox *Warning_CB() const;
    QCheckBox *AutoStart_CB() const;
    QCheckBox *DefnValidate_CB() const;
    QCheckBox *CheckVersion_CB() const;
    ExtdPopupMenu *NoOfEmailDisplay_PM() const;
    ExtdPopupMenu *EmailSize_PM() const;
    FileStaticText *EudoraFolder_ST() const;
    FileStaticText *EudoraAttachFolder_ST() const;
    FileStaticText *EudoraPartsFolder_ST() const;
    QPushButton *SelectEudoraFolder_PB() const;
    QPushButton *SelectEudoraAttach_PB() const;
    QPushButton *SelectEudoraParts_PB() const;
    // Data, Processing.
    QCheckBox *FilterTab_CB() const;
    ExtdPopupMenu *DataSeparator_PM() const;
    ExtdPopupMenu *SubFieldSeparator_PM() const;
    QCheckBox *Background_CB() const;
    QCheckBox *DisplayReport_CB() const;
    QCheckBox *DisplayStatistics_CB() const;
    QCheckBox *SendEmail_CB() const;
    ExtdPopupMenu *ReportDays_PM() const;
    // Notifications, Advanced.
    FieldEditor *SMTPHost_EF() const;
    FieldEditor *SMTPAccount_EF() const;
    FieldEditor *SMTPPassword_EF() const;
    ExtdPopupMenu *EmailFontName_PM() const;
    ExtdPopupMenu *EmailFontSize_PM() const;
    ExtdPopupMenu *NotificationEmailDays_PM() const;
    FieldEditor *POPPort_EF() const;
    FieldEditor *POPSSLPort_EF() const;
    FieldEditor *SMTPPort_EF() const;
    FieldEditor *IMAPPort_EF() const;
    FieldEditor *IMAPSSLPort_EF() const;
    QSlider *ServerTimeout_SL() const;
    QLabel *TimeoutSeconds_ST() const;

    // The controls of one page, in their keyboard order, captions included.
    const QList<QWidget *> &PageControls(int tab) const { return pPageControls.at(tab); }

    // Makes the preferences store open this window.
    static void Register();

protected:
    void Event_Open() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Close() override;
    bool Event_KeyDown(const QString &key) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Layout();
    void CreateControls();
    void CreateGeneralAndEmailPages();
    void CreateEudoraPage();
    void CreateDataAndProcessingPages();
    void CreateNotificationsPage();
    void CreateAdvancedPage();
    void CreateFrameButtons();

    QLabel *AddCaption(int tab, int index, const QString &text, int left, int top, int width, int height,
                       Qt::Alignment alignment = Qt::AlignLeft);
    QCheckBox *AddCheckBox(int tab, const QString &name, const QString &help, int left, int top, int width,
                           int height);
    ExtdPopupMenu *AddPopup(int tab, const QString &name, const QString &help, const QStringList &items,
                            int selected, int left, int top, int width, int height);
    FieldEditor *AddField(int tab, FieldEditor *field, const QString &name, const QString &help, int left,
                          int top, int width);
    void AddFolderRow(int index, const QString &caption, const QString &label, const QString &button,
                      const QString &help, int top, int captionWidth);
    void AddToPage(int tab, QWidget *control);

    void Pref_TP_Change();
    void OK_PB_Action();
    void Cancel_PB_Action();
    void Revert_PB_Action();
    void Defaults_PB_Action();
    void MarkChanged();
    void SelectFolder(FileStaticText *label, const QString &title, const QString &prompt);
    void ShowPage(int tab);

    // Fills the tab's page when it is not loaded; focus false leaves the keyboard focus alone.
    void LoadPreferences(int tab, bool focus = true);
    // The control the page's load step gives the focus to.
    QWidget *LoadPage(int tab);
    void SavePage(int tab);
    bool SavePreferences();
    // True when every port field of a changed Advanced page holds a port number; otherwise shows
    // why and puts the focus on the first one that does not.
    bool PortsAreValid();
    void Idle();
    void SetFocus();
    // The stored value, or while Defaults fills the pages, the key's default.
    QString Stored(const QString &key) const;
    void SetChecked(QCheckBox *box, const QString &key);
    void SetFolder(FileStaticText *label, const QString &key);
    void SetPortText(FieldEditor *field, const QString &key);

    Preferences *pPreferences = nullptr;
    std::array<qint32, kTabCount> pPanelChangeStatus{};
    std::array<QList<QWidget *>, kTabCount> pPageControls;
    QTimer *pIdle = nullptr;
    bool pLoadingDefaults = false;
};
