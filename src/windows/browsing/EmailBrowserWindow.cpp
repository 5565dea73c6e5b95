/*
 * Implements the mailbox browser: a list of messages read from an email source, above a display
 * control that shows the one picked. The constructor lays out and creates the controls, then hands
 * the page's group to a BrowserSource, which makes the source and marks a reload due. The first
 * activation after that, or the Load button, runs LoadAllMail, which connects and counts;
 * LoadMailbox then fills rows until the source runs dry or the preference limit is met. While a
 * load runs, pLoading makes a second load return, defers a change from the page until
 * OperationEnded, and turns a close into a flag that ends the loop and closes afterwards.
 */
#include "windows/browsing/EmailBrowserWindow.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/CancelException.h"
#include "platform/LayoutFont.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "windows/browsing/EmailBrowserList.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/shared/DefnPanel.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace EmailBrowserWindowParts {

const QString kLaidOutTitle = QStringLiteral("Mailbox Browser");
// What a mail client without a name says; a group naming no source at all is the same fault.
const QString kNoSource = QStringLiteral(
    "Unable to open/read email client mailbox;+ is unable to open and read the email client mailbox either because no "
    "email client has been specified or because the input mailbox name has not been specified.");

// A plain list box: the paging keys page the list itself rather than the window, and the list
// leaves the Edit menu alone.
class MailboxListbox : public ExtdListbox {
public:
    using ExtdListbox::ExtdListbox;

protected:
    // PageUp and PageDown return false without reaching the base handler; any other key gets
    // whatever ExtdListbox answers.
    bool Event_KeyDown(const QString &key) override
    {
        const int code = KeyCodes::Asc(key);
        return code != KeyCodes::kPageUp && code != KeyCodes::kPageDown && ExtdListbox::Event_KeyDown(key);
    }
    // Left empty, so the list adds nothing when menu items are enabled.
    void Event_EnableMenuItems() override {}
};

}

using namespace WindowControls;

EmailBrowserWindow::EmailBrowserWindow(DefnPanel *page, std::shared_ptr<DefnParams> group)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    // The window frees itself when closed, so the pointer Open returns is good only until that
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    pParentWindow = page;
    // The controls must exist first because Progress_ASC() is passed in; with busy false the
    // source is made at once and a reload is marked due for the first activation.
    pSource.Change(std::move(group), false, Progress_ASC());
    SetIdentifier(EmailBrowserWindowParts::kLaidOutTitle);
    // With a source, the title becomes its access mode followed by " Browser"; without one, the
    // laid-out title set in Layout stays.
    if (pSource.Get())
        setWindowTitle(pSource.Get()->GetAccessMode() + QStringLiteral(" Browser"));
}

EmailBrowserWindow::~EmailBrowserWindow() = default;

EmailBrowserWindow *EmailBrowserWindow::Open(DefnPanel *page, std::shared_ptr<DefnParams> group)
{
    // The wait cursor covers construction, where the source is made, as well as presenting the
    // window.
    WaitCursor wait;
    auto *window = new EmailBrowserWindow(page, std::move(group));
    EmailBrowserList::Present(window);
    return window;
}

