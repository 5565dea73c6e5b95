/*
 * Builds the email page from a row of four hand-managed radio buttons over a rounded frame that
 * holds a four-page stack. The stack pages are built in the order POP3 server, IMAP server, email
 * files and email client, followed by an encoding note and pop-up. The Add helpers create each
 * control and connect its user edits to MarkChanged. Every caption goes into pCaptions, tagged
 * with an index that Caption_ST searches. Positions are computed from measured text widths with
 * the EmailPanelLayout helpers, so columns follow the widest caption. The mailbox menus are opened
 * at construction and again on each show, and Event_Close runs at destruction.
 */
#include "windows/pages/EmailPanel.h"

#include "common/Globals.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/DefaultWhileFocused.h"
#include "ui/base/EncodingsPopupMenu.h"
#include "ui/base/FileStaticText.h"
#include "ui/base/MailboxNamePopupMenu.h"
#include "ui/base/RoundRectangle.h"
#include "ui/base/WindowControls.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace EmailPanelLayout {
constexpr int kRowHeight = 22;
constexpr int kButtonHeight = 26;
constexpr int kLeft = 10;
// Right edge inside a stack page; the stack is 395 pixels wide, so 10 pixels are left on the
// right.
constexpr int kRight = 385;
// The account field leaves the password beside it room for a password's bullets.
constexpr int kAccountWidth = 84;
const QColor kNoteGrey(0x4C, 0x4C, 0x4C);
const QColor kFileGrey(0xCC, 0xCC, 0xCC);
const QString kHostHelp = QStringLiteral("Enter the name of your email host computer eg. mail.example.com");
const QString kAccountHelp = QStringLiteral("Enter the name of your email account");
const QString kPasswordHelp = QStringLiteral("Enter the password (if any) associated with your email account");
// Shared by the POP3 and IMAP pages.
const QString kSSL = QStringLiteral("Use secure communications (SSL) :");
// Heading above both pairs of transfer menus, the IMAP pair and the client pair.
const QString kTransferHeading =
    QStringLiteral("Mailbox into which messages are to be transferred after processing ...");

// The width a one-line text needs in the control's font.
int textWidth(const QWidget *control, const QString &text)
{
    // Four pixels are added so the text is not clipped. For example, a text that advances 100
    // pixels gets a width of 104.
    return QFontMetrics(control->font()).horizontalAdvance(text) + 4;
}

// Puts a one-line label at (x, y) as wide as its text, centred on a row; returns its right edge.
int placeLabel(QLabel *label, int x, int y)
{
    const int width = textWidth(label, label->text());
    label->setGeometry(x, y, width, kRowHeight);
    // The right edge is returned so a check box can follow it. For example, x 10 with width 104
    // returns 114, and placeCheckBox then puts the box at x 118.
    return x + width;
}

// A label ending at the right edge given, on a row.
void placeLabelEndingAt(QLabel *label, int right, int y)
{
    const int width = textWidth(label, label->text());
    // Right-aligned placement. For example, right 136 with width 60 gives x 76.
    label->setGeometry(right - width, y, width, kRowHeight);
}

// A check box without a caption right of its label.
void placeCheckBox(QCheckBox *box, int labelRight, int y)
{
    box->setGeometry(labelRight + 4, y, box->sizeHint().width(), kRowHeight);
}

// A wrapped label of the given width, as tall as its text needs.
void placeWrapped(QLabel *label, int x, int y, int width)
{
    // heightForWidth gives a wrapped height only once word wrap is on, so every caller sets
    // setWordWrap before placing the label.
    label->setGeometry(x, y, width, label->heightForWidth(width));
}
}

EmailPanel::EmailPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(428, 389);
    CreateControls();
    // Opens the mailbox menus now, so their lists are available before the first show; showEvent
    // opens them again.
    MailboxMenus_Open();
}

EmailPanel::~EmailPanel()
{
    Event_Close();
}

