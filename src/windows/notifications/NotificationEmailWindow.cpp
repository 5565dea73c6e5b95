/*
 * Builds the notification e-mail window: a folder finder, a 2-by-2 panel of delete and send
 * buttons, the e-mail list with a progress line and Cancel button, and an e-mail display that a
 * disclosure triangle shows or hides by growing or shrinking the window. A 200 ms idle timer runs
 * UTIdle, which enables the buttons and allows the close from one busy test. BusyScope counts the
 * waits of a send or an end-of-run listing, holds the list and refreshes at once. The
 * NotificationEmailSender drives dispatch mode through its callbacks, and pLoadedEmail tracks
 * which list row the display shows across deletes and sends.
 */
#include "windows/notifications/NotificationEmailWindow.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "email/Email.h"
#include "errors/Errors.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/NotificationEmailSender.h"
#include "platform/LayoutFont.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "windows/browsing/EmailBrowserList.h"
#include "windows/browsing/EmailDisplayControl.h"
#include "windows/browsing/EmailListControl.h"

#include <QDir>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace NotificationEmailWindowFile {

// Used both as the window identifier and as its title.
const QString kTitle = QStringLiteral("Notification Email");

// The disclosure triangle: closed points right, open points down.
QToolButton *MakeTriangle(QWidget *parent)
{
    auto *triangle = new QToolButton(parent);
    triangle->setCheckable(true);
    triangle->setAutoRaise(true);
    triangle->setArrowType(Qt::RightArrow);
    triangle->setFocusPolicy(Qt::NoFocus);
    // The triangle is the connection's context, so the lambda goes with the button; toggled also
    // fires on setChecked from code, so the arrow follows UTLoadEmail and UTDispatchMode too.
    QObject::connect(triangle, &QToolButton::toggled, triangle,
                     [triangle](bool open) { triangle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); });
    return triangle;
}

}

// The window waits inside a listing or a send for as long as this lives: the close is refused,
// and the folder tree, the buttons and drops on the list are held at once rather than at the
// next idle pass, so that nothing frees or reloads what the wait is working on.
class NotificationEmailWindow::BusyScope {
public:
    // The post-increment tests the old count, so only the outermost scope holds the list and
    // refreshes; inner scopes only count.
    explicit BusyScope(NotificationEmailWindow &window) : pWindow(window)
    {
        if (pWindow.pBusy++ == 0) {
            pWindow.EmailList_NEL()->SetHeld(true);
            pWindow.UTIdle();
        }
    }
    ~BusyScope()
    {
        // Only the last scope to end releases the hold; UTIdle still keeps the buttons off if the
        // sender reports it is sending.
        if (--pWindow.pBusy == 0) {
            pWindow.EmailList_NEL()->SetHeld(false);
            pWindow.UTIdle();
        }
    }
    // A copy would decrement pBusy a second time in its destructor.
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    NotificationEmailWindow &pWindow;
};

NotificationEmailWindow::NotificationEmailWindow(NotificationEmailFolder &store)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    // Stored first: Initialise and DisplayFolderContents below both read it.
    pNotificationEmailFolder = &store;
    pCurrentEmailFolder.clear();
    pCurrentTodayFolder.clear();
    SetIdentifier(NotificationEmailWindowFile::kTitle);
    Layout();
    CreateControls();
    // Placed and its views chosen before it is collapsed and shown.
    OpenWindow();
    // Collapsing records the height OpenWindow gave in pLastHeight, which the first expand
    // restores.
    UTCollapseWindow();
    EmailList_NEL()->Initialise(pNotificationEmailFolder, this);
    DisplayFolderContents(pNotificationEmailFolder->GetFolder());
    // Sets the button states before the window shows instead of waiting for the first 200 ms tick.
    UTIdle();
    show();
}

NotificationEmailWindow::~NotificationEmailWindow() = default;

