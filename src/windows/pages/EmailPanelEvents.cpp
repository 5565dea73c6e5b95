// The mail source page's loading, saving, mode switch, handlers, mailbox lists and checks.
#include "windows/pages/EmailPanel.h"

#include "common/Globals.h"
#include "definitions/EmailParams.h"
#include "definitions/IEmailController.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/DialogSeam.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/EncodingsPopupMenu.h"
#include "ui/base/FileStaticText.h"
#include "ui/base/MailboxNamePopupMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <optional>

namespace EmailPanelEvents {
// The first row of every mailbox menu and of the client menu. isNone compares against it without
// regard to case, so a stored "none" or "NONE" also counts as unset.
const QString kNoneRow = QStringLiteral("None");
// AdjustEmailClientMenu appends this row after a separator once a client is chosen. Choosing it
// reloads the mailbox list of the client chosen before, rather than selecting a client.
const QString kRefreshRow = QStringLiteral("Refresh Mailbox Menus");
// Only this client name, in any case, leads to CheckEudoraPreferences after its mailbox list
// loads.
const QString kEudora = QStringLiteral("Eudora (Classic)");
// The name under which the IMAP mailbox list is published to the holding window's listeners.
const QString kIMAPNotify = QStringLiteral("IMAPServerMailboxNames");
// The name under which the client's mailbox list is published to the holding window's listeners.
const QString kClientNotify = QStringLiteral("ClientMailboxNames");
const QString kModeKey = QStringLiteral("EmailMode");
const QString kClientKey = QStringLiteral("EmailClientName");
const QString kEncodingKey = QStringLiteral("EmailEncodingName");
const QString kDescriptorKey = QStringLiteral("EmailFolderItemDescriptor");
// What a password field holds for a password the secret store could not give: masked as any
// password is, it stands for that one until the user changes it; cleared, the account has none.
// A character no password holds, taken out of whatever the user types beside it.
const QChar kKeptMark(0xE000);
// Eight marks fill the password field in place of a password the store could not give. WriteValues
// recognises that password only when the field equals this string exactly.
const QString kKeptPassword(8, kKeptMark);

// Shown at once by TestPOP3Server_PB_Action when the host or account is blank after trimming.
const QString kPOP3TestError = QStringLiteral(
    "Unable to test email server;+ is unable to test the POP3 email server since either the host computer address or "
    "email account name have not be supplied. ");
// Shared by the IMAP test and the mailbox refresh. The refresh shows it only for a blank host or
// account, and does not check the mailbox.
const QString kIMAPTestError = QStringLiteral(
    "Unable to test email server;+ is unable to test the IMAP email server since either the host computer address, "
    "email account name or default mailbox has not be supplied. ");
// Appended with severity 1 by UTValidateMailboxes after it replaces a stored IMAP list.
const QString kIMAPListWarning = QStringLiteral(
    "Invalid list of IMAP mailboxes;The list of mailboxes associated with the definition differed from that retrieved "
    "from the chosen IMAP server. NB. The list has been replaced with that taken from the IMAP server");
const QString kClientListWarning = QStringLiteral(
    "Invalid list of email client mailboxes;The list of mailboxes associated with the definition differed from that "
    "retrieved from the chosen email client. NB. The list has been replaced with that taken from the email client");
const QString kFileError = QStringLiteral(
    "The specified email file/folder does not exist.;The specified email file or email folder either does not "
    "represent a valid file/folder or does not exist.");
// Reported with the client's name as its argument, through UTClientUsable.
const QString kUnknownClient = QStringLiteral(
    "Unknown email client;The definition names the email client '*', which + does not know. Please choose one of the "
    "email clients of the 'Email client to use' menu.");
const QString kClientNotAvailable = QStringLiteral(
    "Email client not available;The email client '*' can not be used on this system: + reaches email clients through "
    "AppleScript, which is not available on this system.");
// Asked when neither gEudoraFolder nor the "EudoraClassicFolder" preference is set.
const QString kEudoraFolderQuestion = QStringLiteral(
    "Processing Eudora email;You have selected Eudora as the email client that you wish to use however you have not "
    "defined the location of its working folder ('Eudora Folder') in the application preferences.\r"
    "Do you wish to do that now?;Yes,No");
// Asked when gEudoraFolder is set but the attachments folder preference is empty.
const QString kEudoraAttachmentsQuestion = QStringLiteral(
    "Processing Eudora attachments;Since you have selected the Eudora email client as the method of email input you "
    "must also define the location of the Eudora Attachment and Parts folders.\r"
    "Do you wish to do that now?;Yes,No");
// Sent with EnableWizard(false) while UTEnabled locks the editor for the IMAP refresh.
const QString kLoadingMailboxes = QStringLiteral("Loading IMAP mailbox names ...");
// The "Eudora (Classic)" tab of the preferences window.
constexpr qint32 kEudoraPreferencesPanel = 2;

bool isNone(const QString &text)
{
    return text.compare(kNoneRow, Qt::CaseInsensitive) == 0;
}

// True for an empty name or any-case "None". It is used where an empty stored value must count as
// no mailbox or no client.
bool isUnset(const QString &text)
{
    return text.isEmpty() || isNone(text);
}

QString switchText(const QCheckBox *box)
{
    return box->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
}

// Only "true", in any case, reads as on. A missing attribute, "yes" or "1" all read as off.
bool switchOn(const DefnParams &group, const QString &key)
{
    return group.GetAttribute(key).ToString().compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

// The mailbox names the group's source gives, asked of a fresh source; empty without a source.
QString mailboxesOf(DefnParams &group)
{
    // The group builds its own source object, so every call asks a new controller. A group whose
    // process object is not an IEmailController yields an empty list, which callers treat as
    // nothing to load.
    const auto source = std::dynamic_pointer_cast<IEmailController>(group.GetProcessObject(nullptr));
    return source ? source->GetListOfMailboxes() : QString();
}

// Fills a request and hands it to DialogSeam. The result is empty when the user cancels, and
// UTTakeChosenItem relies on that.
QString chooseItem(QWidget *parent, FileDialogRequest::Kind kind, const QString &title, const QString &prompt,
                   const QString &caption, const QString &startPath)
{
    FileDialogRequest request;
    request.kind = kind;
    request.parent = parent;
    request.title = title;
    request.prompt = prompt;
    request.actionCaption = caption;
    request.startPath = startPath;
    return DialogSeam::ChooseFile(request);
}

struct BrowserMakers {
    EmailPanel::ServerBrowserMaker server;
    EmailPanel::EmailBrowserMaker email;
};
// A function-local static, so every EmailPanel shares one pair of makers. Until SetBrowserMakers
// runs, both are empty and Idle keeps the test buttons disabled.
BrowserMakers &browserMakers()
{
    static BrowserMakers makers;
    return makers;
}
}

void EmailPanel::SetBrowserMakers(ServerBrowserMaker server, EmailBrowserMaker email)
{
    // Replaces both makers at once. Passing an empty function for one disables that one's buttons
    // again.
    EmailPanelEvents::browserMakers() = {std::move(server), std::move(email)};
}

// ---- loading and saving ----

void EmailPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    using namespace EmailPanelEvents;
    // Without a group, the page edits a new empty "EmailDetails" group, so Save always has an
    // object to clear and fill.
    pDefnParams = params ? std::move(params) : std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
    // Registers the mailbox menus with the hub before the lists below are published. A menu not
    // yet listening would miss its rows.
    MailboxMenus_Open();
    const DefnParams &group = *pDefnParams;
    const auto text = [&group](const char *key) { return group.GetAttribute(QLatin1String(key)).ToString(); };
    const auto *read = dynamic_cast<const EmailParams *>(&group);
    // With an EmailParams group whose password of this kind could not be read, the field gets
    // kKeptPassword instead of a decrypted empty value. Any other group has its stored text
    // Base64-decrypted.
    const auto password = [&text, read](const char *key, const QString &kind) {
        return read && !read->UnreadablePassword(kind).isEmpty() ? kKeptPassword
                                                                   : gStringHandler->DecryptBase64(text(key));
    };
    // The stored mode decides which page is filled. Every other page's fields are cleared below,
    // so values from another mode never linger in the controls.
    pEmailMode = qint32(group.GetAttribute(kModeKey).ToNumber());
    // An out-of-range mode, for example 7, leaves every control as it was. ChangeModeSettings then
    // closes any browsers and only stores the mode, showing no page.
    if (pEmailMode < 0 || pEmailMode > 4) {
        ChangeModeSettings(pEmailMode);
        return;
    }