QLabel *EmailPanel::AddCaption(QWidget *parent, int index, const QString &text)
{
    // All captions are 11-pixel black labels. Index 13, the "NB." caption, is the only one passed
    // true as MakeLabel's first flag.
    QLabel *label = WindowControls::MakeLabel(parent, text, 11, index == 13, false, Qt::black);
    label->setObjectName(QStringLiteral("Caption_ST"));
    BaseWindow::SetControlIndex(label, index);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Caption_ST finds captions here by their index. The indices are not contiguous within a stack
    // page.
    pCaptions.append(label);
    return label;
}

FieldEditor *EmailPanel::AddField(QWidget *parent, const QString &name, const QString &help, bool password)
{
    auto *field = new FieldEditor(parent);
    field->setObjectName(name);
    field->setToolTip(help);
    field->SetOneLineEntrySettings();
    field->SetPassword(password);
    // The Open connection is made before Event_Open is called below, so it is in place for that
    // call.
    connect(field, &FieldEditor::Open, field, [field] { field->Initialise(nullptr, nullptr); });
    // Every text edit marks the page as changed.
    connect(field, &FieldEditor::TextChanged, this, &EmailPanel::MarkChanged);
    // The fields open with the page, so the page can be loaded before it is first shown.
    field->Event_Open();
    return field;
}

QCheckBox *EmailPanel::AddCheckBox(QWidget *parent, const QString &name, const QString &help)
{
    auto *box = new QCheckBox(parent);
    box->setObjectName(name);
    box->setToolTip(help);
    // clicked fires only for user clicks and not for setChecked, so loading a stored state marks
    // nothing.
    connect(box, &QCheckBox::clicked, this, &EmailPanel::MarkChanged);
    return box;
}

MailboxNamePopupMenu *EmailPanel::AddMailboxMenu(QWidget *parent, const QString &name, const QString &notifyName,
                                                 const QString &help)
{
    auto *menu = new MailboxNamePopupMenu(parent);
    menu->setObjectName(name);
    menu->setFont(LayoutFont(11));
    menu->setToolTip(help);
    // The window list the menu follows: "IMAPServerMailboxNames" or "ClientMailboxNames".
    menu->ParentNotifyName = notifyName;
    // currentIndexChanged also fires for changes made in code, such as refills and selections
    // during loading.
    connect(menu, &QComboBox::currentIndexChanged, this, &EmailPanel::MarkChanged);
    return menu;
}

QPushButton *EmailPanel::AddButton(QWidget *parent, const QString &name, const QString &caption,
                                   const QString &help, int pixels)
{
    QPushButton *button = WindowControls::MakeButton(parent, caption, help);
    button->setObjectName(name);
    button->setFont(LayoutFont(pixels));
    // Focus alone does not make the button the default. The POP3 test button is the only one given
    // default-while-focused behaviour, and that is done separately.
    button->setAutoDefault(false);
    return button;
}

