#pragma once

#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"

#include <QString>
#include <functional>
#include <memory>
#include <utility>

class ActionStatusControl;
class BaseWindow;
class DefnPanel;
class Email;
class EmailDisplayControl;
class ExtdListbox;
class QMimeData;

// What the server browser and the mailbox browser share about their message lists: rows of
// sender, subject and date that carry their message, dragged as a row index and dropped on the
// display control.
namespace EmailBrowserList {

// The private drag flavour of a message row; its data is the row's index as decimal text.
inline const QString kRowFlavour = QStringLiteral("tyEB");
inline const QString kInvalidWarning = QStringLiteral(
    "Invalid email characters detected;Invalid characters have been detected in at least one email in the list. "
    "Consequently, + may be unable to parse the affected email successfully which may result in the loss of data. "
    "Affected email in the list are displayed in italic. ");

// Adds a row with the sender (or fallbackSender for none), subject and date, the message as its
// tag, in italics when its text is not valid; returns whether it was.
bool AddMessageRow(ExtdListbox *list, const std::shared_ptr<Email> &email, const QString &fallbackSender);
std::shared_ptr<Email> RowEmail(const ExtdListbox *list, int row);
// How many rows the preference lets a load list.
int MaxRows();
// Rows that fit the list's height at its text size, less one.
int RowsInView(const ExtdListbox *list);
// The row index a drop names, -1 when it names none.
int DroppedRow(const QMimeData *item);
bool DragRow(QMimeData *drag, int row);
// Makes the browser's list and display control drag and drop rows into each other, Return
// and a double click in the list and a drop on the display show a row (showRow), and File >
// Print print the message shown.
void Connect(BaseWindow *window, ExtdListbox *list, EmailDisplayControl *display, const std::function<void(int row)> &showRow);
// The window's place and Window-menu entry, and its listening to the page, as it opens and closes.
void FollowPage(BaseWindow *window, DefnPanel *page);
void LeavePage(BaseWindow *window, DefnPanel *page);
// Runs activated each time the window becomes active, once the activation has been delivered
// (a load runs the event loop in its waits).
void OnActivation(BaseWindow *window, const std::function<void()> &activated);
// Shows a new browser and brings it to the front.
void Present(BaseWindow *window);
// The group's source, made to read only (none when the group names no source): the test
// windows and the browsers never change a mailbox they read.
std::shared_ptr<IEmailController> SourceForReading(DefnParams &group, ActionStatusControl *status);
// Closes the source held, if any, and makes the group's, to read only; none when the group names no source
// that the browser can read (a mode without a registered maker included).
std::shared_ptr<IEmailController> ReplaceSource(const std::shared_ptr<IEmailController> &held, DefnParams &group,
                                                ActionStatusControl *status);
// Closes a source whose failure to close changes nothing the browser shows.
void DisconnectQuietly(const std::shared_ptr<IEmailController> &source);

// The group of settings a browser reads and the source made of it, to read only. A source that
// waits runs the event loop: a change the page sends while an operation uses the source would pull
// it from under the operation (rows listed twice, a freed source read), so the operation keeps
// its source and the change is taken when it ends. Controller is the kind of source the browser
// reads; a group that makes another kind leaves it without one, which its next operation reports.
template <typename Controller>
class BrowserSource {
public:
    // The page's group: kept for later while busy, the last one counting (one that names the
    // source held drops what was kept); otherwise the held source is closed, the group's made
    // and a reload becomes due.
    void Change(std::shared_ptr<DefnParams> group, bool busy, ActionStatusControl *status)
    {
        if (!group)
            return;
        const bool held = group->Equals(pGroup.get());
        if (busy) {
            pPending = held ? nullptr : std::move(group);
            return;
        }
        if (held)
            return;
        pGroup = std::move(group);
        pController = std::dynamic_pointer_cast<Controller>(ReplaceSource(pController, *pGroup, status));
        pReloadDue = true;
    }
    // The operation that used the source has ended: a change kept meanwhile is taken.
    void OperationEnded(ActionStatusControl *status)
    {
        if (pPending)
            Change(std::exchange(pPending, nullptr), false, status);
    }
    // True once after each change taken: the browser lists the new source's messages.
    bool TakeReloadDue() { return std::exchange(pReloadDue, false); }
    // The browser closes: the source is left (the caller has closed it).
    void Forget() { pController.reset(); }
    const std::shared_ptr<Controller> &Get() const { return pController; }

private:
    std::shared_ptr<DefnParams> pGroup;
    std::shared_ptr<Controller> pController;
    std::shared_ptr<DefnParams> pPending;
    bool pReloadDue = false;
};

}