    // Radio button index is mode minus one, so mode 2 checks button 1. Mode 0 unchecks all four.
    for (int index = 0; index < 4; ++index)
        pEmailMode_RB[index]->setChecked(index == pEmailMode - 1);

    const bool pop3 = pEmailMode == 1;
    pPOP3ServerHost_EF->SetText(pop3 ? text("POP3ServerHost") : QString());
    pPOP3ServerAccount_EF->SetText(pop3 ? text("POP3ServerAccount") : QString());
    pPOP3ServerPassword_EF->SetText(pop3 ? password("POP3ServerPassword", EmailParams::kPOP3) : QString());
    pPOP3ServerDelete_CB->setChecked(pop3 && switchOn(group, QStringLiteral("POP3ServerDelete")));
    pPOP3SSLProtocol_CB->setChecked(pop3 && switchOn(group, QStringLiteral("POP3SSLProtocol")));

    const bool imap = pEmailMode == 2;
    pIMAPServerHost_EF->SetText(imap ? text("IMAPServerHost") : QString());
    pIMAPServerAccount_EF->SetText(imap ? text("IMAPServerAccount") : QString());
    pIMAPServerPassword_EF->SetText(imap ? password("IMAPServerPassword", EmailParams::kIMAP) : QString());
    // A list is published before its menus choose, so the stored names are among the rows.
    UTSetIMAPMailboxNames(imap ? text("IMAPServerMailboxNames") : QString(), kIMAPNotify);
    // The selections come after UTSetIMAPMailboxNames, so stored names are already rows. For other
    // modes the menus fall back to "None".
    pIMAPServerInputMailbox_PM->SelectItem(imap ? text("IMAPServerInputMailbox") : kNoneRow);
    pIMAPServerSuccessOutputMailbox_PM->SelectItem(imap ? text("IMAPServerSuccessOutputMailbox") : kNoneRow);
    pIMAPServerFailedOutputMailbox_PM->SelectItem(imap ? text("IMAPServerFailedOutputMailbox") : kNoneRow);
    pIMAPSSLProtocol_CB->setChecked(imap && switchOn(group, QStringLiteral("IMAPSSLProtocol")));