void NotificationEmailWindow::Register()
{
    // The store calls this factory when it needs the window; the window has no parent (see the
    // constructor's base call).
    NotificationEmailFolder::SetWindowFactory(
        [](NotificationEmailFolder &store) -> INotificationEmailWindow * { return new NotificationEmailWindow(store); });
}

void NotificationEmailWindow::Layout()
{
    setWindowTitle(NotificationEmailWindowFile::kTitle);
    SetDesignSize(776, kDesignHeight);
    SetMinimumContentSize(743, kDesignHeight);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);
}

void NotificationEmailWindow::CreateControls()
{
    using WindowControls::MakeButton;
    CreateFinder();

    auto *buttons = new QWidget(this);
    // The four buttons fill this panel as a 2-by-2 grid: 98 + 4 + 98 = 200 wide, and rows at 0 and
    // 28 with height 22 give 50 high.
    Place(buttons, QStringLiteral("Button_CV"), 14, 212, 200, 50, LockLeft | LockTop);
    const struct {
        const char *name;
        const char *caption;
        const char *help;
        QRect place;
    } buttonRows[] = {
        {"DeleteFolder_PB", "Delete Folder", "Delete the selected daily folder", QRect(0, 0, 98, 22)},
        {"DeleteEmail_PB", "Delete Email", "Delete the selected email", QRect(102, 0, 98, 22)},
        {"SendAllEmail_PB", "Send All Email", "Send all of the displayed email", QRect(0, 28, 98, 22)},
        {"SendEmail_PB", "Send Email", "Send the selected email", QRect(102, 28, 98, 22)},
    };
    for (const auto &row : buttonRows) {
        QPushButton *button = MakeButton(buttons, QString::fromLatin1(row.caption), QString::fromLatin1(row.help));
        // The accessors below look controls up by this object name, so it must match theirs.
        button->setObjectName(QString::fromLatin1(row.name));
        button->setGeometry(row.place);
        button->setAutoDefault(false);
    }

    auto *list = new EmailListControl(this);
    list->setToolTip(QStringLiteral("Double-Click or drag-and-drop a line (email) to display its contents"));
    list->setEnabled(false);
    Place(list, QStringLiteral("EmailList_NEL"), 228, 14, 534, 206, LockLeft | LockTop | LockRight);

    auto *status = new ActionStatusControl(this);
    Place(status, QStringLiteral("Progress_ASC"), 228, 228, 418, 27, LockLeft | LockTop | LockRight);

    // Hidden until dispatch mode shows it in the spot beside the triangle, which is hidden then.
    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"), QStringLiteral("Cancel sending of the selected email"));
    Place(cancel, QStringLiteral("Cancel_PB"), 656, 231, 80, 22, LockTop | LockRight);
    cancel->setAutoDefault(false);
    cancel->hide();
    SetCancelButton(cancel);

    QToolButton *triangle = NotificationEmailWindowFile::MakeTriangle(this);
    Place(triangle, QStringLiteral("Display_DT"), 742, 233, 20, 20, LockTop | LockRight);

    auto *display = new EmailDisplayControl(this);
    display->setEnabled(false);
    Place(display, QStringLiteral("Email_EDC"), 14, 286, 748, 258, LockLeft | LockTop | LockRight | LockBottom);
    // Email_EDC_Open: rows of the list dragged onto the display show there.
    display->AcceptFlavour(EmailBrowserList::kRowFlavour);

    // Started only at the end of CreateControls, once the sender it asks about exists.
    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    pIdle->setInterval(200);

    connect(DeleteFolder_PB(), &QPushButton::clicked, this, &NotificationEmailWindow::UTDeleteFolder);
    connect(DeleteEmail_PB(), &QPushButton::clicked, this, &NotificationEmailWindow::UTDeleteEmail);
    connect(SendAllEmail_PB(), &QPushButton::clicked, this, [this] { UTSendFromButton(true); });
    connect(SendEmail_PB(), &QPushButton::clicked, this, [this] { UTSendFromButton(false); });
    connect(cancel, &QPushButton::clicked, this, &NotificationEmailWindow::Cancel_PB_Action);
    connect(triangle, &QToolButton::toggled, this, &NotificationEmailWindow::Display_DT_Action);
    connect(display, &EmailDisplayControl::DropObject, this, &NotificationEmailWindow::Email_EDC_DropObject);
    connect(list, &EmailListControl::LoadSelectedEmail, this, &NotificationEmailWindow::UTLoadEmail);
    // Returns true only when the key was handled, that is Backspace or Delete.
    list->KeyDown = [this](const QString &key) { return EmailList_NEL_KeyDown(key); };
    connect(pIdle, &QTimer::timeout, this, &NotificationEmailWindow::UTIdle);
    // Print is offered only while Event_EnableMenuItems finds an e-mail displayed.
    Menu::AddMenuHandler(this, QStringLiteral("FilePrint"), [this] { return _FilePrint_Action(); });
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });

    pSender = std::make_unique<NotificationEmailSender>(status, this);
    pSender->DispatchModeChanged = [this](bool on) { UTDispatchMode(on); };
    // The display is cleared only when the row just sent is the one it shows.
    pSender->RowSent = [this](int row) {
        if (row == pLoadedEmail)
            Email_EDC()->Reset();
    };
    pIdle->start();
}