void EmailPanel::CreateControls()
{
    using namespace EmailPanelLayout;
    static const char *const modes[] = {"POP3 Server", "IMAP Server", "Email Client", "Email Files"};
    for (int index = 0; index < 4; ++index) {
        auto *button = new QRadioButton(QString::fromLatin1(modes[index]), this);
        button->setObjectName(QStringLiteral("EmailMode_RB"));
        BaseWindow::SetControlIndex(button, index);
        button->setFont(LayoutFont(11));
        // Exclusive by hand: mode 0 selects none, which an exclusive group would refuse.
        button->setAutoExclusive(false);
        // The buttons sit at x 13, 114, 215 and 316, each 100 wide, so the row ends at x 416.
        button->setGeometry(13 + index * 101, 4, 100, kRowHeight);
        // Each button's index is captured so one handler serves all four.
        connect(button, &QRadioButton::clicked, this, [this, index] { EmailMode_RB_Action(index); });
        pEmailMode_RB.append(button);
    }

    pEmailDetails_RT = new RoundRectangle(this);
    pEmailDetails_RT->setObjectName(QStringLiteral("EmailDetails_RT"));
    // The frame spans x 13 to 415, the same right edge as the encodings pop-up below.
    pEmailDetails_RT->setGeometry(13, 30, 402, 239);
    pEmailDetails_PP = new QStackedWidget(pEmailDetails_RT);
    pEmailDetails_PP->setObjectName(QStringLiteral("EmailDetails_PP"));
    pEmailDetails_PP->setGeometry(4, 6, 395, 226);
    for (int page = 0; page < 4; ++page) {
        // The holder has no parent until addWidget gives it to the stack, which then owns it.
        auto *holder = new QWidget;
        holder->setFont(LayoutFont(11));
        pEmailDetails_PP->addWidget(holder);
    }
    // Stack order: 0 is POP3, 1 is IMAP, 2 is files and 3 is client. Code that switches pages must
    // use these indices.
    CreatePOP3Page(pEmailDetails_PP->widget(0));
    CreateIMAPPage(pEmailDetails_PP->widget(1));
    CreateFilesPage(pEmailDetails_PP->widget(2));
    CreateClientPage(pEmailDetails_PP->widget(3));
    pEmailDetails_PP->setCurrentIndex(0);

    QLabel *note = AddCaption(this,
                              12,
                              QStringLiteral("The application assumes that incoming email are encoded using the UTF8 "
                                             "(Unicode) format. You may however select an alternative encoding from "
                                             "the following encodings menu."));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = note->palette();
    palette.setColor(QPalette::WindowText, kNoteGrey);
    note->setPalette(palette);
    // The note wraps to 402 pixels, starting at y 276, just below the frame's bottom at 269.
    placeWrapped(note, 13, 276, 402);

    pEncodings_PM = new EncodingsPopupMenu(this);
    pEncodings_PM->setObjectName(QStringLiteral("Encodings_PM"));
    pEncodings_PM->setFont(LayoutFont(11));
    pEncodings_PM->setToolTip(QStringLiteral("Select from this menu the encoding to be used to interpret incoming email."));
    // The pop-up hangs 6 pixels below the note's last text row, and 235 + 180 ends it at x 415,
    // flush with the frame.
    pEncodings_PM->setGeometry(235, note->geometry().bottom() + 6, 180, kRowHeight);
    connect(pEncodings_PM, &EncodingsPopupMenu::Change, this, &EmailPanel::MarkChanged);
    // Its rows are built now, so a stored encoding can be chosen before the page is shown.
    pEncodings_PM->Event_Open();

    // These connections must come after the page builders, which are what create the buttons.
    connect(pTestPOP3Server_PB, &QPushButton::clicked, this, &EmailPanel::TestPOP3Server_PB_Action);
    connect(pTestIMAPServer_PB, &QPushButton::clicked, this, &EmailPanel::TestIMAPServer_PB_Action);
    connect(pRefreshIMAPMailboxes_PB, &QPushButton::clicked, this, &EmailPanel::RefreshIMAPMailboxes_PB_Action);
    connect(pTestEmailClient_PB, &QPushButton::clicked, this, &EmailPanel::TestEmailClient_PB_Action);
    // Browsing a file or folder uses the same handler as browsing a client mailbox.
    connect(pTestEmailFile_PB, &QPushButton::clicked, this, &EmailPanel::TestEmailClient_PB_Action);
    connect(pSelectEmailFile_PB, &QPushButton::clicked, this, &EmailPanel::SelectEmailFile_PB_Action);
    connect(pSelectEmailFolder_PB, &QPushButton::clicked, this, &EmailPanel::SelectEmailFolder_PB_Action);

    for (int index = 1; index < 4; ++index)
        setTabOrder(pEmailMode_RB[index - 1], pEmailMode_RB[index]);
    // Tabbing runs across the four mode buttons and then to the encodings pop-up.
    setTabOrder(pEmailMode_RB[3], pEncodings_PM);
}