    const bool files = pEmailMode == 4;
    // The stored descriptor is Base64-encrypted, mirroring WriteValues. It is decrypted before the
    // static text resolves it.
    pEmailFile_ST->SetFileDescriptor(files ? gStringHandler->DecryptBase64(text("EmailFolderItemDescriptor")) : QString(),
                                     true);
    pIgnoreDeleted_CB->setChecked(files && switchOn(group, QStringLiteral("EmailIgnoreDeletedEmail")));
    pIgnoreRead_CB->setChecked(files && switchOn(group, QStringLiteral("EmailIgnoreReadEmail")));
    pProcessRead_CB->setChecked(files && switchOn(group, QStringLiteral("EmailProcessedAsRead")));

    const bool client = pEmailMode == 3;
    pEmailClientName_PM->SelectItem(client ? text("EmailClientName") : kNoneRow);
    // Adds the refresh row under the chosen client, so a loaded client menu matches one chosen by
    // hand.
    if (client)
        AdjustEmailClientMenu(pEmailClientName_PM);
    UTSetClientMailboxNames(client ? text("EmailClientMailboxNames") : QString(), kClientNotify);
    pEmailClientInputMailbox_PM->SelectItem(client ? text("EmailClientInputMailbox") : kNoneRow);
    pEmailClientSuccessOutputMailbox_PM->SelectItem(client ? text("EmailClientSuccessOutputMailbox") : kNoneRow);
    pEmailClientFailedOutputMailbox_PM->SelectItem(client ? text("EmailClientFailedOutputMailbox") : kNoneRow);

    // With no mode, the encodings menu shows UTF-8. Otherwise it shows the stored name.
    pEncodings_PM->SetSelectedEncoding(pEmailMode == 0 ? QStringLiteral("UTF-8") : text("EmailEncodingName"));

    // Runs last, so the page shown and the focused control follow the mode only after every
    // control holds its value.
    ChangeModeSettings(pEmailMode);
    update();
}

void EmailPanel::WriteValues(DefnParams &group)
{
    using namespace EmailPanelEvents;
    // Modes 0 and out-of-range write nothing, so Save leaves the group cleared and CurrentValues
    // returns an empty group.
    if (pEmailMode < 1 || pEmailMode > 4)
        return;
    const auto set = [&group](const char *key, const QString &value) { group.SetAttribute(QLatin1String(key), value); };
    // A field still holding the mark stands for the password the store could not give.
    QStringList kept;
    // An untouched field (exactly the eight marks) records its kind in kept and encrypts as empty
    // text. Marks mixed with typing are stripped, so marks plus "ab" stores "ab" and the kept
    // password is replaced.
    const auto typed = [&kept](FieldEditor *field, const QString &kind) {
        if (field->Text() == kKeptPassword)
            kept << kind;
        return gStringHandler->EncryptBase64(QString(field->Text()).remove(kKeptMark));
    };
    set("EmailMode", QString::number(pEmailMode));
    switch (pEmailMode) {
    case 1:
        set("POP3ServerHost", pPOP3ServerHost_EF->Text());
        set("POP3ServerAccount", pPOP3ServerAccount_EF->Text());
        set("POP3ServerPassword", typed(pPOP3ServerPassword_EF, EmailParams::kPOP3));
        set("POP3ServerDelete", switchText(pPOP3ServerDelete_CB));
        set("POP3SSLProtocol", switchText(pPOP3SSLProtocol_CB));
        break;
    case 2:
        set("IMAPServerHost", pIMAPServerHost_EF->Text());
        set("IMAPServerAccount", pIMAPServerAccount_EF->Text());
        set("IMAPServerPassword", typed(pIMAPServerPassword_EF, EmailParams::kIMAP));
        set("IMAPServerMailboxNames", pIMAPMailboxNames);
        set("IMAPServerInputMailbox", pIMAPServerInputMailbox_PM->GetText());
        set("IMAPServerSuccessOutputMailbox", pIMAPServerSuccessOutputMailbox_PM->GetText());
        set("IMAPServerFailedOutputMailbox", pIMAPServerFailedOutputMailbox_PM->GetText());
        set("IMAPSSLProtocol", switchText(pIMAPSSLProtocol_CB));
        break;
    case 3:
        set("EmailClientName", pEmailClientName_PM->GetText());
        set("EmailClientMailboxNames", pClientMailboxNames);
        set("EmailClientInputMailbox", pEmailClientInputMailbox_PM->GetText());
        set("EmailClientSuccessOutputMailbox", pEmailClientSuccessOutputMailbox_PM->GetText());
        set("EmailClientFailedOutputMailbox", pEmailClientFailedOutputMailbox_PM->GetText());
        break;
    case 4:
        set("EmailFolderItemDescriptor", gStringHandler->EncryptBase64(pEmailFile_ST->GetFileDescriptor()));
        set("EmailIgnoreDeletedEmail", switchText(pIgnoreDeleted_CB));
        set("EmailIgnoreReadEmail", switchText(pIgnoreRead_CB));
        set("EmailProcessedAsRead", switchText(pProcessRead_CB));
        break;
    default:
        break;
    }
    set("EmailEncodingName", QString::fromLatin1(pEncodings_PM->GetSelectedEncoding()));
    // Receives the page's own group as well as the target, so a kept password can be carried from
    // one into the other. This matters when the target is a new group from CurrentValues.
    EmailParams::KeepUnreadablePasswords(pDefnParams.get(), group, kept);
}