// Each accessor searches by object name on every call; the names are those given in
// CreateControls.
ExtdListbox *NotificationEmailWindow::Finder_LB() const { return Control<ExtdListbox>(QStringLiteral("Finder_LB")); }
QWidget *NotificationEmailWindow::Button_CV() const { return Control<QWidget>(QStringLiteral("Button_CV")); }
QPushButton *NotificationEmailWindow::DeleteFolder_PB() const { return Control<QPushButton>(QStringLiteral("DeleteFolder_PB")); }
QPushButton *NotificationEmailWindow::DeleteEmail_PB() const { return Control<QPushButton>(QStringLiteral("DeleteEmail_PB")); }
QPushButton *NotificationEmailWindow::SendAllEmail_PB() const { return Control<QPushButton>(QStringLiteral("SendAllEmail_PB")); }
QPushButton *NotificationEmailWindow::SendEmail_PB() const { return Control<QPushButton>(QStringLiteral("SendEmail_PB")); }
EmailListControl *NotificationEmailWindow::EmailList_NEL() const { return Control<EmailListControl>(QStringLiteral("EmailList_NEL")); }
ActionStatusControl *NotificationEmailWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
QPushButton *NotificationEmailWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QToolButton *NotificationEmailWindow::Display_DT() const { return Control<QToolButton>(QStringLiteral("Display_DT")); }
EmailDisplayControl *NotificationEmailWindow::Email_EDC() const { return Control<EmailDisplayControl>(QStringLiteral("Email_EDC")); }

EmailListControl *NotificationEmailWindow::GetEmailList() const
{
    return EmailList_NEL();
}

bool NotificationEmailWindow::IsOpen() const
{
    // Becomes false once Event_Close has run.
    return !pClosed;
}

bool NotificationEmailWindow::EmailBeingSent() const
{
    // pSender is reset in Event_Close, so this reads false after closing.
    return pSender && pSender->IsSending();
}

void NotificationEmailWindow::AddFile(const QString &file)
{
    EmailList_NEL()->AddFile(file);
}

void NotificationEmailWindow::Event_Open()
{
    FollowOpenProtocol(true);
    // A notification e-mail is shown as its source, plain text or HTML only.
    Email_EDC()->RemoveTab(4);
    // Tab 4 goes first: removing 3 first would move the old tab 4 down to 3 and this call would
    // take the wrong tab.
    Email_EDC()->RemoveTab(3);
}

bool NotificationEmailWindow::GetAllowClose()
{
    // Read live: the idle pass that also refuses the close runs only every 200 ms.
    return !IsBusy() && BaseWindow::GetAllowClose();
}

