/*
 * Browses a definition's POP3 or IMAP server: it lists message summaries, shows one chosen message
 * and deletes the selected one on the server. Each server operation (load, display, delete) first
 * sets pWindowAction to 1, 2 or 3, shows the wait cursor and calls Idle to swap the buttons. It
 * then runs its work inside UTRun, which turns what the controller raises into a message, a reset,
 * a reconnect and reload, or closing the window. ResetInterface ends every operation: it writes
 * the status, puts pWindowAction back to 0 and restores the cursor. pSource follows the page
 * through RefreshParameters, and a 200 ms timer keeps button states in step with selection and
 * focus.
 */
#include "windows/browsing/EmailServerBrowserWindow.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/CancelException.h"
#include "platform/LayoutFont.h"
#include "services/Preferences.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "windows/browsing/EmailBrowserList.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/shared/DefnPanel.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <limits>

namespace EmailServerBrowserWindowParts {

// A row whose From cell contains this text cannot be shown (DisplayEmail beeps) or deleted (Idle
// keeps Delete disabled).
const QString kInternalData = QStringLiteral("Mail System Internal Data");
// Given to EmailBrowserList::AddMessageRow for every row that a load adds.
const QString kUnknownSender = QStringLiteral("Unknown Respondant");
// Shown at level 2 by UTHaveSource when pSource holds no server controller.
const QString kNoServer = QStringLiteral(
    "Unable to browse the email server;+ is unable to browse the email server because the email source of the "
    "definition is no longer a POP3 or IMAP email server.");
// Asked by UTAskBeforeDeleting when the server does not remove messages at once; the '*' takes the
// row's Subject cell, and an answer of option 1 means Delete.
const QString kDeleteQuestion = QStringLiteral(
    "Delete the selected email?;Are you sure that you want to delete the email '*' from the email server? The email "
    "is removed from the server when this browser window is closed.;Delete,Cancel");
// Where the server takes a message out at once (IMAP with UIDPLUS) the question says so.
const QString kDeleteAtOnceQuestion = QStringLiteral(
    "Delete the selected email?;Are you sure that you want to delete the email '*' from the email server? The email "
    "is removed from the server at once.;Delete,Cancel");

}

using namespace WindowControls;

// Layout and CreateControls must run before pSource.Change, because Change is handed
// Progress_ASC(), which exists only once it is placed. SetIdentifier reads the title before the
// caller's title replaces it.
EmailServerBrowserWindow::EmailServerBrowserWindow(DefnPanel *page, std::shared_ptr<DefnParams> group, const QString &title)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    pParentWindow = page;
    // false: no operation is running yet, unlike RefreshParameters, which passes whether one is.
    pSource.Change(std::move(group), false, Progress_ASC());
    SetIdentifier(windowTitle());
    setWindowTitle(title);
    pWindowAction = 0;
    // With pWindowAction at 0, Idle enables Load Mail and Close and disables Cancel before
    // anything is loaded.
    Idle();
}

EmailServerBrowserWindow::~EmailServerBrowserWindow() = default;

EmailServerBrowserWindow *EmailServerBrowserWindow::Open(DefnPanel *page, std::shared_ptr<DefnParams> group,
                                                         const QString &title)
{
    // The wait cursor lasts through construction and presentation; the window deletes itself on
    // close (WA_DeleteOnClose), so the returned pointer dangles after that.
    WaitCursor wait;
    auto *window = new EmailServerBrowserWindow(page, std::move(group), title);
    EmailBrowserList::Present(window);
    return window;
}