std::shared_ptr<DefnParams> EmailPanel::Save()
{
    if (!pDefnParams)
        return nullptr;
    // Clears first, so attributes of a mode the user has left are not saved alongside the new
    // ones.
    pDefnParams->Clear();
    WriteValues(*pDefnParams);
    return pDefnParams;
}

std::shared_ptr<DefnParams> EmailPanel::CurrentValues()
{
    // A new group built from the controls, for the browsers and mailbox loading. The page's own
    // group is not touched.
    auto values = std::make_shared<EmailParams>(QStringLiteral("EmailDetails"));
    // Drops any EmailMode the new group starts with, since WriteValues writes nothing in mode 0.
    if (pEmailMode == 0)
        values->Remove(EmailPanelEvents::kModeKey);
    WriteValues(*values);
    return values;
}

// ---- state ----

qint32 EmailPanel::GetMode()
{
    return pEmailMode;
}

bool EmailPanel::Complete()
{
    switch (pEmailMode) {
    case 1:
        return !pPOP3ServerHost_EF->Text().isEmpty() && !pPOP3ServerAccount_EF->Text().isEmpty();
    case 2:
        return !pIMAPServerHost_EF->Text().isEmpty() && !pIMAPServerAccount_EF->Text().isEmpty();
    case 3:
        // A chosen client alone is not enough. The input mailbox must sit past the first two rows,
        // so "None" and whatever follows it do not count.
        return !EmailPanelEvents::isNone(pEmailClientName_PM->GetText()) && pEmailClientInputMailbox_PM->currentIndex() > 1;
    case 4:
        // The file page is complete as soon as any file or folder is held. Whether it exists is
        // checked only in Validate.
        return !pEmailFile_ST->GetFile().isEmpty();
    default:
        return false;
    }
}

void EmailPanel::SetInitialFocus()
{
    switch (pEmailMode) {
    case 1:
        pPOP3ServerHost_EF->setFocus();
        break;
    case 2:
        pIMAPServerHost_EF->setFocus();
        break;
    case 3:
        pEmailClientName_PM->setFocus();
        break;
    case 4:
        pEmailFile_ST->setFocus();
        break;
    default:
        break;
    }
}

void EmailPanel::Idle()
{
    using namespace EmailPanelEvents;
    const bool complete = Complete();
    // Each browser kind's buttons are enabled only once its maker is set.
    const bool servers = static_cast<bool>(browserMakers().server);
    const bool browsers = static_cast<bool>(browserMakers().email);
    const bool testPOP3 = servers && GetMode() == 1 && complete;
    // Refresh needs only host and account. The IMAP test additionally needs an input mailbox other
    // than "None".
    const bool refresh = GetMode() == 2 && complete;
    const bool testIMAP = servers && refresh && !isNone(pIMAPServerInputMailbox_PM->GetText());
    // The client and file tests are not tied to the current mode. Hidden pages' buttons may change
    // state too.
    const bool testClient = browsers && !isNone(pEmailClientInputMailbox_PM->GetText());
    const bool testFile = browsers && !pEmailFile_ST->GetFile().isEmpty();
    // SetEnabledIfChanged is called on every idle pass, so it touches a button only when its state
    // differs.
    WindowControls::SetEnabledIfChanged(pTestPOP3Server_PB, testPOP3);
    WindowControls::SetEnabledIfChanged(pRefreshIMAPMailboxes_PB, refresh);
    WindowControls::SetEnabledIfChanged(pTestIMAPServer_PB, testIMAP);
    WindowControls::SetEnabledIfChanged(pTestEmailClient_PB, testClient);
    WindowControls::SetEnabledIfChanged(pTestEmailFile_PB, testFile);
}

void EmailPanel::ChangeModeSettings(qint32 mode)
{
    // Closes the browsers first, since they were opened with the values of the mode being left.
    UTCloseBrowserWindows();
    // Page, and the control that takes the focus, per mode 1 to 4.
    static const int pages[] = {0, 1, 3, 2};
    if (mode == 0) {
        pEmailDetails_PP->setCurrentIndex(0);
        pEmailDetails_PP->setEnabled(false);
        // The encodings caption and menu are enabled and disabled together with the page panel.
        Caption_ST(12)->setEnabled(false);
        pEncodings_PM->setEnabled(false);
    } else if (mode >= 1 && mode <= 4) {
        pEmailDetails_PP->setCurrentIndex(pages[mode - 1]);
        pEmailDetails_PP->setEnabled(true);
        Caption_ST(12)->setEnabled(true);
        pEncodings_PM->setEnabled(true);
        QWidget *const focus[] = {pPOP3ServerHost_EF, pIMAPServerHost_EF, pEmailClientName_PM, pSelectEmailFolder_PB};
        focus[mode - 1]->setFocus();
    }
    // Stored last, including for out-of-range modes, so GetMode reports what was asked even when
    // no page changed.
    pEmailMode = mode;
}