void EmailPanel::CreatePOP3Page(QWidget *page)
{
    using namespace EmailPanelLayout;
    QLabel *host = AddCaption(page, 0, QStringLiteral("Host name of POP3 server :"));
    QLabel *account = AddCaption(page, 1, QStringLiteral("Email account name :"));
    // The field column starts 6 pixels past the wider caption. For example, captions of 160 and
    // 130 pixels put the fields at x 176.
    const int column = std::max(textWidth(host, host->text()), textWidth(account, account->text())) + kLeft + 6;
    placeLabel(host, kLeft, 12);
    placeLabel(account, kLeft, 44);
    // Caption index 20 is the password caption. The host row is at y 12 and the account and
    // password row at y 44.
    CreateServerFields(page, QStringLiteral("POP3"), 20, column, 12, 44);

    const int deleteRight =
        placeLabel(AddCaption(page, 3, QStringLiteral("Delete email from server after successful processing :")), kLeft, 84);
    pPOP3ServerDelete_CB = AddCheckBox(
        page, QStringLiteral("POP3ServerDelete_CB"),
        QStringLiteral("Check this box if email are to be deleted from the server following successful processing"));
    placeCheckBox(pPOP3ServerDelete_CB, deleteRight, 84);
    // Caption 23 is the SSL caption on the row at y 112. The test button sits lower, at y 188.
    CreateSSLAndTest(page, QStringLiteral("POP3"), 23, 112, 188);
    // The button is the default only while it has the focus.
    DefaultWhileFocused(pTestPOP3Server_PB);

    // Tab order runs through the three fields, the delete box, the test button and then the SSL
    // box.
    setTabOrder(pPOP3ServerHost_EF, pPOP3ServerAccount_EF);
    setTabOrder(pPOP3ServerAccount_EF, pPOP3ServerPassword_EF);
    setTabOrder(pPOP3ServerPassword_EF, pPOP3ServerDelete_CB);
    setTabOrder(pPOP3ServerDelete_CB, pTestPOP3Server_PB);
    setTabOrder(pTestPOP3Server_PB, pPOP3SSLProtocol_CB);
}

void EmailPanel::CreateIMAPPage(QWidget *page)
{
    using namespace EmailPanelLayout;
    const QString notify = QStringLiteral("IMAPServerMailboxNames");
    QLabel *host = AddCaption(page, 17, QStringLiteral("Host name of IMAP server :"));
    QLabel *account = AddCaption(page, 18, QStringLiteral("Email account name :"));
    QLabel *mailbox = AddCaption(page, 21, QStringLiteral("Mailbox to process :"));
    // The column follows the widest of the three captions, so the mailbox menu lines up with the
    // host and account fields.
    const int column = std::max({textWidth(host, host->text()), textWidth(account, account->text()),
                                 textWidth(mailbox, mailbox->text())})
                       + kLeft + 6;
    placeLabel(host, kLeft, 10);
    placeLabel(account, kLeft, 40);
    placeLabel(mailbox, kLeft, 70);
    CreateServerFields(page, QStringLiteral("IMAP"), 19, column, 10, 40);

    pRefreshIMAPMailboxes_PB =
        AddButton(page, QStringLiteral("RefreshIMAPMailboxes_PB"), QStringLiteral("Refresh"),
                  QStringLiteral("Loads the pop-up menu to the left with the names of all available IMAP mailboxes"), 11);
    // The button spans x 305 to kRight and starts disabled.
    pRefreshIMAPMailboxes_PB->setGeometry(kRight - 80, 68, 80, kButtonHeight);
    pRefreshIMAPMailboxes_PB->setEnabled(false);
    pIMAPServerInputMailbox_PM = AddMailboxMenu(
        page, QStringLiteral("IMAPServerInputMailbox_PM"), notify,
        QStringLiteral("Select from this menu the IMAP mailbox from which email to be processed are to be read"));
    // The menu ends at kRight - 88 (x 297), which leaves 8 pixels before the Refresh button.
    pIMAPServerInputMailbox_PM->setGeometry(column, 70, kRight - 88 - column, kRowHeight);

    // On this page the SSL row (y 102) and the test button (y 100) share a line.
    CreateSSLAndTest(page, QStringLiteral("IMAP"), 24, 102, 100);

    std::tie(pIMAPServerSuccessOutputMailbox_PM, pIMAPServerFailedOutputMailbox_PM) =
        CreateTransferMenus(page, 136, {27, 26, 25}, QStringLiteral("IMAPServer"), QStringLiteral("IMAP"));

    setTabOrder(pIMAPServerHost_EF, pIMAPServerAccount_EF);
    setTabOrder(pIMAPServerAccount_EF, pIMAPServerPassword_EF);
    setTabOrder(pIMAPServerPassword_EF, pRefreshIMAPMailboxes_PB);
    setTabOrder(pRefreshIMAPMailboxes_PB, pIMAPServerInputMailbox_PM);
    setTabOrder(pIMAPServerInputMailbox_PM, pIMAPSSLProtocol_CB);
    setTabOrder(pIMAPSSLProtocol_CB, pIMAPServerSuccessOutputMailbox_PM);
    setTabOrder(pIMAPServerSuccessOutputMailbox_PM, pIMAPServerFailedOutputMailbox_PM);
    // On this page the test button comes last in the tab order.
    setTabOrder(pIMAPServerFailedOutputMailbox_PM, pTestIMAPServer_PB);
}