bool NotificationEmailWindow::Event_CancelClose(bool)
{
    // appQuitting is ignored: even an application quit is refused while the window is busy.
    return !GetAllowClose();
}

void NotificationEmailWindow::Event_Close()
{
    // Set first so a DisplayAndProcess from the store after this returns at once.
    pClosed = true;
    pIdle->stop();
    FollowCloseProtocol(QString(), true);
    pSender.reset();
    pNotificationEmailFolder = nullptr;
}

void NotificationEmailWindow::Event_EnableMenuItems()
{
    // Visible matters: a collapsed window hides the display, so Print stays off.
    if (Email_EDC()->IsDisplayingEmail() && Email_EDC()->isVisible())
        if (MenuItem *item = Menu::Instance() ? Menu::Instance()->FindItem(QStringLiteral("FilePrint")) : nullptr)
            item->SetEnabled(true);
}

bool NotificationEmailWindow::_FilePrint_Action()
{
    Email_EDC()->Print();
    return true;
}

// For example, not busy, three rows and none selected: Send All and the triangle are on, Send
// Email and Delete Email off; while busy every button and the finder go off and the close is
// refused.
void NotificationEmailWindow::UTIdle()
{
    using WindowControls::SetEnabledIfChanged;
    const bool sending = IsBusy();
    SetAllowClose(!sending);
    EmailListControl *list = EmailList_NEL();
    const bool dailySelected = !pCurrentTodayFolder.isEmpty() && !sending;
    const bool emailSelected = list->GetSelectedIndex() >= 0 && !sending;
    const bool listHoldsEmail = list->GetCount() >= 1 && !sending;
    SetEnabledIfChanged(DeleteFolder_PB(), dailySelected);
    SetEnabledIfChanged(DeleteEmail_PB(), emailSelected);
    SetEnabledIfChanged(SendEmail_PB(), emailSelected);
    SetEnabledIfChanged(SendAllEmail_PB(), listHoldsEmail);
    SetEnabledIfChanged(Finder_LB(), !sending);
    SetEnabledIfChanged(Display_DT(), list->GetCount() >= 1);
}

void NotificationEmailWindow::UTCollapseWindow()
{
    // A second collapse returns here, so pLastHeight is never overwritten with the collapsed 278.
    if (Height() == kCollapsedHeight)
        return;
    Email_EDC()->hide();
    pLastHeight = Height();
    // The limits first: the window cannot take a height outside them.
    SetMinimumContentSize(MinWidth(), kCollapsedHeight);
    SetMaximumContentSize(MaxWidth(), kCollapsedHeight);
    SetHeight(kCollapsedHeight);
    update();
}

void NotificationEmailWindow::UTExpandWindow()
{
    if (Height() != kCollapsedHeight)
        return;
    // The reverse of collapsing: the maximum is raised first, then the minimum becomes 557
    // (kDesignHeight - 1), then the saved height comes back.
    SetMaximumContentSize(MaxWidth(), 32000);
    SetMinimumContentSize(MinWidth(), kDesignHeight - 1);
    SetHeight(pLastHeight);
    Email_EDC()->show();
    update();
}

void NotificationEmailWindow::Display_DT_Action(bool open)
{
    if (open)
        UTExpandWindow();
    else
        UTCollapseWindow();
}

void NotificationEmailWindow::Email_EDC_DropObject(const QMimeData *item)
{
    // A negative row means the drop carried no list row and is ignored.
    const int row = EmailBrowserList::DroppedRow(item);
    if (row >= 0)
        UTLoadEmail(row);
}

bool NotificationEmailWindow::EmailList_NEL_KeyDown(const QString &key)
{
    const int code = KeyCodes::Asc(key);
    // Other keys return false and are left to the list.
    if (code != KeyCodes::kBackspace && code != KeyCodes::kDelete)
        return false;
    UTDeleteEmail();
    return true;
}

void NotificationEmailWindow::Cancel_PB_Action()
{
    // Sets only the shared flag; the button stops nothing itself.
    gCancelled = true;
}

