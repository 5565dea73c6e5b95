#pragma once

#include <QString>
#include <memory>

#include <functional>

class ActionStatusControl;
class BaseWindow;
class DefnPanel;
class DefnParams;
class Email;
class EmailDisplayControl;
class ExtdListbox;
class IEmailController;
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

}