void EmailPanel::CreateFilesPage(QWidget *page)
{
    using namespace EmailPanelLayout;
    constexpr int buttonWidth = 120;
    QLabel *explanation = AddCaption(page, 4,
                                     QStringLiteral("Either select a file that contains the email to be scanned OR "
                                                    "select a folder that contains one or more files that are to be "
                                                    "scanned. "));
    explanation->setWordWrap(true);
    explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The explanation wraps in the space left of the buttons: 385 - 120 - 8 - 10 gives 247 pixels.
    placeWrapped(explanation, kLeft, 8, kRight - buttonWidth - 8 - kLeft);
    pSelectEmailFile_PB = AddButton(page, QStringLiteral("SelectEmailFile_PB"), QStringLiteral("Select Email File"),
                                    QStringLiteral("Select the email file to be processed"), 10);
    pSelectEmailFile_PB->setGeometry(kRight - buttonWidth, 6, buttonWidth, kButtonHeight - 2);
    pSelectEmailFolder_PB =
        AddButton(page, QStringLiteral("SelectEmailFolder_PB"), QStringLiteral("Select Email Folder"),
                  QStringLiteral("Select the email folder (containing email files) to be processed"), 10);
    pSelectEmailFolder_PB->setGeometry(kRight - buttonWidth, 34, buttonWidth, kButtonHeight - 2);

    // The note starts 6 pixels below whichever is lower, the wrapped explanation or the folder
    // button (bottom at y 57).
    const int noteTop = std::max(explanation->geometry().bottom(), pSelectEmailFolder_PB->geometry().bottom()) + 6;
    QLabel *nb = AddCaption(page, 13, QStringLiteral("NB. "));
    nb->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    nb->setGeometry(kLeft, noteTop, textWidth(nb, nb->text()), kRowHeight);
    QLabel *recursion =
        AddCaption(page, 6, QStringLiteral("If a folder is selected, any contained folders will be recursively scanned."));
    recursion->setWordWrap(true);
    recursion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The recursion text starts 1 pixel right of "NB." and wraps up to kRight.
    placeWrapped(recursion, nb->geometry().right() + 1, noteTop, kRight - nb->geometry().right() - 1);

    const int fileTop = recursion->geometry().bottom() + 8;
    pEmailFile_ST = new FileStaticText(page);
    pEmailFile_ST->setObjectName(QStringLiteral("EmailFile_ST"));
    pEmailFile_ST->setFont(LayoutFont(10));
    pEmailFile_ST->setAlignment(Qt::AlignCenter);
    QPalette grey = pEmailFile_ST->palette();
    grey.setColor(QPalette::WindowText, kFileGrey);
    pEmailFile_ST->setPalette(grey);
    // The file name runs from x 10 to 275, short of the browse button at x 285.
    pEmailFile_ST->setGeometry(kLeft, fileTop + 2, kRight - 110 - kLeft, kRowHeight);
    pTestEmailFile_PB = AddButton(page, QStringLiteral("TestEmailFile_PB"), QStringLiteral("Browse Email"),
                                  QStringLiteral("Browse the contents of the selected email file/folder"), 11);
    pTestEmailFile_PB->setGeometry(kRight - 100, fileTop, 100, kButtonHeight);
    // The browse button starts disabled.
    pTestEmailFile_PB->setEnabled(false);

    const int headingTop = fileTop + kButtonHeight + 6;
    placeLabel(AddCaption(page, 16, QStringLiteral("If the email to be scanned contain Mozilla status headers then ...")),
               kLeft, headingTop);
    const struct {
        int caption;
        const char *text;
        const char *name;
        const char *help;
    } rows[] = {
        {14, "Ignore email that has been marked as 'deleted' :", "IgnoreDeleted_CB",
         "Check this box if email that has been marked as 'deleted' are to be ignored"},
        {15, "Ignore email that has been marked as 'read' :", "IgnoreRead_CB",
         "Check this box if email that has been marked as 'read' are to be ignored"},
        {22, "After successful processing mark email as 'read' :", "ProcessRead_CB",
         "Check this box if email are to be marked as 'read' following successful processing"},
    };
    // Pointers to the members, so the loop below can fill each field from its row.
    QCheckBox **boxes[] = {&pIgnoreDeleted_CB, &pIgnoreRead_CB, &pProcessRead_CB};
    int top = headingTop + kRowHeight;
    for (int row = 0; row < 3; ++row, top += kRowHeight) {
        // The option rows are indented to x 30 and sit one row height apart below the heading.
        const int right = placeLabel(AddCaption(page, rows[row].caption, QString::fromLatin1(rows[row].text)), 30, top);
        *boxes[row] = AddCheckBox(page, QString::fromLatin1(rows[row].name), QString::fromLatin1(rows[row].help));
        placeCheckBox(*boxes[row], right, top);
    }

    setTabOrder(pSelectEmailFile_PB, pSelectEmailFolder_PB);
    setTabOrder(pSelectEmailFolder_PB, pTestEmailFile_PB);
    setTabOrder(pTestEmailFile_PB, pIgnoreDeleted_CB);
    setTabOrder(pIgnoreDeleted_CB, pIgnoreRead_CB);
    setTabOrder(pIgnoreRead_CB, pProcessRead_CB);
}