void NotificationEmailWindow::UTLoadEmail(int row)
{
    // No loading during a send, while rows can be sent and reset under it.
    if (EmailBeingSent())
        return;
    // A double-click below the rows names none: there is nothing to show.
    const std::shared_ptr<NotificationEmail> notification = EmailList_NEL()->GetNotificationEmail(row);
    if (!notification)
        return;
    // Checking the triangle expands the window through Display_DT_Action.
    Display_DT()->setChecked(true);
    try {
        QString text = notification->GetMime();
        // CRLF is turned into LF before lone CRs, so "a\r\nb\rc" gives "a\nb\nc" and not an extra
        // break; each LF then becomes kEndOfLine.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), kEndOfLine);
        auto email = std::make_shared<Email>(nullptr, row, text.toUtf8());
        EmailDisplayControl *display = Email_EDC();
        display->setEnabled(true);
        display->Initialise(email);
        display->setToolTip(QStringLiteral("Subject : ") + email->ExtractField(QStringLiteral("Subject")));
        // Recorded only after a successful load; a thrown EmailException leaves the previous row.
        pLoadedEmail = row;
    } catch (const EmailException &exception) {
        gError->Display(exception, this);
    }
}

void NotificationEmailWindow::UTDeleteEmail()
{
    if (EmailBeingSent())
        return;
    EmailListControl *list = EmailList_NEL();
    const int row = list->GetSelectedIndex();
    if (row >= 0) {
        // Rows below the deleted one move up: with row 5 displayed, deleting row 2 makes it 4;
        // deleting row 5 itself clears the display.
        if (row < pLoadedEmail)
            --pLoadedEmail;
        else if (row == pLoadedEmail)
            Email_EDC()->Reset();
    }
    list->DeleteEmail(row);
    // Unchecking collapses the window through the toggled connection when the list empties.
    if (list->GetCount() < 1)
        Display_DT()->setChecked(false);
}

void NotificationEmailWindow::UTSendFromButton(bool all)
{
    // A click that reached a button as the window turned busy: a second send would work on the
    // rows under the first.
    if (IsBusy())
        return;
    // Held for the whole send, so the buttons stay off until the scope ends here.
    BusyScope busy(*this);
    if (all)
        UTSendAllEmail();
    else
        UTSendSingleEmail(EmailList_NEL()->GetSelectedIndex());
}

void NotificationEmailWindow::UTSendSingleEmail(int row)
{
    pSender->Send(*EmailList_NEL(), row, row);
}

void NotificationEmailWindow::UTSendAllEmail()
{
    pSender->SendAll(*EmailList_NEL());
}

void NotificationEmailWindow::UTDispatchMode(bool on)
{
    // The triangle is unchecked before hiding, which collapses the window; Cancel then shows in
    // its place.
    if (on) {
        Button_CV()->setEnabled(false);
        Display_DT()->setChecked(false);
        Display_DT()->hide();
        Cancel_PB()->show();
    } else {
        Cancel_PB()->hide();
        Display_DT()->show();
        Button_CV()->setEnabled(true);
    }
}

void NotificationEmailWindow::DisplayAndProcess(const QString &folder)
{
    // A run that ends while the user sends from this window (or while it lists a folder) leaves
    // its e-mail queued: reloading the list now would pull the rows from under the wait.
    if (IsBusy() || pClosed)
        return;
    // An empty folder name, or a folder with no entry at all, hidden and system ones included,
    // returns without collapsing or listing.
    if (folder.isEmpty() || QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return;
    // The listing yields per file and the send per row; the window stays until both are done.
    BusyScope busy(*this);
    // Listing and sending run under one scope, so no idle pass can enable a button between them.
    pCurrentEmailFolder = folder;
    UTCollapseWindow();
    DisplayFolderContents(pNotificationEmailFolder->GetFolder());
    EmailList_NEL()->Load(folder);
    UTSendAllEmail();
}