void EmailServerBrowserWindow::Layout()
{
    setWindowTitle(QString());
    // The design size is also the minimum, so the window never shrinks below its placed layout.
    SetDesignSize(787, 529);
    SetMinimumContentSize(787, 529);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void EmailServerBrowserWindow::CreateControls()
{
    auto *status = new ActionStatusControl(this);
    Place(status, QStringLiteral("Progress_ASC"), 14, 489, 678, 30, LockLeft | LockRight | LockBottom);

    auto *list = new ExtdListbox(this);
    list->setFont(LayoutFont(11));
    list->SetColumnCount(4);
    // Column 3, headed "#", holds the server's message number; DisplayEmail and DeleteEmail read
    // it back with toInt.
    list->SetColumnWidths(QStringLiteral("35%,40%,25%"));
    list->SetColumnShowsWhole(2);
    list->SetHasHeading(true);
    list->SetRequiresSelection(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("Double-Click or drag-and-drop a line (email) to display its contents in the field below."));
    // Stays disabled until ResetInterface finds pMessagesAvailable above 0.
    list->setEnabled(false);
    Place(list, QStringLiteral("EmailList_LB"), 14, 47, 747, 175, LockLeft | LockTop | LockRight);
    // The list's Open event.
    const QStringList headings{QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date Sent"), QStringLiteral("#")};
    for (int column = 0; column < headings.size(); ++column)
        list->SetHeading(column, headings[column]);

    // Its timeout calls Idle, so Delete follows the list's selection and focus even between
    // operations.
    pIdleTimer = new QTimer(this);
    pIdleTimer->setInterval(200);

    // The bold captions take the width this machine's font needs; their values move along.
    const int widen = qMax(CaptionWidening(QStringLiteral("Account:"), 11, 48), CaptionWidening(QStringLiteral("Mailbox:"), 11, 48));
    // Captions are 48 + widen wide and the values start at 68 + widen, keeping a 20-pixel gap;
    // with widen 6 the caption is 54 wide and the values start at 74.
    Place(MakeLabel(this, QStringLiteral("Mailbox:"), 11, true, false, Qt::black), QStringLiteral("MailboxCaption_ST"), 14, 22,
          48 + widen, 17, LockLeft | LockTop);
    Place(MakeLabel(this, QString(), 11, false, false, Qt::black), QStringLiteral("ServerDetails_ST"), 68 + widen, 5, 250, 13,
          LockLeft | LockTop);
    auto *display = new EmailDisplayControl(this);
    Place(display, QStringLiteral("Email_EDC"), 14, 237, 747, 250, LockLeft | LockTop | LockRight | LockBottom);
    Place(MakeLabel(this, QString(), 11, false, false, Qt::black), QStringLiteral("MailboxName_ST"), 68 + widen, 24, 250, 14,
          LockLeft | LockTop);
    Place(MakeLabel(this, QStringLiteral("Account:"), 11, true, false, Qt::black), QStringLiteral("DetailsCaption_ST"), 14, 1,
          48 + widen, 20, LockLeft | LockTop);

    QPushButton *close = MakeButton(this, QStringLiteral("Close"), QStringLiteral("Disconnect from the email server and close the window"));
    Place(close, QStringLiteral("Close_PB"), 671, 10, 90, 20, LockTop | LockRight);
    QPushButton *remove = MakeButton(this, QStringLiteral("Delete"), QStringLiteral("Delete the currently selected email from the server"));
    remove->setEnabled(false);
    Place(remove, QStringLiteral("Delete_PB"), 571, 10, 90, 20, LockTop | LockRight);
    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"),
                                     QStringLiteral("Cancel the current operation, roll back any changes and disconnect from the email server"));
    Place(cancel, QStringLiteral("Cancel_PB"), 471, 10, 90, 20, LockTop | LockRight);
    // The cancel button only sets gCancelled (Cancel_PB_Action); the running operation is left to
    // notice it.
    SetCancelButton(cancel);
    QPushButton *download = MakeButton(this, QStringLiteral("Load Mail"), QStringLiteral("Download available email messages from the email Server"));
    Place(download, QStringLiteral("Download_PB"), 372, 10, 90, 20, LockTop | LockRight);
    // Return in the list shows the row; the button answers Return elsewhere.
    download->setDefault(true);
    // As on the Mac, a button takes no focus: the list keeps it, and with it "Delete".
    for (QPushButton *button : {close, remove, cancel, download}) {
        button->setAutoDefault(false);
        // Without focus, a click never takes focus from the list, which Idle requires before it
        // enables Delete.
        button->setFocusPolicy(Qt::NoFocus);
    }

    // Activation reloads only when the source has marked a reload as due (Event_Activate).
    EmailBrowserList::OnActivation(this, [this] { Event_Activate(); });
    // Opening a row (double-click or drag, per the tooltip) calls DisplayEmail with its index.
    EmailBrowserList::Connect(this, list, display, [this](int row) { DisplayEmail(row); });
    connect(pIdleTimer, &QTimer::timeout, this, &EmailServerBrowserWindow::Idle_TM_Action);
    connect(close, &QPushButton::clicked, this, &EmailServerBrowserWindow::Close_PB_Action);
    connect(remove, &QPushButton::clicked, this, &EmailServerBrowserWindow::Delete_PB_Action);
    connect(cancel, &QPushButton::clicked, this, &EmailServerBrowserWindow::Cancel_PB_Action);
    connect(download, &QPushButton::clicked, this, &EmailServerBrowserWindow::Download_PB_Action);
    pIdleTimer->start();
}

// Each accessor finds its control by the name Place gave it, so the two strings must match.
ActionStatusControl *EmailServerBrowserWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
ExtdListbox *EmailServerBrowserWindow::EmailList_LB() const { return Control<ExtdListbox>(QStringLiteral("EmailList_LB")); }
QLabel *EmailServerBrowserWindow::MailboxCaption_ST() const { return Control<QLabel>(QStringLiteral("MailboxCaption_ST")); }
QLabel *EmailServerBrowserWindow::ServerDetails_ST() const { return Control<QLabel>(QStringLiteral("ServerDetails_ST")); }
EmailDisplayControl *EmailServerBrowserWindow::Email_EDC() const { return Control<EmailDisplayControl>(QStringLiteral("Email_EDC")); }
QLabel *EmailServerBrowserWindow::MailboxName_ST() const { return Control<QLabel>(QStringLiteral("MailboxName_ST")); }
QLabel *EmailServerBrowserWindow::DetailsCaption_ST() const { return Control<QLabel>(QStringLiteral("DetailsCaption_ST")); }
QPushButton *EmailServerBrowserWindow::Close_PB() const { return Control<QPushButton>(QStringLiteral("Close_PB")); }
QPushButton *EmailServerBrowserWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
QPushButton *EmailServerBrowserWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QPushButton *EmailServerBrowserWindow::Download_PB() const { return Control<QPushButton>(QStringLiteral("Download_PB")); }

// ---- events ----

void EmailServerBrowserWindow::Event_Open()
{
    EmailBrowserList::FollowPage(this, pParentWindow);
}

void EmailServerBrowserWindow::Event_Close()
{
    // Stopped first so Idle does not run on controls while the window closes.
    pIdleTimer->stop();
    if (pSource.Get()) {
        // Deletions become final here: POP3 commits them at QUIT, IMAP expunges at logout.
        try {
            // Errors are displayed only when gError exists; a cancel during disconnection is
            // ignored, so the close always goes on.
            pSource.Get()->DisconnectServer();
        } catch (const ApplicationException &error) {
            if (gError)
                gError->Display(error, nullptr);
        } catch (const CancelException &) {
        }
    }
    // The controller is dropped before the window leaves the page it followed.
    pSource.Forget();
    EmailBrowserList::LeavePage(this, pParentWindow);
}

bool EmailServerBrowserWindow::Event_CancelClose(bool)
{
    // Idle allows closing only while no operation runs, so closing waits until ResetInterface has
    // run.
    return !GetAllowClose();
}

void EmailServerBrowserWindow::Event_Activate()
{
    // Thanks to the short-circuit, TakeReloadDue is not called while busy, so a pending reload
    // stays due until an idle activation.
    if (pWindowAction != 0 || !pSource.TakeReloadDue())
        return;
    LoadAllMail();
}

void EmailServerBrowserWindow::Idle_TM_Action() { Idle(); }
void EmailServerBrowserWindow::Download_PB_Action() { LoadAllMail(); }
void EmailServerBrowserWindow::Delete_PB_Action() { DeleteEmail(); }
void EmailServerBrowserWindow::Cancel_PB_Action() { gCancelled = true; }
void EmailServerBrowserWindow::Close_PB_Action() { close(); }

// ---- the page's changes ----

void EmailServerBrowserWindow::RefreshParameters(std::shared_ptr<DefnParams> params)
{
    // Passes whether an operation is running, so the source knows it is being changed
    // mid-operation.
    pSource.Change(std::move(params), pWindowAction != 0, Progress_ASC());
}

bool EmailServerBrowserWindow::UTHaveSource()
{
    if (pSource.Get())
        return true;
    // gError may be null, and then the refusal is silent.
    if (gError)
        gError->Display(EmailServerBrowserWindowParts::kNoServer, 2, QString(), this);
    return false;
}

// ---- operations ----

qint32 EmailServerBrowserWindow::SummarySizeLimit(const QString &preference)
{
    // Reads "<number> <unit>" and gives bytes: "250 Kb" gives 250000; any other unit gives
    // megabytes, so "2 Mb" gives 2000000. "1.5 Mb" gives 1000000, because the number is truncated
    // before the multiply; "5000 Mb" is clamped to 2147483647 and an empty preference gives 0.
    const QStringList words = preference.split(QLatin1Char(' '));
    if (words.value(0).compare(QStringLiteral("Unlimited"), Qt::CaseInsensitive) == 0)
        return std::numeric_limits<qint32>::max();
    const qint64 number = qint64(words.value(0).toDouble());
    const qint64 factor = words.value(1).compare(QStringLiteral("Kb"), Qt::CaseInsensitive) == 0 ? 1000 : 1000000;
    return qint32(qBound<qint64>(0, number * factor, qint64(std::numeric_limits<qint32>::max())));
}

// action is the operation's pWindowAction value; only the handlers below ever see it.
void EmailServerBrowserWindow::UTRun(int action, const std::function<void()> &work)
{
    try {
        work();
    } catch (const CancelException &) {
        ResetInterface();
    } catch (const NoInternetException &error) {
        gError->Display(error, this);
        ResetInterface();
        // This close succeeds: ResetInterface has just set pWindowAction to 0, and Idle has
        // allowed closing.
        close();
    } catch (const EmailServerDisconnectionException &error) {
        gError->Display(error, this);
        ResetInterface();
        if (pSource.Get())
            pSource.Get()->ResetConnection();
        // After a reconnect a display or delete is followed by a fresh load; a failed load is not
        // retried, so it cannot repeat itself without end.
        if (action != 1)
            LoadAllMail();
    } catch (const EmailControllerException &error) {
        gError->Display(error, this);
        ResetInterface();
    } catch (const EmailException &error) {
        // Other mail errors are handled here only while displaying; for a load or a delete they go
        // on to the caller.
        if (action != 2)
            throw;
        gError->Display(error, this);
        ResetInterface();
    }
}

void EmailServerBrowserWindow::LoadAllMail()
{
    if (pWindowAction != 0 || !UTHaveSource())
        return;
    ExtdListbox *list = EmailList_LB();
    ServerDetails_ST()->setText(pSource.Get()->GetHost() + QStringLiteral(" / ") + pSource.Get()->GetAccount());
    MailboxName_ST()->setText(pSource.Get()->GetInputMailboxName());
    list->DeleteAllRows();
    Email_EDC()->Reset();
    Email_EDC()->setToolTip(QString());
    pWindowAction = 1;
    // Set only after the guards pass; ResetInterface restores it because pWindowAction is then
    // nonzero.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Idle();
    UTRun(1, [this, list] {
        pSource.Get()->ConnectServer();
        // ResetInterface reads -1 here as a failed download and 0 as an empty mailbox.
        pMessagesAvailable = pSource.Get()->GetNoOfMessagesAvailable();
        if (pMessagesAvailable > 0) {
            const int maxRows = qMin(EmailBrowserList::MaxRows(), pMessagesAvailable);
            const int rowsInView = EmailBrowserList::RowsInView(list);
            const qint32 limit = SummarySizeLimit(gPreferences ? gPreferences->GetPreference(QStringLiteral("EmailSummaryMaxSize"))
                                                               : QString());
            bool invalid = false;
            // Runs one past the rows fetched: with maxRows 3 and all three fetched the loop ends
            // at 4, and the status says "3 of N".
            pMessagesDownloaded = 1;
            while (pMessagesDownloaded <= maxRows) {
                QString mailbox;
                qint32 number = 0;
                // A null message ends the load early; number comes back through the out-parameter
                // and fills column 3.
                const std::shared_ptr<Email> email = pSource.Get()->GetNextMessage(mailbox, number, limit);
                if (!email)
                    break;
                invalid |= EmailBrowserList::AddMessageRow(list, email, EmailServerBrowserWindowParts::kUnknownSender);
                list->SetCell(list->LastIndex(), 3, QString::number(number));
                // Only the rows that fill the first screen are painted one by one; later rows skip
                // the repaint.
                if (pMessagesDownloaded < rowsInView)
                    list->viewport()->repaint();
                // Counted before the yield, so a cancel there still counts the row.
                ++pMessagesDownloaded;
                // The yield lets a Cancel click be handled between messages.
                gDelay(0);
            }
            if (invalid)
                gError->Display(EmailBrowserList::kInvalidWarning, 1, QString(), this);
        }
        // Reached only when nothing was raised; otherwise the handlers in UTRun reset the
        // interface.
        ResetInterface();
        // No row stays selected, so Delete stays off until the user picks one; the list takes
        // focus because Idle's check for Delete needs it.
        list->SetListIndex(-1);
        list->setFocus(Qt::OtherFocusReason);
    });
}

void EmailServerBrowserWindow::DisplayEmail(int row)
{
    ExtdListbox *list = EmailList_LB();
    if (pWindowAction != 0 || row < 0 || row >= list->ListCount())
        return;
    if (list->Cell(row, 0).contains(EmailServerBrowserWindowParts::kInternalData)) {
        QApplication::beep();
        return;
    }
    const std::shared_ptr<Email> email = EmailBrowserList::RowEmail(list, row);
    if (!email || !UTHaveSource())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pWindowAction = 2;
    Idle();
    UTRun(2, [this, list, row, email] {
        pSource.Get()->ConnectServer();
        // A message fetched only as its header (larger than the summary limit) has its body
        // fetched now.
        if (email->IsNotFullyLoaded())
            email->LoadBody();
        const QString subject = email->ExtractField(QStringLiteral("Subject"));
        Email_EDC()->Initialise(email);
        Email_EDC()->setToolTip(QStringLiteral("Subject : ") + subject);
        // Remembered so that DeleteEmail can clear the display when this message is deleted.
        pLoadedEmail = list->Cell(row, 3).toInt();
        ResetInterface();
    });
}

bool EmailServerBrowserWindow::UTAskBeforeDeleting(int row)
{
    using namespace EmailServerBrowserWindowParts;
    // A QPointer, because the dialog may be destroyed while it is modal; then the option counts as
    // 0 (keep), and deleting the null pointer does nothing.
    QPointer<QueryOptionWindow> question =
        new QueryOptionWindow(pSource.Get()->RemovesAtOnce() ? kDeleteAtOnceQuestion : kDeleteQuestion,
                              Errors::Arguments({EmailList_LB()->Cell(row, 1)}), this);
    // Return keeps the message.
    question->SetDefaultOption(2);
    question->ShowModalWithin(this);
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    return option == 1;
}

void EmailServerBrowserWindow::DeleteEmail()
{
    ExtdListbox *list = EmailList_LB();
    const int row = list->ListIndex();
    // The question comes before pWindowAction is set, so nothing is marked busy while the user
    // decides.
    if (pWindowAction != 0 || row < 0 || !UTHaveSource() || !UTAskBeforeDeleting(row))
        return;
    pWindowAction = 3;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Idle();
    UTRun(3, [this, list, row] {
        pSource.Get()->ConnectServer();
        // Read before RemoveRow, while the row still holds the message's number.
        const qint32 number = list->Cell(row, 3).toInt();
        // The mailbox was opened to read; only a deletion the user asks for needs it writable.
        pSource.Get()->SetReadOnly(false);
        pSource.Get()->RemoveMessage(number);
        if (number == pLoadedEmail) {
            Email_EDC()->Reset();
            Email_EDC()->setToolTip(QString());
            pLoadedEmail = -1;
        }
        list->RemoveRow(row);
        // Both counts drop, so "5 of 10 messages" becomes "4 of 9".
        --pMessagesAvailable;
        --pMessagesDownloaded;
        if (list->ListCount() > 0)
            list->SetListIndex(qMin(row, list->ListCount() - 1));
        ResetInterface();
    });
}

void EmailServerBrowserWindow::ResetInterface()
{
    ActionStatusControl *status = Progress_ASC();
    status->Reset(false);
    EmailList_LB()->setEnabled(pMessagesAvailable > 0);
    if (pMessagesAvailable == -1)
        status->ShowStatus(QStringLiteral("Download attempt failed"));
    else if (pMessagesAvailable == 0)
        status->ShowStatus(QStringLiteral("There are no messages available"));
    else
        status->ShowStatus(QString::number(pMessagesDownloaded - 1) + QStringLiteral(" of ") + QString::number(pMessagesAvailable)
                           + QStringLiteral(" messages have been downloaded"));
    // Restores the cursor only when an operation set it, so each setOverrideCursor has exactly one
    // restore.
    if (pWindowAction != 0) {
        pWindowAction = 0;
        QApplication::restoreOverrideCursor();
    }
    Idle();
    if (pSource.Get())
        pSource.Get()->ResetServer();
    // Tells the source that the operation is over, after the server has been reset.
    pSource.OperationEnded(Progress_ASC());
}

void EmailServerBrowserWindow::Idle()
{
    const bool idle = pWindowAction == 0;
    ExtdListbox *list = EmailList_LB();
    const int row = list->ListIndex();
    SetEnabledIfChanged(Download_PB(), idle);
    SetEnabledIfChanged(Close_PB(), idle);
    SetEnabledIfChanged(Cancel_PB(), !idle);
    // Delete needs no running operation, a selected row, a focused list, and a row that is not
    // internal data.
    SetEnabledIfChanged(Delete_PB(), idle && row >= 0 && list->HasFocus
                                         && !list->Cell(row, 0).contains(EmailServerBrowserWindowParts::kInternalData));
    SetAllowClose(idle);
}