void EmailPanel::CreateClientPage(QWidget *page)
{
    using namespace EmailPanelLayout;
    QLabel *client = AddCaption(page, 9, QStringLiteral("Email client to use :"));
    QLabel *mailbox = AddCaption(page, 7, QStringLiteral("Mailbox to process :"));
    const int column = std::max(textWidth(client, client->text()), textWidth(mailbox, mailbox->text())) + kLeft + 6;
    placeLabel(client, kLeft, 12);
    placeLabel(mailbox, kLeft, 44);

    pEmailClientName_PM = new ExtdPopupMenu(page);
    pEmailClientName_PM->setObjectName(QStringLiteral("EmailClientName_PM"));
    pEmailClientName_PM->setFont(LayoutFont(11));
    pEmailClientName_PM->setToolTip(QStringLiteral(
        "Select from this menu the name of the email client application to be used to retrieve email"));
    // "None" comes first and is the initial row, followed by a separator and the five client
    // names.
    pEmailClientName_PM->AddRow(QStringLiteral("None"));
    pEmailClientName_PM->AddSeparator();
    for (const char *name : {"OSX Mail", "Outlook", "PowerMail", "Eudora (Classic)", "Entourage"})
        pEmailClientName_PM->AddRow(QString::fromLatin1(name));
    pEmailClientName_PM->setCurrentIndex(0);
    pEmailClientName_PM->setGeometry(column, 12, 180, kRowHeight);
    // Its row is noted whenever the user starts a choice, so a failed choice can go back to it.
    pEmailClientName_PM->installEventFilter(this);
    connect(pEmailClientName_PM, &QComboBox::currentIndexChanged, this, &EmailPanel::EmailClientName_PM_Change);

    pTestEmailClient_PB = AddButton(page, QStringLiteral("TestEmailClient_PB"), QStringLiteral("Browse"),
                                    QStringLiteral("Browse the contents of the input mailbox"), 11);
    // The browse button sits on the mailbox row at x 305, right of the mailbox menu, which ends at
    // x 297.
    pTestEmailClient_PB->setGeometry(kRight - 80, 42, 80, kButtonHeight);
    pEmailClientInputMailbox_PM = AddMailboxMenu(
        page, QStringLiteral("EmailClientInputMailbox_PM"), QStringLiteral("ClientMailboxNames"),
        QStringLiteral("Select from this menu the email client mailbox from which email to be processed are to be read"));
    pEmailClientInputMailbox_PM->setGeometry(column, 44, kRight - 88 - column, kRowHeight);

    std::tie(pEmailClientSuccessOutputMailbox_PM, pEmailClientFailedOutputMailbox_PM) =
        CreateTransferMenus(page, 84, {8, 10, 11}, QStringLiteral("EmailClient"), QStringLiteral("email client"));

    setTabOrder(pEmailClientName_PM, pEmailClientInputMailbox_PM);
    setTabOrder(pEmailClientInputMailbox_PM, pEmailClientSuccessOutputMailbox_PM);
    setTabOrder(pEmailClientSuccessOutputMailbox_PM, pEmailClientFailedOutputMailbox_PM);
    setTabOrder(pEmailClientFailedOutputMailbox_PM, pTestEmailClient_PB);
}