// ---- mailbox lists ----

void EmailPanel::MailboxMenus_Open()
{
    QWidget *holder = window();
    // Nothing is done without a hub, or when the menus are already registered under the window now
    // holding the page. If the page has moved to another window, it re-registers.
    if (!gNotifyListener || (pMenusOpen && pHubWindow == holder))
        return;
    // Drops the registration under the previous window before registering under the new one.
    MailboxMenus_Close();
    for (MailboxNamePopupMenu *menu :
         {pIMAPServerInputMailbox_PM, pIMAPServerSuccessOutputMailbox_PM, pIMAPServerFailedOutputMailbox_PM,
          pEmailClientInputMailbox_PM, pEmailClientSuccessOutputMailbox_PM, pEmailClientFailedOutputMailbox_PM})
        gNotifyListener->AddListener(holder, menu);
    pHubWindow = holder;
    pMenusOpen = true;
    // The controls close with the window that holds them.
    if (auto *editor = qobject_cast<BaseWindow *>(holder))
        connect(editor, &BaseWindow::windowClosed, this, &EmailPanel::Event_Close, Qt::UniqueConnection);
}

void EmailPanel::MailboxMenus_Close()
{
    if (!pMenusOpen)
        return;
    // Cleared before the hub checks, so a later Open registers again even if this call could not
    // deregister.
    pMenusOpen = false;
    if (!gNotifyListener || !pHubWindow)
        return;
    for (MailboxNamePopupMenu *menu :
         {pIMAPServerInputMailbox_PM, pIMAPServerSuccessOutputMailbox_PM, pIMAPServerFailedOutputMailbox_PM,
          pEmailClientInputMailbox_PM, pEmailClientSuccessOutputMailbox_PM, pEmailClientFailedOutputMailbox_PM})
        gNotifyListener->RemoveListener(pHubWindow, menu);
}

void EmailPanel::UTSetClientMailboxNames(const QString &names, const QString &notifyName)
{
    pClientMailboxNames = names;
    // Ensures the menus listen before the list is published, since Notify goes to the holding
    // window's listeners.
    MailboxMenus_Open();
    if (gNotifyListener)
        gNotifyListener->Notify(window(), notifyName, names);
}

void EmailPanel::UTSetIMAPMailboxNames(const QString &names, const QString &notifyName)
{
    pIMAPMailboxNames = names;
    MailboxMenus_Open();
    if (gNotifyListener)
        gNotifyListener->Notify(window(), notifyName, names);
}

void EmailPanel::AdjustEmailClientMenu(ExtdPopupMenu *menu)
{
    using namespace EmailPanelEvents;
    const QString chosen = menu->GetText();
    // The refresh row, when present, is always last, and a separator sits just before it.
    const bool hasRefresh = menu->count() > 0 && menu->RowText(menu->count() - 1).compare(kRefreshRow, Qt::CaseInsensitive) == 0;
    if (isNone(chosen)) {
        if (hasRefresh) {
            // The separator and refresh row are removed once "None" is chosen. For example, with
            // rows None, A, B, separator, Refresh (count 5), rows 4 and then 3 go.
            menu->removeItem(menu->count() - 1);
            menu->removeItem(menu->count() - 1);
        }
    } else if (chosen.compare(kRefreshRow, Qt::CaseInsensitive) != 0 && !hasRefresh) {
        menu->AddSeparator();
        menu->AddRow(kRefreshRow);
    }
}

void EmailPanel::AdjustEmailEncodingsMenu(const QString &)
{
    // Every client hands its messages over as UTF-8.
    pEncodings_PM->SetSelectedEncoding(QStringLiteral("UTF-8"));
}

// ---- handlers ----

void EmailPanel::MarkChanged()
{
    if (gAllowChange)
        TriggerChange();
}

void EmailPanel::EmailMode_RB_Action(int index)
{
    // Unchecks the other buttons itself, so only the clicked one stays checked. Button index 0
    // maps to mode 1.
    for (int other = 0; other < pEmailMode_RB.size(); ++other)
        pEmailMode_RB[other]->setChecked(other == index);
    ChangeModeSettings(index + 1);
    MarkChanged();
}

void EmailPanel::UTSelectClientRow(int row)
{
    // While the flag is set, EmailClientName_PM_Change ignores the row change this call makes.
    pClientChoiceRunning = true;
    pEmailClientName_PM->setCurrentIndex(row);
    pClientChoiceRunning = false;
    // Re-adjusts for the restored row, which may add or remove the refresh row.
    AdjustEmailClientMenu(pEmailClientName_PM);
}

