#pragma once

#include "ui/base/BaseWindow.h"
#include "windows/browsing/EmailBrowserList.h"

#include <QPointer>
#include <memory>

class ActionStatusControl;
class DefnPanel;
class EmailDisplayControl;
class ExtdListbox;
class QLabel;
class QMimeData;

// Lists the messages a definition would read from a mail client's mailbox or from mail files,
// whole, and shows any one of them. It only connects, reads and disconnects: it writes nothing
// and runs none of the source's success or failure actions.
class EmailBrowserWindow : public BaseWindow {
    Q_OBJECT
public:
    // page: the mail-source page whose changes the browser follows; group: its current values.
    EmailBrowserWindow(DefnPanel *page, std::shared_ptr<DefnParams> group);
    ~EmailBrowserWindow() override;

    // The mail-source page's way in: a new browser for the group, shown and brought forward.
    static EmailBrowserWindow *Open(DefnPanel *page, std::shared_ptr<DefnParams> group);

    void RefreshParameters(std::shared_ptr<DefnParams> params) override;

    ActionStatusControl *Progress_ASC() const;
    ExtdListbox *EmailList_LB() const;
    EmailDisplayControl *Email_EDC() const;
    QLabel *Source_ST() const;
    QLabel *SourceCaption_ST(int index) const;
    QPushButton *Load_PB() const;
    QPushButton *Close_PB() const;

    bool IsLoading() const { return pLoading; }

protected:
    void Event_Open() override;
    void Event_Close() override;
    bool Event_CancelClose(bool appQuitting) override;

private:
    void Layout();
    void CreateControls();
    void Load_PB_Action();
    void Close_PB_Action();
    void Event_Activate();

    void LoadAllMail();
    void LoadMailbox();
    void LoadEmail(int row);
    // Ends a load the user cancelled or the source refused: status line and cursor back.
    void UTEndFailedLoad();

    EmailBrowserList::BrowserSource<IEmailController> pSource;
    qint32 pMessagesAvailable = 0;
    qint32 pMessagesDownloaded = 0;
    QPointer<DefnPanel> pParentWindow;
    // A load runs the event loop in the source's waits; a second one is refused meanwhile, a
    // change of source waits for its end, and a close stops it and closes once it has ended.
    bool pLoading = false;
    bool pCloseAfterLoad = false;
};