void EmailPanel::CreateServerFields(QWidget *page, const QString &kind, int passwordCaption, int column, int hostTop,
                                    int accountTop)
{
    using namespace EmailPanelLayout;
    const bool pop3 = kind == QStringLiteral("POP3");
    // References choose which member set to fill. "POP3" fills the POP3 members, and any other
    // kind fills the IMAP ones.
    FieldEditor *&host = pop3 ? pPOP3ServerHost_EF : pIMAPServerHost_EF;
    FieldEditor *&account = pop3 ? pPOP3ServerAccount_EF : pIMAPServerAccount_EF;
    FieldEditor *&password = pop3 ? pPOP3ServerPassword_EF : pIMAPServerPassword_EF;
    host = AddField(page, kind + QStringLiteral("ServerHost_EF"), kHostHelp, false);
    host->setGeometry(column, hostTop, kRight - column, kRowHeight);
    account = AddField(page, kind + QStringLiteral("ServerAccount_EF"), kAccountHelp, false);
    // The account field has a fixed width of 84 pixels, so the password caption's place does not
    // depend on the account text.
    account->setGeometry(column, accountTop, kAccountWidth, kRowHeight);
    QLabel *label = AddCaption(page, passwordCaption, QStringLiteral("Password :"));
    const int passwordLeft = placeLabel(label, column + kAccountWidth + 6, accountTop) + 4;
    password = AddField(page, kind + QStringLiteral("ServerPassword_EF"), kPasswordHelp, true);
    // For example, a column of 176 gives an account field from 176 to 260 and a password caption
    // from 266. A 70-pixel caption then puts the password field at 340, with a width of 45 up to
    // kRight.
    password->setGeometry(passwordLeft, accountTop, kRight - passwordLeft, kRowHeight);
}

