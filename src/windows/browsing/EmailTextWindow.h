#pragma once

#include "ui/base/BaseWindow.h"

class FieldEditor;
class QLabel;
class QProgressBar;
class QScrollBar;

// "Email File Text": the whole text of one chosen file, read-only, so a mail file can be seen
// exactly as stored. Loading shows progress and can be cancelled; the window cannot close
// until loading has ended.
class EmailTextWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit EmailTextWindow(const QString &file);
    ~EmailTextWindow() override;

    // The application's "display text" command: asks for a file and shows it in a new viewer.
    // Returns the viewer, or nullptr when the user chose no file.
    static EmailTextWindow *HelpDisplayText(QWidget *parent = nullptr);

    // Shows the path and the window, then loads the file; returns once it is loaded, the load
    // was cancelled or the file refused.
    void Initialise();

    QLabel *Path_ST() const;
    QPushButton *Close_PB() const;
    FieldEditor *EmailText_EF() const;
    QLabel *Message_ST() const;
    QScrollBar *ReportVert_SB() const;
    QScrollBar *ReportHorz_SB() const;
    QLabel *StaticText1() const;
    QProgressBar *Progress_PR() const;

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;
    void Event_Resized() override;

private:
    void Layout();
    void CreateControls();
    void Close_PB_Action();
    void LoadEmailFile();
    void UTEndLoading();

    QString pEmailFile;
};