bool EmailPanel::UTClientUsable(const QString &client, bool showNow)
{
    using namespace EmailPanelEvents;
    QString problem;
    // Unknown names are reported before availability is checked. The client list is searched
    // without regard to case.
    if (!EmailParams::ClientNames().contains(client, Qt::CaseInsensitive))
        problem = kUnknownClient;
    else if (!AppleScriptBridge::IsAvailable())
        problem = kClientNotAvailable;
    if (problem.isEmpty())
        return true;
    if (gError) {
        // showNow is for a user's choice, shown over the page. Otherwise the problem is appended
        // to findings collected during validation.
        if (showNow)
            gError->Display(problem, 2, Errors::Arguments({client}), window());
        else
            gError->Append(problem, 2, Errors::Arguments({client}));
    }
    // Returns false even when there is no gError to report through.
    return false;
}

void EmailPanel::EmailClientName_PM_Change()
{
    using namespace EmailPanelEvents;
    // The handler's own return to an earlier row is no new choice.
    if (!gAllowChange || pClientChoiceRunning)
        return;
    const QString chosen = pEmailClientName_PM->GetText();
    // "None" publishes the none row as the list, so the client mailbox menus reset. The refresh
    // row is also removed.
    if (isNone(chosen)) {
        UTSetClientMailboxNames(kNoneRow, kClientNotify);
        TriggerChange();
        AdjustEmailClientMenu(pEmailClientName_PM);
        AdjustEmailEncodingsMenu(kNoneRow);
        return;
    }
    // Held in an optional so it can be reset before any dialog. Errors and the Eudora question
    // then appear with the normal cursor.
    std::optional<WindowControls::WaitCursor> cursor(std::in_place);
    if (chosen.compare(kRefreshRow, Qt::CaseInsensitive) == 0) {
        // The refresh row returns to the client chosen before, and that client's list is then
        // loaded again below.
        UTSelectClientRow(pOrigMenuIndex);
    } else {
        AdjustEmailClientMenu(pEmailClientName_PM);
        AdjustEmailEncodingsMenu(chosen);
    }
    // Read again after a refresh, which has changed the row back to a real client.
    const QString client = pEmailClientName_PM->GetText();
    if (isNone(client) || !UTClientUsable(client, true))
        return;
    QString list;
    try {
        // Asks a controller built from the current controls, not from the saved group.
        list = EmailPanelEvents::mailboxesOf(*CurrentValues());
    } catch (const EmailControllerException &exception) {
        cursor.reset();
        if (gError)
            gError->Display(exception, window());
        return;
    }
    // An empty list counts as a failed load, and the menu returns to the earlier client.
    if (list.isEmpty()) {
        UTSelectClientRow(pOrigMenuIndex);
        return;
    }
    // The loaded list is written straight into the page's group as well, not only into
    // pClientMailboxNames.
    if (pDefnParams)
        pDefnParams->SetAttribute(QStringLiteral("EmailClientMailboxNames"), list);
    UTSetClientMailboxNames(list, kClientNotify);
    TriggerChange();
    cursor.reset();
    if (client.compare(kEudora, Qt::CaseInsensitive) == 0)
        CheckEudoraPreferences();
}

void EmailPanel::CheckEudoraPreferences()
{
    using namespace EmailPanelEvents;
    const auto preference = [](const char *key) {
        return gPreferences ? gPreferences->GetPreference(QLatin1String(key)) : QString();
    };
    QString question;
    // gEudoraFolder takes precedence over the folder preference. The attachments folder is asked
    // about only once a working folder is known.
    if (gEudoraFolder.isEmpty()) {
        if (preference("EudoraClassicFolder").isEmpty())
            question = kEudoraFolderQuestion;
    } else if (preference("EudoraClassicAttachmentsFolder").isEmpty()) {
        question = kEudoraAttachmentsQuestion;
    }
    if (question.isEmpty())
        return;
    // An answer of 1 opens the preferences window at its Eudora tab.
    if (QueryUser(question, QString(), window()) == 1 && gPreferences)
        gPreferences->Edit(kEudoraPreferencesPanel);
}

void EmailPanel::TestPOP3Server_PB_Action()
{
    using namespace EmailPanelEvents;
    // Fields holding only spaces count as empty here, though Complete, and so the button's enabled
    // state, accepts them.
    if (pPOP3ServerHost_EF->Text().trimmed().isEmpty() || pPOP3ServerAccount_EF->Text().trimmed().isEmpty()) {
        if (gError)
            gError->Display(kPOP3TestError, 2, QString(), window());
        return;
    }
    UTOpenServerBrowser(QStringLiteral("POP3 Email Server"));
}

void EmailPanel::TestIMAPServer_PB_Action()
{
    using namespace EmailPanelEvents;
    const QString mailbox = pIMAPServerInputMailbox_PM->GetText().trimmed();
    // The IMAP test also needs an input mailbox, and an empty name or "None" counts as missing.
    if (pIMAPServerHost_EF->Text().trimmed().isEmpty() || pIMAPServerAccount_EF->Text().trimmed().isEmpty()
        || isUnset(mailbox)) {
        if (gError)
            gError->Display(kIMAPTestError, 2, QString(), window());
        return;
    }
    UTOpenServerBrowser(QStringLiteral("IMAP Email Server"));
}

void EmailPanel::RefreshIMAPMailboxes_PB_Action()
{
    UTRefreshIMAPMailboxMenu();
}