void EmailPanel::CreateSSLAndTest(QWidget *page, const QString &kind, int caption, int sslTop, int testTop)
{
    using namespace EmailPanelLayout;
    const bool pop3 = kind == QStringLiteral("POP3");
    // Same pattern as CreateServerFields: any kind other than "POP3" fills the IMAP members.
    QCheckBox *&ssl = pop3 ? pPOP3SSLProtocol_CB : pIMAPSSLProtocol_CB;
    QPushButton *&test = pop3 ? pTestPOP3Server_PB : pTestIMAPServer_PB;
    const int sslRight = placeLabel(AddCaption(page, caption, kSSL), kLeft, sslTop);
    ssl = AddCheckBox(page, kind + QStringLiteral("SSLProtocol_CB"),
                      QStringLiteral("Check this box if a secure communications channel (SSL) is to be used to "
                                     "connect to the %1 server")
                          .arg(kind));
    placeCheckBox(ssl, sslRight, sslTop);
    // Object names come out as "TestPOP3Server_PB" or "TestIMAPServer_PB". The buttons start
    // disabled.
    test = AddButton(page, QStringLiteral("Test%1Server_PB").arg(kind), QStringLiteral("Test Server"),
                     QStringLiteral("Test the %1 email server").arg(kind), 11);
    test->setGeometry(kRight - 100, testTop, 100, kButtonHeight);
    test->setEnabled(false);
}

std::pair<MailboxNamePopupMenu *, MailboxNamePopupMenu *> EmailPanel::CreateTransferMenus(
    QWidget *page, int top, const QList<int> &captions, const QString &prefix, const QString &source)
{
    using namespace EmailPanelLayout;
    // The prefix picks the list the menus follow; any prefix other than "IMAPServer" follows the
    // client list.
    const QString notify = prefix == QStringLiteral("IMAPServer") ? QStringLiteral("IMAPServerMailboxNames")
                                                                   : QStringLiteral("ClientMailboxNames");
    // captions must hold three indices: the heading, then the success caption, then the failure
    // caption.
    placeLabel(AddCaption(page, captions[0], kTransferHeading), kLeft, top);
    const int menuLeft = 140;
    MailboxNamePopupMenu *menus[2] = {};
    const char *const outcomes[] = {"successfully", "unsuccessfully"};
    const char *const keys[] = {"Success", "Failed"};
    for (int i = 0; i < 2; ++i) {
        // The two menu rows sit 26 and 56 pixels below the heading.
        const int row = top + 26 + i * 30;
        const QString outcome = QString::fromLatin1(outcomes[i]);
        // Outcome labels end at x 136 so their colons line up just left of the menus at x 140.
        placeLabelEndingAt(AddCaption(page, captions[i + 1], outcome + QStringLiteral(" :")), menuLeft - 4, row);
        // Names are built from the prefix, for example "EmailClientFailedOutputMailbox_PM".
        menus[i] = AddMailboxMenu(page, prefix + QLatin1String(keys[i]) + QStringLiteral("OutputMailbox_PM"), notify,
                                  QStringLiteral("Select from this menu the %1 mailbox into which %2 processed email "
                                                 "are to be transferred")
                                      .arg(source, outcome));
        menus[i]->setGeometry(menuLeft, row, kRight - menuLeft, kRowHeight);
    }
    return {menus[0], menus[1]};
}

QLabel *EmailPanel::Caption_ST(int index) const
{
    // Linear search by control index. The first match wins, and an unknown index answers null.
    for (QLabel *label : pCaptions)
        if (BaseWindow::ControlIndex(label) == index)
            return label;
    return nullptr;
}

QRadioButton *EmailPanel::EmailMode_RB(int index) const
{
    return index >= 0 && index < pEmailMode_RB.size() ? pEmailMode_RB[index] : nullptr;
}

bool EmailPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pEmailClientName_PM) {
        const QEvent::Type type = event->type();
        // The filter runs before the pop-up handles the event, so the row noted is the one shown
        // before the user's choice.
        if (type == QEvent::MouseButtonPress || type == QEvent::KeyPress || type == QEvent::Wheel)
            pOrigMenuIndex = pEmailClientName_PM->currentIndex();
    }
    // The event is never consumed here, so the pop-up still gets it.
    return DefnPanel::eventFilter(watched, event);
}

void EmailPanel::showEvent(QShowEvent *event)
{
    // Opens the mailbox menus on every show, not only at construction.
    MailboxMenus_Open();
    DefnPanel::showEvent(event);
}