void EmailBrowserWindow::Layout()
{
    setWindowTitle(EmailBrowserWindowParts::kLaidOutTitle);
    SetDesignSize(787, 529);
    SetMinimumContentSize(787, 529);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void EmailBrowserWindow::CreateControls()
{
    auto *status = new ActionStatusControl(this);
    Place(status, QStringLiteral("Progress_ASC"), 20, 489, 547, 27, LockLeft | LockRight | LockBottom);

    auto *list = new EmailBrowserWindowParts::MailboxListbox(this);
    list->setFont(LayoutFont(11));
    list->SetColumnCount(3);
    list->SetColumnWidths(QStringLiteral("30%,35%,35%"));
    list->SetColumnShowsWhole(2);
    list->SetHasHeading(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setToolTip(QStringLiteral("Double-Click or drag-and-drop a line (email) to display its contents in the field below."));
    list->setEnabled(false);
    Place(list, QStringLiteral("EmailList_LB"), 20, 45, 747, 175, LockLeft | LockTop | LockRight);
    // The list's Open event.
    const QStringList headings{QStringLiteral("From"), QStringLiteral("Subject"), QStringLiteral("Date")};
    for (int column = 0; column < headings.size(); ++column)
        list->SetHeading(column, headings[column]);

    auto *display = new EmailDisplayControl(this);
    display->setEnabled(false);
    Place(display, QStringLiteral("Email_EDC"), 20, 232, 747, 256, LockLeft | LockTop | LockRight | LockBottom);

    // The bold caption takes the width this machine's font needs; the value moves along.
    const int widen = CaptionWidening(QStringLiteral("Email Source:"), 11, 76);
    // Example: with widen 0 the caption spans x 26 to 102 and the value starts at 105; every extra
    // pixel the caption needs moves the value right by the same amount.
    Place(MakeLabel(this, QString(), 11, false, false, Qt::black), QStringLiteral("Source_ST"), 105 + widen, 15, 380, 18,
          LockLeft | LockTop | LockRight);
    QLabel *caption = MakeLabel(this, QStringLiteral("Email Source:"), 11, true, false, QColor(25, 25, 25));
    Place(caption, QStringLiteral("SourceCaption_ST"), 26, 15, 76 + widen, 17, LockLeft | LockTop | LockRight);
    SetControlIndex(caption, 0);

    QPushButton *load = MakeButton(this, QStringLiteral("Load Mail"), QStringLiteral("Load the contents of the email mailbox"));
    Place(load, QStringLiteral("Load_PB"), 532, 13, 110, 20, LockTop | LockRight);
    QPushButton *close = MakeButton(this, QStringLiteral("Close"), QStringLiteral("Close the email mailbox and dismiss the window"));
    Place(close, QStringLiteral("Close_PB"), 657, 13, 110, 20, LockTop | LockRight);
    // Return in the list shows the row; the button answers Return elsewhere.
    load->setDefault(true);
    // Neither button takes focus or becomes default on focus, so keyboard focus stays in the list,
    // where Return shows a row.
    for (QPushButton *button : {load, close}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }

    // Each activation may start the reload that a change of source marked due.
    EmailBrowserList::OnActivation(this, [this] { Event_Activate(); });
    EmailBrowserList::Connect(this, list, display, [this](int row) { LoadEmail(row); });
    connect(load, &QPushButton::clicked, this, &EmailBrowserWindow::Load_PB_Action);
    connect(close, &QPushButton::clicked, this, &EmailBrowserWindow::Close_PB_Action);
}

ActionStatusControl *EmailBrowserWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
ExtdListbox *EmailBrowserWindow::EmailList_LB() const { return Control<ExtdListbox>(QStringLiteral("EmailList_LB")); }
EmailDisplayControl *EmailBrowserWindow::Email_EDC() const { return Control<EmailDisplayControl>(QStringLiteral("Email_EDC")); }
QLabel *EmailBrowserWindow::Source_ST() const { return Control<QLabel>(QStringLiteral("Source_ST")); }
QLabel *EmailBrowserWindow::SourceCaption_ST(int index) const { return Control<QLabel>(QStringLiteral("SourceCaption_ST"), index); }
QPushButton *EmailBrowserWindow::Load_PB() const { return Control<QPushButton>(QStringLiteral("Load_PB")); }
QPushButton *EmailBrowserWindow::Close_PB() const { return Control<QPushButton>(QStringLiteral("Close_PB")); }

// ---- events ----

void EmailBrowserWindow::Event_Open()
{
    EmailBrowserList::FollowPage(this, pParentWindow);
}

void EmailBrowserWindow::Event_Close()
{
    // The source is closed before the page stops being followed, and a failure to close is
    // ignored.
    EmailBrowserList::DisconnectQuietly(pSource.Get());
    EmailBrowserList::LeavePage(this, pParentWindow);
}

// The window is freed when it closes: a close asked for while a load runs (the source's waits run
// the event loop) stops the load, and the window closes once the load has unwound.
bool EmailBrowserWindow::Event_CancelClose(bool)
{
    // Returning true keeps the window open; LoadAllMail closes it once pLoading is false, when
    // this returns false.
    if (!pLoading)
        return false;
    pCloseAfterLoad = true;
    return true;
}

void EmailBrowserWindow::Event_Activate()
{
    // pLoading is tested first, so during a load the reload flag is not consumed and survives to a
    // later activation.
    if (pLoading || !pSource.TakeReloadDue())
        return;
    LoadAllMail();
}

void EmailBrowserWindow::Load_PB_Action() { LoadAllMail(); }
void EmailBrowserWindow::Close_PB_Action() { close(); }

// ---- the page's changes ----

void EmailBrowserWindow::RefreshParameters(std::shared_ptr<DefnParams> params)
{
    // While a load runs, the group is only kept as pending, and LoadAllMail takes it through
    // OperationEnded.
    pSource.Change(std::move(params), pLoading, Progress_ASC());
}

// ---- operations ----

void EmailBrowserWindow::LoadAllMail()
{
    if (pLoading)
        return;
    // A missing source is reported through gError when one exists, and nothing is loaded.
    if (!pSource.Get()) {
        if (gError)
            gError->Display(EmailBrowserWindowParts::kNoSource, 2, QString(), this);
        return;
    }
    // A source that waits runs the event loop: a second load, or a change of source, waits.
    const std::shared_ptr<IEmailController> source = pSource.Get();
    // The local copy keeps one source object in use for the whole load, even if pSource changes
    // meanwhile.
    pLoading = true;
    bool counted = false;
    // Each handled failure resets the source and leaves counted false, so no rows load and the
    // method returns before touching the list.
    try {
        source->ConnectServer();
        pMessagesAvailable = source->GetNoOfMessagesAvailable();
        counted = true;
    } catch (const EmailControllerException &error) {
        gError->Display(error, this);
        source->ResetServer();
    } catch (const FileIOException &error) {
        gError->DisplayUnreadableFile(error, this);
        source->ResetServer();
    } catch (const CancelException &) {
        source->ResetServer();
    }
    if (counted)
        LoadMailbox();
    // pLoading is cleared before close(), so Event_CancelClose lets this close go through.
    pLoading = false;
    if (pCloseAfterLoad) {
        close();
        return;
    }
    // A group the page sent during the load is taken only now, and not at all when the window is
    // closing.
    pSource.OperationEnded(Progress_ASC());
    if (!counted)
        return;
    ExtdListbox *list = EmailList_LB();
    // The counter starts at 1 and ends one past the last row added: three rows leave it at 4,
    // which gives "3".
    const QString rows = QString::number(pMessagesDownloaded - 1);
    // A count of 0 disables the list; -1 reports the rows without a total.
    if (pMessagesAvailable == 0) {
        list->setEnabled(false);
        Progress_ASC()->ShowStatus(QStringLiteral("There are no messages available"));
        return;
    }
    list->setEnabled(true);
    if (pMessagesAvailable == -1)
        Progress_ASC()->ShowStatus(rows + QStringLiteral(" messages have been downloaded"));
    else
        Progress_ASC()->ShowStatus(rows + QStringLiteral(" of ") + QString::number(pMessagesAvailable)
                                   + QStringLiteral(" messages have been downloaded"));
    // The first row is selected and the list takes focus, so Return can show it at once.
    if (list->ListCount() > 0)
        list->SetListIndex(0);
    list->setFocus(Qt::OtherFocusReason);
}

void EmailBrowserWindow::LoadMailbox()
{
    const std::shared_ptr<IEmailController> source = pSource.Get();
    ExtdListbox *list = EmailList_LB();
    // This override cursor is restored at the end of the try on success, and by UTEndFailedLoad in
    // each handled exception.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        Progress_ASC()->ShowProgress(QStringLiteral("loading email ..."));
        Source_ST()->setText(source->GetInputMailboxName());
        list->DeleteAllRows();
        Email_EDC()->Reset();
        Email_EDC()->setToolTip(QString());
        const int maxRows = EmailBrowserList::MaxRows();
        // Example: a list 175 high gives 14, so only the first 13 rows are repainted as they
        // arrive.
        const int rowsInView = EmailBrowserList::RowsInView(list);
        bool invalid = false;
        pMessagesDownloaded = 1;
        // The loop stops when the source returns no message, when maxRows rows are added, or when
        // a close is requested; a maxRows of 0 adds none.
        while (pMessagesDownloaded <= maxRows) {
            QString mailbox;
            qint32 number = 0;
            const std::shared_ptr<Email> email = source->GetNextMessage(mailbox, number);
            if (!email)
                break;
            invalid |= EmailBrowserList::AddMessageRow(list, email, QString());
            if (pMessagesDownloaded < rowsInView)
                list->viewport()->repaint();
            // Counted before the yield, so a cancel there still counts the row.
            ++pMessagesDownloaded;
            gDelay(0);
            // A close requested during the yield ends the loop, and the rows added so far stay.
            if (pCloseAfterLoad)
                break;
        }
        // Invalid messages bring a single warning per load, after all rows are in.
        if (invalid)
            gError->Display(EmailBrowserList::kInvalidWarning, 1, QString(), this);
        // The available count is read again after listing, replacing the one LoadAllMail got on
        // connecting.
        pMessagesAvailable = source->GetNoOfMessagesAvailable();
        list->setFocus(Qt::OtherFocusReason);
        Progress_ASC()->Reset(false);
        QApplication::restoreOverrideCursor();
    } catch (const EmailControllerException &error) {
        UTEndFailedLoad();
        gError->Display(error);
        source->ResetServer();
    } catch (const FileIOException &error) {
        UTEndFailedLoad();
        gError->DisplayUnreadableFile(error, this);
        source->ResetServer();
    } catch (const CancelException &) {
        // The user stopped the load: the rows so far stay, nothing is reported.
        UTEndFailedLoad();
        source->ResetServer();
    }
}

void EmailBrowserWindow::UTEndFailedLoad()
{
    QApplication::restoreOverrideCursor();
    Progress_ASC()->Reset(false);
}

void EmailBrowserWindow::LoadEmail(int row)
{
    // A row out of range, or one without a message tag, does nothing.
    const std::shared_ptr<Email> email = EmailBrowserList::RowEmail(EmailList_LB(), row);
    if (!email)
        return;
    WaitCursor wait;
    try {
        QString subject = email->ExtractField(QStringLiteral("Subject"));
        // The status shows the subject as found, so an empty subject reads "loading email '' ..."
        // while the tooltip says "None".
        Progress_ASC()->ShowProgress(QStringLiteral("loading email '") + subject + QStringLiteral("' ..."));
        if (subject.isEmpty())
            subject = QStringLiteral("None");
        EmailDisplayControl *display = Email_EDC();
        display->setToolTip(QStringLiteral("Subject : ") + subject);
        display->setEnabled(true);
        display->Initialise(email);
        Progress_ASC()->Reset(true);
    } catch (const EmailException &error) {
        Progress_ASC()->Reset(false);
        gError->Display(error);
    } catch (const EmailControllerException &error) {
        // A body the source could not give: the status line comes back and the fault is told.
        Progress_ASC()->Reset(true);
        gError->Display(error, this);
    } catch (const CancelException &) {
        Progress_ASC()->Reset(true);
    }
}