void EmailPanel::TestEmailClient_PB_Action()
{
    UTOpenClientFileBrowser();
}

void EmailPanel::SelectEmailFile_PB_Action()
{
    UTTakeChosenItem(UTSelectEmailFile(pEmailFile_ST->GetFile()));
}

void EmailPanel::SelectEmailFolder_PB_Action()
{
    UTTakeChosenItem(UTSelectEmailFolder(pEmailFile_ST->GetFile()));
}

void EmailPanel::UTTakeChosenItem(const QString &chosen)
{
    // A cancelled dialog changes nothing; a choice replaces the file or folder held before.
    if (chosen.isEmpty())
        return;
    // Replaces the held file or folder. TriggerChange runs only after a real choice.
    pEmailFile_ST->SetFile(chosen, true);
    TriggerChange();
}

void EmailPanel::Event_Close()
{
    // Browsers close first, then the menus leave the hub. A second run finds pMenusOpen false and
    // deregisters nothing.
    UTCloseBrowserWindows();
    MailboxMenus_Close();
}

// ---- the IMAP refresh and the busy state ----

void EmailPanel::UTEnabled(bool enabled)
{
    // The holding editor cannot close while the page is disabled.
    if (auto *editor = qobject_cast<BaseWindow *>(window()))
        editor->SetAllowClose(enabled);
    // Both server pages' fields are locked, so the values being used for the load cannot change
    // meanwhile.
    for (FieldEditor *field : {pIMAPServerHost_EF, pIMAPServerAccount_EF, pIMAPServerPassword_EF, pPOP3ServerHost_EF,
                               pPOP3ServerAccount_EF, pPOP3ServerPassword_EF})
        field->setEnabled(enabled);
    // The message goes only with the lock. Unlocking sends an empty one.
    emit EnableWizard(enabled, enabled ? QString() : EmailPanelEvents::kLoadingMailboxes);
    pIMAPServerHost_EF->setFocus();
    pIMAPServerInputMailbox_PM->setFocus();
}

void EmailPanel::UTRefreshIMAPMailboxMenu()
{
    using namespace EmailPanelEvents;
    if (pIMAPServerHost_EF->Text().trimmed().isEmpty() || pIMAPServerAccount_EF->Text().trimmed().isEmpty()) {
        if (gError)
            gError->Display(kIMAPTestError, 2, QString(), window());
        return;
    }
    // Locks the page before the load. The Reenable guard below undoes this on every return and on
    // any exception that passes through.
    UTEnabled(false);
    // The page and the editor come back on every way out, a cancel included.
    struct Reenable {
        EmailPanel *page;
        ~Reenable() { page->UTEnabled(true); }
    } reenable{this};
    std::optional<WindowControls::WaitCursor> cursor(std::in_place);
    QString list;
    try {
        // Uses the current controls, so an unsaved host or account is tried.
        list = mailboxesOf(*CurrentValues());
    } catch (const EmailControllerException &exception) {
        cursor.reset();
        gError->Display(exception, window());
        return;
    } catch (const NoInternetException &exception) {
        cursor.reset();
        gError->Display(exception, window());
        return;
    } catch (const EmailServerDisconnectionException &exception) {
        cursor.reset();
        gError->Display(exception, window());
        return;
    }
    // An empty list leaves the menus and stored list as they were, and nothing is marked changed.
    if (list.isEmpty())
        return;
    // Publishing the list refreshes all three IMAP mailbox menus, and pIMAPMailboxNames is saved
    // by WriteValues.
    UTSetIMAPMailboxNames(list, kIMAPNotify);
    TriggerChange();
}

// ---- validation ----

void EmailPanel::Validate()
{
    using namespace EmailPanelEvents;
    if (!pDefnParams || !gError)
        return;
    const DefnParams &group = *pDefnParams;
    // Goes by the mode stored in the group, not by pEmailMode, since validation checks the
    // definition as loaded.
    switch (group.GetAttribute(kModeKey).ToNumber()) {
    case 2:
        // Without a host or account there is nothing to ask, so no finding is made.
        if (group.GetAttribute(QStringLiteral("IMAPServerHost")).ToString().trimmed().isEmpty()
            || group.GetAttribute(QStringLiteral("IMAPServerAccount")).ToString().trimmed().isEmpty())
            return;
        UTValidateMailboxes(true);
        return;
    case 3: {
        const QString client = group.GetAttribute(kClientKey).ToString();
        // An unknown or unusable client is appended as a finding, and its mailboxes are not
        // checked.
        if (isUnset(client) || !UTClientUsable(client, false))
            return;
        UTValidateMailboxes(false);
        return;
    }
    case 4: {
        if (group.GetAttribute(kDescriptorKey).ToString().isEmpty())
            return;
        // A file group whose descriptor gives no location yields no finding. Only a resolved
        // location whose item is missing is reported.
        const EmailParams::MailFileChoice file = EmailParams::MailFile(pDefnParams.get());
        if (file.location.isEmpty())
            return;
        if (file.item.isEmpty() || !QFileInfo::exists(file.item))
            gError->Append(kFileError, 2, QString());
        return;
    }
    default:
        return;
    }
}

void EmailPanel::UTValidateMailboxes(bool imap)
{
    using namespace EmailPanelEvents;
    // The same routine serves both sources. Only the keys and messages come from the chosen set of
    // checks.
    const EmailParams::MailboxChecks &checks = imap ? EmailParams::IMAPMailboxChecks() : EmailParams::ClientMailboxChecks();
    // The page's own group is edited, so findings and replacements go straight into what Save
    // writes.
    DefnParams &group = *pDefnParams;
    QString list;
    try {
        list = mailboxesOf(group);
    } catch (const EmailControllerException &exception) {
        gError->Append(exception);
        return;
    } catch (const NoInternetException &exception) {
        gError->Append(exception);
        return;
    } catch (const EmailServerDisconnectionException &exception) {
        // A lost link is one more finding: the editor still opens.
        gError->Append(exception);
        return;
    }
    // Lists differing only in case count as equal. Otherwise the stored list is overwritten,
    // published to the menus, marked changed and reported with severity 1.
    if (list.compare(group.GetAttribute(checks.listKey).ToString(), Qt::CaseInsensitive) != 0) {
        group.SetAttribute(checks.listKey, list);
        if (imap)
            UTSetIMAPMailboxNames(list, kIMAPNotify);
        else
            UTSetClientMailboxNames(list, kClientNotify);
        TriggerChange();
        gError->Append(imap ? kIMAPListWarning : kClientListWarning, 1, QString());
    }
    // With no input mailbox stored, none of the three mailboxes is checked.
    if (isUnset(group.GetAttribute(checks.inputKey).ToString()))
        return;
    const std::pair<const QString *, const QString *> mailboxes[] = {{&checks.inputKey, &checks.inputMissing},
                                                                     {&checks.successKey, &checks.successMissing},
                                                                     {&checks.failedKey, &checks.failedMissing}};
    for (const auto &[key, message] : mailboxes) {
        const QString name = group.GetAttribute(*key).ToString();
        // Unset mailboxes and those in the new list are left alone. For example, a success mailbox
        // "Done" absent from the list is reported with its name and set to "None".
        if (isUnset(name) || EmailParams::MailboxListed(list, name))
            continue;
        gError->Append(*message, 2, Errors::Arguments({name}));
        group.SetAttribute(*key, kNoneRow);
        TriggerChange();
    }
}

// ---- browsers and file dialogs ----

void EmailPanel::UTOpenServerBrowser(const QString &title)
{
    using namespace EmailPanelEvents;
    if (!browserMakers().server)
        return;
    std::optional<WindowControls::WaitCursor> cursor(std::in_place);
    // An existing browser is reused and only brought forward. Without a window handler, a new one
    // is made on every call.
    if (!gWindowHandler || !gWindowHandler->WindowExists(pServerBrowserWindow))
        pServerBrowserWindow = browserMakers().server(this, CurrentValues(), title);
    if (pServerBrowserWindow) {
        pServerBrowserWindow->show();
        pServerBrowserWindow->raise();
        pServerBrowserWindow->activateWindow();
    }
}

void EmailPanel::UTOpenClientFileBrowser()
{
    using namespace EmailPanelEvents;
    if (!browserMakers().email)
        return;
    std::optional<WindowControls::WaitCursor> cursor(std::in_place);
    if (!gWindowHandler || !gWindowHandler->WindowExists(pEmailBrowserWindow))
        pEmailBrowserWindow = browserMakers().email(this, CurrentValues());
    if (pEmailBrowserWindow) {
        pEmailBrowserWindow->show();
        pEmailBrowserWindow->raise();
        pEmailBrowserWindow->activateWindow();
    }
}

void EmailPanel::UTCloseBrowserWindows()
{
    // Either pointer may be null, and WindowExists decides whether close is called.
    for (BaseWindow *browser : {pServerBrowserWindow.data(), pEmailBrowserWindow.data()})
        if (gWindowHandler && gWindowHandler->WindowExists(browser))
            browser->close();
}

QString EmailPanel::UTSelectEmailFile(const QString &current)
{
    // A file's dialog starts in the file's folder; with a folder held it starts where it will.
    const QFileInfo item(current);
    // For a held file /a/b/mail.mbx the dialog starts in /a/b. With a folder held, or nothing, no
    // start path is given.
    return EmailPanelEvents::chooseItem(window(), FileDialogRequest::Kind::OpenFile, QStringLiteral("Email File Selection"),
                                        QStringLiteral("Locate the email file to be scanned ..."),
                                        QStringLiteral("Select File"),
                                        !current.isEmpty() && !item.isDir() ? item.absolutePath() : QString());
}

QString EmailPanel::UTSelectEmailFolder(const QString &current)
{
    const QFileInfo item(current);
    // absolutePath of a folder is its parent. A held folder /a/b starts the dialog in /a, and a
    // held file gives no start path.
    return EmailPanelEvents::chooseItem(window(), FileDialogRequest::Kind::ChooseFolder,
                                        QStringLiteral("Email Folder Selection"),
                                        QStringLiteral("Locate the email folder to be scanned ..."),
                                        QStringLiteral("Select Folder"),
                                        !current.isEmpty() && item.isDir() ? item.absolutePath() : QString());
}
