/*
 * Exercises the email source page end to end: its layout, loading and saving each of its four
 * modes, enabling and completeness, the server test buttons and the browser windows they open,
 * choosing a mail file, password fields, refreshing mailboxes from a live test IMAP server, and
 * reading mail client lists through a replaced script bridge. The fixture swaps the program's
 * notifier, window handler, error collector, string handler and preferences for its own. It keeps
 * secrets in a map and routes every dialog through DialogSeam answerers, and TearDown restores all
 * of them. Load sets a group with gAllowChange down and clears the Changed spy, so each test
 * counts only the changes made after it.
 */
#include "LoopbackProxy.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/AppleScriptBridge.h"
#include "platform/DialogSeam.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "sources/clients/ClientSources.h"
#include "sources/server/DovecotPeer.h"
#include "sources/server/EmailServerController.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/EncodingsPopupMenu.h"
#include "ui/base/FileStaticText.h"
#include "ui/base/MailboxNamePopupMenu.h"
#include "ui/base/RoundRectangle.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/pages/EmailPanel.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Base64 of the UTF-8 bytes, the form in which the page holds passwords and mail file descriptors.
// For example, a mode 4 descriptor is B64 of the name, a tab and the path.
QString B64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// The keys and values of a group in their order, one "key=value" each.
QStringList Dump(const DefnParams &group)
{
    // Keeps the group's own key order. Tests that care only about which keys are present sort the
    // result before comparing.
    QStringList entries;
    for (int i = 0; i < group.Count(); ++i)
        entries << group.Key(i) + "=" + group.GetAttribute(group.Key(i)).ToString();
    return entries;
}

// A browser as the mail browsers will be: a window that keeps the values it was opened with.
class FakeBrowser : public BaseWindow {
public:
    FakeBrowser(std::shared_ptr<DefnParams> values, QString title) : Values(std::move(values)), Title(std::move(title))
    {
        // Deleted on close, so QPointers to a closed browser become null. The browser test waits
        // on exactly that.
        setAttribute(Qt::WA_DeleteOnClose);
    }
    std::shared_ptr<DefnParams> Values;
    QString Title;
};

// The program's singletons the page uses, a plain window holding the page, a secret store that
// is a map, and a dialog seam that records the error messages and questions shown and answers
// file choosers from a queue.
class EmailPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tuple's order must match the std::tie in TearDown, which assigns the saved values
        // back in the same order.
        pSaved = {gNotifyListener, gWindowHandler, gError, gStringHandler, gPreferences, gAllowChange};
        gNotifyListener = &pHub;
        gWindowHandler = &pWindows;
        gError = &pErrors;
        gStringHandler = &pStrings;
        gPreferences = &pPreferences;
        gAllowChange = true;
        // Cleared in both SetUp and TearDown, so the folder-question cases start from exactly the
        // value they set.
        gEudoraFolder.clear();
        EmailParams::SetSecretAccess(secretAccess);
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            // Any collected message means the dialog being run is the error report. Its messages
            // are appended to shown and 0 is returned without showing it.
            if (auto list = pErrors.GetErrorList(); list && !list->GetMessages().isEmpty()) {
                shown += list->GetMessages();
                return 0;
            }
            // A question: note its labels and press the caption asked for.
            QStringList texts;
            for (QLabel *label : dialog->findChildren<QLabel *>())
                if (!label->text().isEmpty())
                    texts << label->text();
            questions << texts.join(" | ");
            // The dialog is shown first, because the buttons of a hidden dialog are not visible
            // and the click below looks only at visible buttons.
            dialog->show();
            for (QPushButton *button : dialog->findChildren<QPushButton *>())
                if (button->text() == answer && button->isVisible())
                    QTest::mouseClick(button, Qt::LeftButton);
            // The dialog's result is whatever the clicked button set. If no caption matched
            // answer, it stays as it was.
            return dialog->result();
        });
        DialogSeam::SetFileAnswerer([this](const FileDialogRequest &request) {
            requests.push_back(request);
            // Every request is recorded for later checks. Answers are taken first in, first out,
            // and an empty queue returns an empty path, which the page treats as a cancel.
            return chooserAnswers.isEmpty() ? QString() : chooserAnswers.takeFirst();
        });
        holder = new BaseWindow;
        // The holder is larger than the page, so the layout test can expect the page's own 428 by
        // 389 size.
        holder->resize(460, 420);
        page = new EmailPanel(holder);
        page->move(10, 10);
        // Created after the page, and recreated for each test, so it counts only this page's
        // Changed signals.
        changed = std::make_unique<QSignalSpy>(page.data(), &DefnPanel::Changed);
    }
    void TearDown() override
    {
        delete holder.data();
        // Each hook installed by this file or its tests is reset to empty, so that no later test
        // sees browser makers, secret access, answerers, preference windows or a script handler
        // left behind.
        EmailPanel::SetBrowserMakers({}, {});
        EmailParams::SetSecretAccess({});
        DialogSeam::ClearAnswerers();
        Preferences::SetEditWindowFactory({});
        AppleScriptBridge::SetHandler({});
        // Each client name and the three other source kinds are registered with an empty
        // controller, undoing what the derived fixtures register.
        for (const QString &kind : EmailParams::ClientNames() + QStringList{EmailParams::kFile, EmailParams::kPOP3, EmailParams::kIMAP})
            EmailParams::RegisterController(kind, {});
        pErrors.Clear();
        gEudoraFolder.clear();
        std::tie(gNotifyListener, gWindowHandler, gError, gStringHandler, gPreferences, gAllowChange) = pSaved;
    }

    // Loads a group as the editor does: with the change gate down.
    void Load(const QList<std::pair<QString, QString>> &entries)
    {
        // A new group each time, so group is always exactly what the page was given and will save
        // into.
        group = std::make_shared<EmailParams>("EmailDetails");
        for (const auto &[key, value] : entries)
            group->SetAttribute(key, value);
        gAllowChange = false;
        page->Initialise(group);
        gAllowChange = true;
        // Clearing after loading makes every count a test checks start from zero.
        changed->clear();
    }
    void Type(FieldEditor *field, const QString &text)
    {
        field->setFocus();
        // Selecting all and pressing backspace empties the field through the keyboard, so the
        // typed text replaces rather than extends it and every step sends real edit signals.
        field->SelectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    void Tick(QCheckBox *box)
    {
        box->setFocus();
        // Space toggles the focused box, as a user tabbing through the page would.
        QTest::keyClick(box, Qt::Key_Space);
    }
    // The user opens the menu with the mouse and chooses the row in it.
    void Pick(QComboBox *menu, const QString &text)
    {
        const int row = menu->findText(text);
        ASSERT_GE(row, 0) << text.toStdString();
        ShowActive();
        // The click opens the pop-up as a user would. hidePopup closes it again before
        // setCurrentIndex makes the choice that the page reacts to.
        QTest::mouseClick(menu, Qt::LeftButton);
        menu->hidePopup();
        menu->setCurrentIndex(row);
    }
    // The tests that look at the focus see for themselves whether the window became active.
    void ShowActive()
    {
        holder->show();
        QApplication::setActiveWindow(holder);
        // The result is deliberately ignored. Tests that depend on focus check it themselves.
        static_cast<void>(QTest::qWaitForWindowActive(holder, TestSupport::kFarTimeoutMs));
    }
    void ClickMode(int index)
    {
        ShowActive();
        // Clicks near the button's left edge rather than at its centre.
        QTest::mouseClick(page->EmailMode_RB(index), Qt::LeftButton, {}, QPoint(6, 10));
    }
    QStringList Rows(const QComboBox *menu) const
    {
        QStringList rows;
        for (int i = 0; i < menu->count(); ++i)
            rows << menu->itemText(i);
        return rows;
    }
    QStringList Collected() const
    {
        // Returns the messages collected but not yet reported, or an empty list when no list
        // exists.
        const auto list = pErrors.GetErrorList();
        return list ? list->GetMessages() : QStringList();
    }
    void SetBrowsers()
    {
        // Installs both browser makers; each adds to browsersMade. The first is given a title and
        // checks that it is asked for by this page. The second gets no title and names its window
        // "Browser".
        EmailPanel::SetBrowserMakers(
            [this](DefnPanel *from, std::shared_ptr<DefnParams> values, const QString &title) {
                EXPECT_EQ(from, page.data());
                ++browsersMade;
                return new FakeBrowser(values, title);
            },
            [this](DefnPanel *, std::shared_ptr<DefnParams> values) {
                ++browsersMade;
                return new FakeBrowser(values, "Browser");
            });
    }

    UpdateNotifier pHub;
    WindowHandler pWindows;
    Errors pErrors;
    StringHandler pStrings;
    Preferences pPreferences;
    QHash<QString, QString> secrets;
    // The secret store the pages reach: the map above.
    const EmailParams::SecretAccess secretAccess{
        [this](const QString &key, const QString &secret) {
            secrets.insert(key, secret);
            return true;
        },
        [this](const QString &key, QString &secret) {
            secret = secrets.value(key);
            return secrets.contains(key);
        },
    };
    // QPointer, because the holder is deleted both in TearDown and by tests that close it.
    QPointer<BaseWindow> holder;
    QPointer<EmailPanel> page;
    std::unique_ptr<QSignalSpy> changed;
    std::shared_ptr<EmailParams> group;
    QStringList shown;
    QStringList questions;
    // Caption the question answerer presses. It defaults to "No" and is changed per case in the
    // folder-question test.
    QString answer = "No";
    std::vector<FileDialogRequest> requests;
    QStringList chooserAnswers;
    int browsersMade = 0;

private:
    std::tuple<UpdateNotifier *, WindowHandler *, Errors *, StringHandler *, Preferences *, bool> pSaved;
};

// ---- layout ----

TEST_F(EmailPanelTest, ControlsAreLaidOutInsideTheirPagesWithoutOverlapAndTextsFit)
{
    // Fixed sizes for the page, its round frame and the stacked set of four mode pages.
    EXPECT_EQ(page->size(), QSize(428, 389));
    EXPECT_EQ(page->EmailDetails_RT()->size(), QSize(402, 239));
    EXPECT_EQ(page->EmailDetails_PP()->size(), QSize(395, 226));
    EXPECT_EQ(page->EmailDetails_PP()->count(), 4);
    QList<int> indexes;
    // Caption indexes 0 to 27 give 28 candidates. Exactly 26 exist, because 2 and 5 are absent.
    for (int i = 0; i <= 27; ++i)
        if (page->Caption_ST(i))
            indexes << i;
    EXPECT_EQ(indexes.size(), 26);
    EXPECT_FALSE(indexes.contains(2) || indexes.contains(5));

    // Each page and the panel itself: every control inside its parent, none on another, every
    // text whole.
    QList<QWidget *> parents{page};
    for (int p = 0; p < 4; ++p)
        parents << page->EmailDetails_PP()->widget(p);
    for (QWidget *parent : parents) {
        QList<QWidget *> controls;
        for (QObject *child : parent->children())
            if (auto *w = qobject_cast<QWidget *>(child); w && !w->isWindow() && w->objectName() != "qt_spinbox_lineedit")
                controls << w;
        for (QWidget *control : controls) {
            SCOPED_TRACE(control->objectName().toStdString() + " " + std::to_string(BaseWindow::ControlIndex(control)));
            EXPECT_TRUE(parent->rect().contains(control->geometry())) << control->geometry().x() << "," << control->geometry().y();
            if (auto *label = qobject_cast<QLabel *>(control); label && !label->text().isEmpty()) {
                if (label->wordWrap()) {
                    EXPECT_LE(label->heightForWidth(label->width()), label->height());
                } else {
                    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
                }
            }
            if (auto *button = qobject_cast<QAbstractButton *>(control); button && !button->text().isEmpty()) {
                // Allows 8 pixels beyond the text's advance for the button's own margins.
                EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 8, button->width());
            }
            for (QWidget *other : controls) {
                // The round frame is not tested as the other control, because the framed controls
                // lie on top of it.
                if (other != control && other != page->EmailDetails_RT()) {
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << other->objectName().toStdString() << " " << BaseWindow::ControlIndex(other);
                }
            }
        }
    }
}

TEST_F(EmailPanelTest, ANewPageShowsNoSourceWithEveryMenuOnNone)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(page->EmailMode_RB(i)->isChecked());
    EXPECT_EQ(page->EmailMode_RB(2)->text(), "Email Client");
    EXPECT_EQ(page->EmailDetails_PP()->currentIndex(), 0);
    EXPECT_EQ(page->GetMode(), 0);
    // With no mode chosen, every server and file button is off. The client test button is the one
    // exception.
    for (QPushButton *button : {page->TestPOP3Server_PB(), page->TestIMAPServer_PB(), page->RefreshIMAPMailboxes_PB(),
                                page->TestEmailFile_PB()})
        EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
    EXPECT_TRUE(page->TestEmailClient_PB()->isEnabled());
    // Row "-" is the separator between "None" and the client names.
    EXPECT_EQ(Rows(page->EmailClientName_PM()),
              QStringList({"None", "-", "OSX Mail", "Outlook", "PowerMail", "Eudora (Classic)", "Entourage"}));
    for (MailboxNamePopupMenu *menu : page->findChildren<MailboxNamePopupMenu *>())
        EXPECT_EQ(Rows(menu), QStringList{"None"});
    EXPECT_GT(page->Encodings_PM()->count(), 10);
    EXPECT_EQ(page->Encodings_PM()->GetText(), "UTF-8");
    // Both password fields mask their text. The host field, checked as a contrast, does not.
    EXPECT_TRUE(page->POP3ServerPassword_EF()->Password());
    EXPECT_TRUE(page->IMAPServerPassword_EF()->Password());
    EXPECT_FALSE(page->POP3ServerHost_EF()->Password());
}

// ---- loading and saving ----

// Each mode's group as the page writes it: loaded and saved, the definition file's text is the
// same byte for byte; the passwords stay in the secret store and out of the file.
TEST_F(EmailPanelTest, EachModeLoadsAndSavesTheDefinitionFileByteForByte)
{
    QTemporaryDir folder;
    QFile mailFile(folder.filePath("inbox.mbox"));
    ASSERT_TRUE(mailFile.open(QIODevice::WriteOnly));
    mailFile.close();
    // The C locale and a fixed clock keep the written header's date and time text the same on
    // every run.
    QLocale::setDefault(QLocale::c());
    XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
    // Keys are built from kind, host and account. With an empty stored password and the
    // secret-store flag true, the page takes the password from this map.
    secrets.insert(EmailParams::SecretKey("POP3", "pop.example.com", "orders"), QString::fromUtf8("Grüße&1"));
    secrets.insert(EmailParams::SecretKey("IMAP", "imap.example.com", "desk"), "s3cret");
    // A mode 4 descriptor: Base64 of the file's name, a tab and its full path.
    const QString descriptor = B64("inbox.mbox\t" + mailFile.fileName());
    const struct {
        const char *mode;
        QList<std::pair<QString, QString>> keys;
    } cases[] = {
        {"1",
         {{"POP3ServerHost", "pop.example.com"}, {"POP3ServerAccount", "orders"}, {"POP3ServerPassword", ""},
          {"POP3ServerPasswordInSecretStore", "true"}, {"POP3ServerDelete", "true"}, {"POP3SSLProtocol", "false"},
          {"EmailEncodingName", "ISO-8859-1"}}},
        {"2",
         {{"IMAPServerHost", "imap.example.com"}, {"IMAPServerAccount", "desk"}, {"IMAPServerPassword", ""},
          {"IMAPServerPasswordInSecretStore", "true"}, {"IMAPServerMailboxNames", "INBOX,Sent & Done,Failed"}, {"IMAPServerInputMailbox", "INBOX"},
          {"IMAPServerSuccessOutputMailbox", "Sent & Done"}, {"IMAPServerFailedOutputMailbox", "None"},
          {"IMAPSSLProtocol", "true"}, {"EmailEncodingName", "UTF-8"}}},
        {"3",
         {{"EmailClientName", "Outlook"}, {"EmailClientMailboxNames", "Inbox,Done,Failed"},
          {"EmailClientInputMailbox", "Inbox"}, {"EmailClientSuccessOutputMailbox", "Done"},
          {"EmailClientFailedOutputMailbox", "Failed"}, {"EmailEncodingName", "windows-1252"}}},
        {"4",
         {{"EmailFolderItemDescriptor", descriptor}, {"EmailIgnoreDeletedEmail", "true"},
          {"EmailIgnoreReadEmail", "false"}, {"EmailProcessedAsRead", "true"}, {"EmailEncodingName", "UTF-8"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        // Each case becomes the group's XML body in the case's key order, every value wrapped in
        // CDATA.
        QByteArray body = "<EmailDetails><EmailMode><![CDATA[" + QByteArray(c.mode) + "]]></EmailMode>";
        for (const auto &[key, value] : c.keys)
            body += "<" + key.toUtf8() + "><![CDATA[" + value.toUtf8() + "]]></" + key.toUtf8() + ">";
        body += "</EmailDetails>";
        const QString path = folder.filePath(QStringLiteral("Mode %1.tyDs").arg(c.mode));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The envelope's header and root element around the group. This is the file that
        // Definition reads back.
        file.write("<?xml version=\"1.0\"?>\n<ScanningDefinition Application=\"Tillerby\" Version=\"1.0\" "
                   "File-Type=\"Scanning Definition\" Date-Written=\"1/2/05\" Time-Written=\"10:00\">"
                   + body + "</ScanningDefinition>\n");
        file.close();

        // The page's pass writes the element as the file holds it, and a second load and pass
        // writes the same text again.
        QString element = "  <EmailDetails>\n    <EmailMode><![CDATA[" + QString(c.mode) + "]]></EmailMode>\n";
        for (const auto &[key, value] : c.keys)
            element += "    <" + key + "><![CDATA[" + value + "]]></" + key + ">\n";
        element += "  </EmailDetails>\n";
        // The second pass reads the file the first pass saved. Both passes must produce the same
        // element.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            Definition definition(path);
            auto details = definition.GetAttribute("EmailDetails").ToGroup();
            QStringList before = Dump(*details);
            gAllowChange = false;
            page->Initialise(details);
            gAllowChange = true;
            EXPECT_EQ(page->GetMode(), QByteArray(c.mode).toInt());
            // Save returns the group it was given, with the values written back into it.
            EXPECT_EQ(page->Save(), details);
            QStringList after = Dump(*details);
            // Sorted so that this comparison ignores key order. The text check below is the one
            // that holds the order.
            before.sort();
            after.sort();
            EXPECT_EQ(after, before);
            const QString text = definition.SaveAsXML();
            EXPECT_TRUE(text.contains(element)) << text.toStdString();
            // The IMAP secret must appear neither as plain text nor as Base64.
            EXPECT_FALSE(text.contains("s3cret") || text.contains(B64("s3cret")));
            definition.Save(path);
        }
    }
    // All loading happened with gAllowChange down, so neither the loads nor the saves may signal a
    // change.
    EXPECT_EQ(changed->size(), 0);
    XMLFileEnvelope::SetClock({});
    QLocale::setDefault(QLocale::system());
}

TEST_F(EmailPanelTest, LoadingShowsTheStoredValuesAndSavingWritesOnlyTheModesKeys)
{
    // The stored password is Base64 and shows decoded. "TRUE" ticks the delete box, but "yes"
    // leaves the SSL box clear. The IMAP host and the key not used by mode 1 are not shown.
    Load({{"EmailMode", "1"}, {"POP3ServerHost", "pop.example.com"}, {"POP3ServerAccount", "me"},
          {"POP3ServerPassword", B64(QString::fromUtf8("pässword"))}, {"POP3ServerDelete", "TRUE"},
          {"POP3SSLProtocol", "yes"}, {"IMAPServerHost", "left.over"}, {"EmailMailboxInputMailbox", "legacy"},
          {"EmailEncodingName", "iso-8859-2"}});
    EXPECT_TRUE(page->EmailMode_RB(0)->isChecked());
    EXPECT_EQ(page->POP3ServerPassword_EF()->Text(), QString::fromUtf8("pässword"));
    EXPECT_TRUE(page->POP3ServerDelete_CB()->isChecked());
    EXPECT_FALSE(page->POP3SSLProtocol_CB()->isChecked());
    EXPECT_EQ(page->IMAPServerHost_EF()->Text(), "");
    EXPECT_EQ(page->Encodings_PM()->GetText(), "ISO-8859-2");
    page->Save();
    // Save writes only mode 1's keys, in this fixed order, with the boolean flags as "true" and
    // "false" and the encoding name in upper case.
    EXPECT_EQ(Dump(*group), QStringList({"EmailMode=1", "POP3ServerHost=pop.example.com", "POP3ServerAccount=me",
                                         "POP3ServerPassword=" + B64(QString::fromUtf8("pässword")), "POP3ServerDelete=true",
                                         "POP3SSLProtocol=false", "EmailEncodingName=ISO-8859-2"}));

    // Mailbox names: a case variant is saved as the list has it, an "&" as one "&".
    Load({{"EmailMode", "2"}, {"IMAPServerMailboxNames", "INBOX,R&D"}, {"IMAPServerInputMailbox", "inbox"},
          {"IMAPServerSuccessOutputMailbox", "r&d"}, {"IMAPServerFailedOutputMailbox", "Gone"}});
    EXPECT_EQ(Rows(page->IMAPServerInputMailbox_PM()), QStringList({"None", "-", "INBOX", "R&D"}));
    const auto saved = page->Save();
    EXPECT_EQ(saved->GetAttribute("IMAPServerInputMailbox").ToString(), "INBOX");
    EXPECT_EQ(saved->GetAttribute("IMAPServerSuccessOutputMailbox").ToString(), "R&D");
    EXPECT_EQ(saved->GetAttribute("IMAPServerFailedOutputMailbox").ToString(), "None");
    // The POP3 group's keys are not carried into the IMAP group.
    EXPECT_FALSE(saved->HasKey("POP3ServerHost"));
}

TEST_F(EmailPanelTest, NoSourceLoadsAsModeZeroAndSavesAnEmptyGroup)
{
    // "0", a value that is not a number, and a missing key each give mode 0.
    for (const char *mode : std::initializer_list<const char *>{"0", "x", nullptr}) {
        SCOPED_TRACE(mode ? mode : "(absent)");
        QList<std::pair<QString, QString>> entries{{"POP3ServerHost", "ignored"}, {"EmailEncodingName", "KOI8-R"}};
        if (mode)
            entries << std::pair<QString, QString>{"EmailMode", mode};
        else
            entries << std::pair<QString, QString>{"EmailMode", QString()};
        Load(entries);
        // The group is loaded with an empty mode value, and the key is then taken out, so Save
        // starts from a group without it.
        if (!mode)
            group->Remove("EmailMode");
        EXPECT_EQ(page->GetMode(), 0);
        for (int i = 0; i < 4; ++i)
            EXPECT_FALSE(page->EmailMode_RB(i)->isChecked());
        EXPECT_EQ(page->EmailDetails_PP()->currentIndex(), 0);
        EXPECT_FALSE(page->EmailDetails_PP()->isEnabled());
        EXPECT_FALSE(page->Caption_ST(12)->isEnabled());
        EXPECT_FALSE(page->Encodings_PM()->isEnabled());
        EXPECT_TRUE(page->EmailMode_RB(1)->isEnabled());
        EXPECT_EQ(page->POP3ServerHost_EF()->Text(), "");
        EXPECT_EQ(page->Encodings_PM()->GetText(), "UTF-8");
        // Mode 0 has no keys of its own. The values are empty but still carry the group's name.
        EXPECT_EQ(page->CurrentValues()->Count(), 0);
        EXPECT_EQ(page->CurrentValues()->GetParamName(), "EmailDetails");
        EXPECT_EQ(page->Save()->Count(), 0);
    }
    // With no group at all, the page makes its own, named as the editor expects.
    page->Initialise(nullptr);
    EXPECT_EQ(page->Params()->GetParamName(), "EmailDetails");
    EXPECT_EQ(page->Save()->Count(), 0);
}

// ---- modes, enabling, completeness ----

TEST_F(EmailPanelTest, ModeButtonsSwitchPagesKeepTypedValuesAndMarkOnlyTheUsersChange)
{
    Load({});
    // The first click from no mode counts as one change, and focus moves to that mode's first
    // field.
    ClickMode(0);
    EXPECT_EQ(page->GetMode(), 1);
    EXPECT_EQ(changed->size(), 1);
    EXPECT_TRUE(page->EmailDetails_PP()->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), page->POP3ServerHost_EF());
    Type(page->POP3ServerHost_EF(), "pop.example.com");
    const struct {
        int button;
        int page;
        QWidget *focus;
    } modes[] = {{1, 1, page->IMAPServerHost_EF()}, {2, 3, page->EmailClientName_PM()},
                 {3, 2, page->SelectEmailFolder_PB()}, {0, 0, page->POP3ServerHost_EF()}};
    for (const auto &m : modes) {
        ClickMode(m.button);
        EXPECT_EQ(page->EmailDetails_PP()->currentIndex(), m.page);
        EXPECT_EQ(QApplication::focusWidget(), m.focus);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(page->EmailMode_RB(i)->isChecked(), i == m.button);
        const auto values = page->CurrentValues();
        EXPECT_EQ(values->GetAttribute("EmailMode").ToString(), QString::number(m.button + 1));
        // Only mode 1's values carry the POP3 host, yet the field keeps the typed text through
        // every switch, as the check after the loop shows.
        EXPECT_EQ(values->HasKey("POP3ServerHost"), m.button == 0);
    }
    EXPECT_EQ(page->POP3ServerHost_EF()->Text(), "pop.example.com");
    // Loading switches the mode without marking a change.
    const qsizetype before = changed->size();
    auto client = std::make_shared<EmailParams>("EmailDetails");
    client->SetAttribute("EmailMode", QStringLiteral("3"));
    gAllowChange = false;
    page->Initialise(client);
    gAllowChange = true;
    EXPECT_EQ(page->EmailDetails_PP()->currentIndex(), 3);
    // Loading to mode 3 shows its page without adding a change.
    EXPECT_EQ(changed->size(), before);
}

TEST_F(EmailPanelTest, EditsMarkTheChangeOnlyAfterLoading)
{
    Load({{"EmailMode", "2"}, {"IMAPServerMailboxNames", "INBOX,Sent"}});
    gAllowChange = false;
    Type(page->IMAPServerAccount_EF(), "x");
    Tick(page->IMAPSSLProtocol_CB());
    page->Encodings_PM()->setCurrentIndex(3);
    // With the gate down, typing, ticking and a menu change all leave the count at zero.
    EXPECT_EQ(changed->size(), 0);
    gAllowChange = true;
    Type(page->IMAPServerAccount_EF(), "y");
    // Typing can signal once per key or deletion, so the check is a lower bound.
    EXPECT_GE(changed->size(), 1);
    changed->clear();
    Tick(page->IMAPSSLProtocol_CB());
    // A tick, and each menu choice below, adds exactly one change.
    EXPECT_EQ(changed->size(), 1);
    Pick(page->IMAPServerInputMailbox_PM(), "Sent");
    EXPECT_EQ(changed->size(), 2);
    Pick(page->Encodings_PM(), "KOI8-R");
    EXPECT_EQ(changed->size(), 3);
}

TEST_F(EmailPanelTest, CompleteAndTheButtonsFollowEachModesSettings)
{
    QTemporaryDir folder;
    const struct Case {
        const char *name;
        QList<std::pair<QString, QString>> entries;
        bool complete;
        // TestPOP3, Refresh, TestIMAP, Browse (client), Browse Email
        std::array<bool, 5> buttons;
    } cases[] = {
        {"pop3", {{"EmailMode", "1"}, {"POP3ServerHost", " "}, {"POP3ServerAccount", "a"}}, true, {true, false, false, false, false}},
        {"pop3 no account", {{"EmailMode", "1"}, {"POP3ServerHost", "h"}}, false, {false, false, false, false, false}},
        {"imap no mailbox", {{"EmailMode", "2"}, {"IMAPServerHost", "h"}, {"IMAPServerAccount", "a"}}, true, {false, true, false, false, false}},
        {"imap",
         {{"EmailMode", "2"}, {"IMAPServerHost", "h"}, {"IMAPServerAccount", "a"}, {"IMAPServerMailboxNames", "INBOX"},
          {"IMAPServerInputMailbox", "INBOX"}},
         true,
         {false, true, true, false, false}},
        {"imap no host", {{"EmailMode", "2"}, {"IMAPServerAccount", "a"}}, false, {false, false, false, false, false}},
        {"client no mailbox", {{"EmailMode", "3"}, {"EmailClientName", "Outlook"}, {"EmailClientMailboxNames", "Inbox"}}, false,
         {false, false, false, false, false}},
        {"client",
         {{"EmailMode", "3"}, {"EmailClientName", "Outlook"}, {"EmailClientMailboxNames", "Inbox"},
          {"EmailClientInputMailbox", "Inbox"}},
         true,
         {false, false, false, true, false}},
        {"files", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", B64("f\t" + folder.path())}}, true, {false, false, false, false, true}},
        {"files gone", {{"EmailMode", "4"}, {"EmailFolderItemDescriptor", B64("f\t" + folder.path() + "/gone")}}, false,
         {false, false, false, false, false}},
        {"mode 7", {{"EmailMode", "7"}}, false, {false, false, false, false, false}},
    };
    for (bool browsers : {false, true}) {
        // Browser makers are installed only for the second round. They stay in place until
        // TearDown clears them.
        if (browsers)
            SetBrowsers();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (browsers ? " with browsers" : " without browsers"));
            Load(c.entries);
            EXPECT_EQ(page->Complete(), c.complete);
            // Idle is what updates the buttons. Complete by itself only reports the result.
            page->Idle();
            const QPushButton *buttons[] = {page->TestPOP3Server_PB(), page->RefreshIMAPMailboxes_PB(),
                                            page->TestIMAPServer_PB(), page->TestEmailClient_PB(),
                                            page->TestEmailFile_PB()};
            for (int b = 0; b < 5; ++b) {
                // Without the browsers only "Refresh", which needs none, can be pressed.
                const bool wanted = c.buttons[b] && (browsers || b == 1);
                EXPECT_EQ(buttons[b]->isEnabled(), wanted) << buttons[b]->objectName().toStdString();
            }
        }
    }
}

// ---- server tests and browsers ----

TEST_F(EmailPanelTest, TestButtonsCheckTheSettingsThenOpenOneBrowserAtATime)
{
    SetBrowsers();
    holder->show();
    Load({{"EmailMode", "1"}, {"POP3ServerHost", "  "}, {"POP3ServerAccount", "me"}});
    page->Idle();
    // A blank host leaves the button enabled, but pressing it shows the message and makes no
    // browser.
    QTest::mouseClick(page->TestPOP3Server_PB(), Qt::LeftButton);
    EXPECT_EQ(shown, QStringList("2;Unable to test email server;Tillerby is unable to test the POP3 email server since "
                                 "either the host computer address or email account name have not be supplied. "));
    EXPECT_EQ(browsersMade, 0);

    Type(page->POP3ServerHost_EF(), "pop.example.com");
    // Idle again, so the button reflects the typed host before it is pressed.
    page->Idle();
    QTest::mouseClick(page->TestPOP3Server_PB(), Qt::LeftButton);
    QPointer<BaseWindow> first = page->ServerBrowserWindow();
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<FakeBrowser *>(first.data())->Title, "POP3 Email Server");
    // The browser is opened with the page's current values, which include the typed host.
    EXPECT_EQ(static_cast<FakeBrowser *>(first.data())->Values->GetAttribute("POP3ServerHost").ToString(), "pop.example.com");
    EXPECT_TRUE(first->isVisible());
    QTest::mouseClick(page->TestPOP3Server_PB(), Qt::LeftButton);
    // A second press while the browser is open makes no new one.
    EXPECT_EQ(browsersMade, 1);

    // A mode switch closes it; IMAP's button then opens a new one with its own title.
    ClickMode(1);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return first.isNull(); }));
    Type(page->IMAPServerHost_EF(), " ");
    Type(page->IMAPServerAccount_EF(), "me");
    shown.clear();
    page->Idle();
    EXPECT_FALSE(page->TestIMAPServer_PB()->isEnabled());
    // Publishing the list for the holder fills the IMAP mailbox menus, so that INBOX can be
    // picked. The test button needs an input mailbox.
    gNotifyListener->Notify(holder, "IMAPServerMailboxNames", "INBOX");
    Pick(page->IMAPServerInputMailbox_PM(), "INBOX");
    page->Idle();
    QTest::mouseClick(page->TestIMAPServer_PB(), Qt::LeftButton);
    // Host " " is blank once trimmed, so the press shows the IMAP message and no new browser is
    // made.
    EXPECT_EQ(shown, QStringList("2;Unable to test email server;Tillerby is unable to test the IMAP email server since "
                                 "either the host computer address, email account name or default mailbox has not be "
                                 "supplied. "));
    EXPECT_EQ(browsersMade, 1);
    Type(page->IMAPServerHost_EF(), "imap.example.com");
    // No Idle is needed here, because the button was already enabled before the host was retyped.
    QTest::mouseClick(page->TestIMAPServer_PB(), Qt::LeftButton);
    ASSERT_TRUE(page->ServerBrowserWindow());
    EXPECT_EQ(static_cast<FakeBrowser *>(page->ServerBrowserWindow())->Title, "IMAP Email Server");
    EXPECT_EQ(browsersMade, 2);
    // Closed by the user, the next press opens another; closing the holder closes it.
    page->ServerBrowserWindow()->close();
    QTest::mouseClick(page->TestIMAPServer_PB(), Qt::LeftButton);
    EXPECT_EQ(browsersMade, 3);
    QPointer<BaseWindow> last = page->ServerBrowserWindow();
    // Closing the holder also closes the browser still open. Deleted on close, it becomes null.
    holder->close();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return last.isNull(); }));
}

TEST_F(EmailPanelTest, POP3TestButtonIsTheDefaultOnlyWhileItHasTheFocus)
{
    SetBrowsers();
    Load({{"EmailMode", "1"}, {"POP3ServerHost", "h"}, {"POP3ServerAccount", "a"}});
    page->Idle();
    ShowActive();
    page->POP3ServerDelete_CB()->setFocus();
    // Tab from the delete box lands on the test button, which becomes the default while it has
    // focus.
    QTest::keyClick(page->POP3ServerDelete_CB(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), page->TestPOP3Server_PB());
    EXPECT_TRUE(page->TestPOP3Server_PB()->isDefault());
    // Tabbing on to the SSL box takes the default away again.
    QTest::keyClick(page->TestPOP3Server_PB(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), page->POP3SSLProtocol_CB());
    EXPECT_FALSE(page->TestPOP3Server_PB()->isDefault());
    // Return in a text field now presses no button.
    page->POP3ServerHost_EF()->setFocus();
    // Return in a text field now presses nothing, so no browser is made.
    QTest::keyClick(page->POP3ServerHost_EF(), Qt::Key_Return);
    EXPECT_EQ(browsersMade, 0);
}

// ---- files ----

TEST_F(EmailPanelTest, ChoosingAFileOrFolderReplacesTheOtherAndCancelChangesNothing)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("Mail");
    const QString file = folder.filePath("Mail/in.mbox");
    QFile(file).open(QIODevice::WriteOnly);
    Load({{"EmailMode", "4"}});
    // Text shown before any file or folder is chosen.
    EXPECT_EQ(page->EmailFile_ST()->text(), "< No file/folder Selected >");

    // Queued for the next chooser. The page shows the chosen item's name and kind, marks one
    // change and becomes complete.
    chooserAnswers = {file};
    QTest::mouseClick(page->SelectEmailFile_PB(), Qt::LeftButton);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::OpenFile);
    EXPECT_EQ(requests[0].title, "Email File Selection");
    EXPECT_EQ(requests[0].prompt, "Locate the email file to be scanned ...");
    EXPECT_EQ(requests[0].actionCaption, "Select File");
    EXPECT_EQ(requests[0].startPath, "");
    EXPECT_EQ(page->EmailFile_ST()->text(), "< in.mbox (File) >");
    EXPECT_EQ(changed->size(), 1);
    EXPECT_TRUE(page->Complete());

    // The folder dialog opened on a file starts where the platform's starts; a cancel keeps all.
    QTest::mouseClick(page->SelectEmailFolder_PB(), Qt::LeftButton);
    EXPECT_EQ(requests[1].kind, FileDialogRequest::Kind::ChooseFolder);
    EXPECT_EQ(requests[1].title, "Email Folder Selection");
    EXPECT_EQ(requests[1].startPath, "");
    EXPECT_EQ(page->EmailFile_ST()->GetFile(), file);
    EXPECT_EQ(changed->size(), 1);

    // A folder replaces the file.
    chooserAnswers = {folder.filePath("Mail")};
    QTest::mouseClick(page->SelectEmailFolder_PB(), Qt::LeftButton);
    EXPECT_EQ(page->EmailFile_ST()->text(), "< Mail (Folder) >");
    chooserAnswers = {file};
    // A file chooser opened on a folder starts with an empty path. Once a file is chosen, the next
    // file chooser starts in that file's folder.
    QTest::mouseClick(page->SelectEmailFile_PB(), Qt::LeftButton);
    EXPECT_EQ(requests[3].startPath, "");
    QTest::mouseClick(page->SelectEmailFile_PB(), Qt::LeftButton);
    EXPECT_EQ(requests[4].startPath, folder.filePath("Mail"));
    // Cancelling the fifth chooser leaves the descriptor as Base64 of the name, a tab and the
    // file's path.
    EXPECT_EQ(page->CurrentValues()->GetAttribute("EmailFolderItemDescriptor").ToString(), B64("in.mbox\t" + file));
}

// The mail file of a group: absolute or under "~/" is found, as the mail-file source finds it.
TEST_F(EmailPanelTest, ValidationFindsTheMailFileByTheSourcesRule)
{
    // The file is made under TestSupport::HomeFolder(), which the "~/" cases expect that prefix to
    // reach.
    QDir(TestSupport::HomeFolder()).mkpath("Mail Files");
    QFile(TestSupport::HomeFolder() + "/Mail Files/box.mbox").open(QIODevice::WriteOnly);
    const struct {
        QString descriptor;
        bool reported;
    } cases[] = {
        {"box.mbox\t~/Mail Files/box.mbox", false},
        {"box.mbox\t" + TestSupport::HomeFolder() + "/Mail Files/box.mbox", false},
        {"box.mbox\t~/Mail Files/gone.mbox", true},
        {"box.mbox\tMail Files/box.mbox", true},
        {"box.mbox\t" + FileStaticText::kNotFoundMarker, true},
        {"box.mbox", false},
    };
    const QString fileError = "2;The specified email file/folder does not exist.;The specified email file or email folder "
                              "either does not represent a valid file/folder or does not exist.";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.descriptor.toStdString());
        pErrors.Clear();
        Load({{"EmailMode", "4"}, {"EmailFolderItemDescriptor", B64(c.descriptor)}});
        page->Validate();
        EXPECT_EQ(Collected(), c.reported ? QStringList(fileError) : QStringList());
        // Validation leaves the stored descriptor as it was.
        EXPECT_EQ(group->GetAttribute("EmailFolderItemDescriptor").ToString(), B64(c.descriptor));
        // The definition's own check and the page agree.
        pErrors.Clear();
        // The group's own check, given no window, must report the same file error for the same
        // cases.
        group->Validate(nullptr);
        EXPECT_EQ(Collected().contains(fileError), c.reported);
        pErrors.Clear();
    }
}

// ---- passwords ----

TEST_F(EmailPanelTest, PasswordsAreMaskedAndNeverLeaveTheirFields)
{
    holder->show();
    Load({{"EmailMode", "2"}});
    for (FieldEditor *field : {page->POP3ServerPassword_EF(), page->IMAPServerPassword_EF()}) {
        SCOPED_TRACE(field->objectName().toStdString());
        QGuiApplication::clipboard()->setText("before");
        Type(field, "Pa55word");
        EXPECT_EQ(field->Text(), "Pa55word");
        field->SelectAll();
        // Either the field has no copy action at all, or selecting all and using it leaves the
        // clipboard unchanged.
        EXPECT_FALSE(field->_EditCopy_Action() && QGuiApplication::clipboard()->text() != "before");
        QTest::keySequence(field, QKeySequence::Copy);
        QTest::keySequence(field, QKeySequence::Cut);
        // The copy and cut keys change neither the clipboard nor the field.
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(field->Text(), "Pa55word");
        // What is drawn: the same as a field of bullets, not the text.
        FieldEditor plain(field->parentWidget());
        plain.setGeometry(field->geometry());
        plain.SetTextSize(11);
        plain.SetTopMarginWidth(3);
        plain.SetLeftMarginWidth(3);
        plain.SetBorder(true);
        plain.Event_Open();
        plain.Initialise(nullptr, nullptr);
        plain.SetText("Pa55word");
        plain.show();
        field->clearFocus();
        EXPECT_NE(field->grab().toImage(), plain.grab().toImage());
    }
    // The loop typed the IMAP field last, and the values hold its text in Base64.
    EXPECT_EQ(page->CurrentValues()->GetAttribute("IMAPServerPassword").ToString(), B64("Pa55word"));
}

// A password the secret store could not give shows as a masked password of its own. While the
// field holds it, the page's values (which a test or a mailbox refresh from the wizard connects
// with, and which a save writes) stand for that password, so no login goes out with an empty one;
// a password typed takes its place, and a field the user clears says the account has none.
TEST_F(EmailPanelTest, APasswordTheSecretStoreCouldNotGiveStandsUntilTheUserChangesIt)
{
    const QString locked = QStringLiteral("the keyring that holds it is locked");
    EmailParams::SecretAccess lockedStore = secretAccess;
    // A store whose lookup always fails with a reason. Storing is kept from the map-backed access.
    lockedStore.Find = [&](const QString &, QString &secret, QString &reason) {
        secret.clear();
        reason = locked;
        return SecretStore::Lookup::Unreadable;
    };
    EmailParams::SetSecretAccess(lockedStore);
    holder->show();
    struct Case {
        const char *name;
        std::function<void(FieldEditor *)> edit;
        const char *unreadable; // what the page's values say of the password
        const char *password;
        const char *record;     // what a save records (the page's store takes what is typed)
    };
    // Each case gives the edit to make, the reason the values report afterwards, the password they
    // hold, and the flag a save records for the file.
    const Case cases[] = {
        {"left as it is", {}, "the keyring that holds it is locked", "", "true"},
        {"typed", [this](FieldEditor *field) { Type(field, "typed"); }, "", "typed", "true"},
        {"typed after it", [](FieldEditor *field) {
             field->setFocus();
             QTest::keyClick(field, Qt::Key_End);
             QTest::keyClicks(field, "more");
         }, "", "more", "true"},
        {"cleared", [](FieldEditor *field) {
             field->setFocus();
             field->SelectAll();
             QTest::keyClick(field, Qt::Key_Backspace);
         }, "", "", "false"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto read = std::make_shared<EmailParams>("EmailDetails");
        for (const auto &[key, value] : QList<std::pair<QString, QString>>{
                 {"EmailMode", "2"}, {"IMAPServerHost", "imap.example.com"}, {"IMAPServerAccount", "ann"},
                 {"IMAPServerPassword", ""}, {"IMAPServerPasswordInSecretStore", "true"}})
            read->SetAttribute(key, value);
        read->restoreFromFile();
        gAllowChange = false;
        page->Initialise(read);
        gAllowChange = true;
        // Even with the lookup failing, the field is not empty. It holds a masked entry of its
        // own.
        EXPECT_FALSE(page->IMAPServerPassword_EF()->Text().isEmpty());
        if (c.edit)
            c.edit(page->IMAPServerPassword_EF());
        const auto values = std::dynamic_pointer_cast<EmailParams>(page->CurrentValues());
        ASSERT_TRUE(values);
        // The reason stays only while the field is untouched. Any edit, including clearing the
        // field, leaves no reason.
        EXPECT_EQ(values->UnreadablePassword(EmailParams::kIMAP), QString::fromUtf8(c.unreadable));
        EXPECT_EQ(values->GetAttribute("IMAPServerPassword").ToString(), B64(QString::fromUtf8(c.password)));
        const auto saved = page->Save();
        // A save records "true" for a password in the field, and "false" once the user has cleared
        // it.
        EXPECT_EQ(saved->valueForFile("IMAPServerPassword", saved->GetAttribute("IMAPServerPassword").ToString()).record,
                  QString::fromLatin1(c.record));
    }
}

// ---- mailbox refresh against Dovecot ----

class EmailPanelDovecotTest : public EmailPanelTest {
protected:
    // The trust helper is made once for the whole suite and deleted after its last test.
    static void SetUpTestSuite() { sTrust = new DovecotPeer::TrustTestCA; }
    static void TearDownTestSuite()
    {
        delete sTrust;
        sTrust = nullptr;
    }
    void SetUp() override
    {
        EmailPanelTest::SetUp();
        const QString problem = DovecotPeer::Problem("TILLERBY_TEST_IMAPS_PORT");
        if (!problem.isEmpty())
            GTEST_FAIL() << "these tests need the test Dovecot: " << problem.toStdString();
        for (const auto &[key, variable] : {std::pair{"IMAPPort", "TILLERBY_TEST_IMAP_PORT"}, {"IMAPSSLPort", "TILLERBY_TEST_IMAPS_PORT"}})
            pPreferences.SetPreference(QLatin1String(key), DovecotPeer::Env(variable));
        EmailServerController::RegisterSources();
        // The user is named after the current test, so that the mailboxes created below belong to
        // this test alone.
        user = DovecotPeer::UniqueUser(QStringLiteral("emailpanel-")
                                       + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(DovecotPeer::CreateMailbox(user, "Done"));
        ASSERT_TRUE(DovecotPeer::CreateMailbox(user, "Failed Items"));
        QObject::connect(page.data(), &EmailPanel::EnableWizard, page.data(), [this](bool flag, const QString &message) {
            // Records each wizard call as flag, message and the holder's close permission. Bools
            // format as 0 or 1.
            wizard << QString("%1 %2 %3").arg(flag).arg(message).arg(holder->GetAllowClose());
        });
    }
    void FillIMAP(bool ssl, const QString &account)
    {
        // Starts from a stored list "Old", which a refresh must replace.
        Load({{"EmailMode", "2"}, {"IMAPServerMailboxNames", "Old"}, {"IMAPServerInputMailbox", "Old"}});
        Type(page->IMAPServerHost_EF(), DovecotPeer::Env("TILLERBY_TEST_DOVECOT_HOST"));
        Type(page->IMAPServerAccount_EF(), account);
        Type(page->IMAPServerPassword_EF(), "secret");
        if (ssl)
            Tick(page->IMAPSSLProtocol_CB());
        // Idle enables Refresh for the filled fields. The spy is then cleared, so only the
        // refresh's own changes count.
        page->Idle();
        changed->clear();
    }
    static QStringList Sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    static inline DovecotPeer::TrustTestCA *sTrust = nullptr;
    QString user;
    QStringList wizard;
};

TEST_F(EmailPanelDovecotTest, RefreshReadsTheServersMailboxesPlainAndOverSSL)
{
    ShowActive();
    for (bool ssl : {false, true}) {
        SCOPED_TRACE(ssl ? "ssl" : "plain");
        wizard.clear();
        FillIMAP(ssl, user);
        ASSERT_TRUE(page->RefreshIMAPMailboxes_PB()->isEnabled());
        QTest::mouseClick(page->RefreshIMAPMailboxes_PB(), Qt::LeftButton);
        EXPECT_EQ(shown, QStringList());
        // Rows after "None" and "-" are the server's mailboxes, sorted because the server's order
        // is not fixed.
        EXPECT_EQ(Sorted(Rows(page->IMAPServerInputMailbox_PM()).mid(2)), QStringList({"Done", "Failed Items", "INBOX"}));
        EXPECT_EQ(Rows(page->IMAPServerFailedOutputMailbox_PM()), Rows(page->IMAPServerInputMailbox_PM()));
        // The stored choice "Old" is gone from the server: the menu falls back to "None".
        EXPECT_EQ(page->IMAPServerInputMailbox_PM()->GetText(), "None");
        EXPECT_EQ(changed->size(), 1);
        // The wizard is first disabled with the loading message while closing is not allowed, then
        // enabled again with an empty message and closing allowed.
        EXPECT_EQ(wizard, QStringList({"0 Loading IMAP mailbox names ... 0", "1  1"}));
        EXPECT_TRUE(page->IMAPServerHost_EF()->isEnabled());
        EXPECT_EQ(Sorted(page->CurrentValues()->GetAttribute("IMAPServerMailboxNames").ToString().split(',')),
                  QStringList({"Done", "Failed Items", "INBOX"}));
        Pick(page->IMAPServerSuccessOutputMailbox_PM(), "Done");
        EXPECT_EQ(page->CurrentValues()->GetAttribute("IMAPServerSuccessOutputMailbox").ToString(), "Done");
    }
}

TEST_F(EmailPanelDovecotTest, RefreshFailuresAreShownAndThePageComesBack)
{
    ShowActive();
    // A blank account: the message at once, no contact, nothing locked.
    FillIMAP(false, " ");
    // Account " " is blank once trimmed, so the message comes at once, the server is never
    // contacted and the wizard is never locked.
    QTest::mouseClick(page->RefreshIMAPMailboxes_PB(), Qt::LeftButton);
    EXPECT_EQ(shown, QStringList("2;Unable to test email server;Tillerby is unable to test the IMAP email server since "
                                 "either the host computer address, email account name or default mailbox has not be "
                                 "supplied. "));
    EXPECT_TRUE(wizard.isEmpty());

    // A server that refuses the login: its message, the old list kept, the page enabled again.
    shown.clear();
    FillIMAP(false, user);
    Type(page->IMAPServerPassword_EF(), "wrong");
    changed->clear();
    QTest::mouseClick(page->RefreshIMAPMailboxes_PB(), Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1);
    // The server's message is shown once and does not contain the password that was typed.
    EXPECT_FALSE(shown[0].contains("wrong"));
    EXPECT_EQ(Rows(page->IMAPServerInputMailbox_PM()), QStringList({"None", "-", "Old"}));
    EXPECT_EQ(changed->size(), 0);
    EXPECT_EQ(wizard, QStringList({"0 Loading IMAP mailbox names ... 0", "1  1"}));
    EXPECT_TRUE(page->IMAPServerPassword_EF()->isEnabled());
}

TEST_F(EmailPanelDovecotTest, ValidationReplacesAStaleListAndMissingMailboxes)
{
    const QString host = DovecotPeer::Env("TILLERBY_TEST_DOVECOT_HOST");
    QString serverList;
    {
        // With no stored list, validation fills it from the server. That list is then the baseline
        // for each case.
        Load({{"EmailMode", "2"}, {"IMAPServerHost", host}, {"IMAPServerAccount", user}, {"IMAPServerPassword", B64("secret")}});
        page->Validate();
        serverList = group->GetAttribute("IMAPServerMailboxNames").ToString();
        ASSERT_EQ(Sorted(serverList.split(',')), QStringList({"Done", "Failed Items", "INBOX"}));
        pErrors.Clear();
    }
    const QString warning = "1;Invalid list of IMAP mailboxes;The list of mailboxes associated with the definition differed "
                            "from that retrieved from the chosen IMAP server. NB. The list has been replaced with that "
                            "taken from the IMAP server";
    const QString inputMissing = "2;IMAP server's 'Input' mailbox does not exist.;The specified input mailbox (Arch) "
                                 "associated with the selected IMAP server does not exist within the list of available "
                                 "mailboxes.";
    const auto successMissing = [](const char *name) {
        return QStringLiteral("2;IMAP server's  'Successfull' mailbox does not exist.;The specified 'Successfull' "
                              "mailbox (%1) associated with the selected IMAP server does not exist within the list "
                              "of available mailboxes.").arg(QLatin1String(name));
    };
    const struct {
        const char *name;
        QString list, input, success;
        QStringList messages;
        int changes;
    } cases[] = {
        {"INBOX in any case", serverList, "inbox", "Done", {}, 0},
        // Only INBOX is a name of any case: "done" is not the server's "Done".
        {"other names exactly", serverList, "INBOX", "done", {successMissing("done")}, 1},
        {"stale list, input None", "Old", "None", "Gone", {warning}, 1},
        {"two missing", serverList, "Arch", "Gone", {inputMissing, successMissing("Gone")}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pErrors.Clear();
        Load({{"EmailMode", "2"}, {"IMAPServerHost", host}, {"IMAPServerAccount", user}, {"IMAPServerPassword", B64("secret")},
              {"IMAPServerMailboxNames", c.list}, {"IMAPServerInputMailbox", c.input}, {"IMAPServerSuccessOutputMailbox", c.success}});
        changed->clear();
        page->Validate();
        EXPECT_EQ(Collected(), c.messages);
        EXPECT_EQ(changed->size(), c.changes);
        // Two missing mailboxes give two changes, and both are reset to "None".
        if (c.changes == 2) {
            EXPECT_EQ(group->GetAttribute("IMAPServerInputMailbox").ToString(), "None");
            EXPECT_EQ(group->GetAttribute("IMAPServerSuccessOutputMailbox").ToString(), "None");
        }
        if (c.messages.contains(warning)) {
            EXPECT_EQ(group->GetAttribute("IMAPServerMailboxNames").ToString(), serverList);
            // The replaced list gives "None", "-" and the three server names: five rows.
            EXPECT_EQ(Rows(page->IMAPServerInputMailbox_PM()).size(), 5);
            // The input mailbox "None" is never looked up.
            EXPECT_EQ(group->GetAttribute("IMAPServerSuccessOutputMailbox").ToString(), "Gone");
        }
    }
}

// A link lost while the list is read is one more finding: validation ends, nothing is raised.
TEST_F(EmailPanelDovecotTest, ValidationCollectsALinkLostWhileReadingTheList)
{
    // A proxy sits between the page and the server's plain port. The page reaches the server only
    // through it.
    LoopbackProxy proxy("127.0.0.1", quint16(DovecotPeer::Env("TILLERBY_TEST_IMAP_PORT").toInt()));
    ASSERT_NE(proxy.Port(), 0);
    pPreferences.SetPreference("IMAPPort", QString::number(proxy.Port()));
    // Cuts the link when the first LIST command goes to the server, so the failure happens while
    // the list is being read.
    proxy.When(LoopbackProxy::Way::ToServer, "LIST", 1, LoopbackProxy::Act::Cut);
    Load({{"EmailMode", "2"}, {"IMAPServerHost", "127.0.0.1"}, {"IMAPServerAccount", user},
          {"IMAPServerPassword", B64("secret")}, {"IMAPServerMailboxNames", "Kept"}});
    EXPECT_NO_THROW(page->Validate());
    EXPECT_TRUE(proxy.Fired());
    EXPECT_EQ(Collected().size(), 1);
    // The single collected finding is the lost link, and the stored list "Kept" is left as it was.
    EXPECT_EQ(group->GetAttribute("IMAPServerMailboxNames").ToString(), "Kept");
}

// ---- mail clients with the fake script bridge ----

class EmailPanelClientTest : public EmailPanelTest {
protected:
    void SetUp() override
    {
        EmailPanelTest::SetUp();
        ClientSources::Register();
        // Records the resource of each script call and answers with a successful result whose
        // output is reply.
        AppleScriptBridge::SetHandler([this](const AppleScriptCall &call) {
            calls << call.resource;
            AppleScriptResult result;
            result.Succeeded = true;
            result.Output = reply;
            return result;
        });
        // Records which preferences panel is asked for and returns no window, so nothing is
        // opened.
        Preferences::SetEditWindowFactory([this](Preferences *, qint32 panel) -> QWidget * {
            preferencePanels << panel;
            return nullptr;
        });
        holder->show();
    }
    QString reply = "Inbox,Done,Failed";
    QList<int> calls;
    QList<qint32> preferencePanels;
};

TEST_F(EmailPanelClientTest, ChoosingAClientReadsItsMailboxesIntoTheMenus)
{
    Load({{"EmailMode", "3"}, {"EmailEncodingName", "KOI8-R"}});
    Pick(page->EmailClientName_PM(), "Outlook");
    // Choosing a client reads its list once. The list fills the mailbox menus after "None" and
    // "-".
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(Rows(page->EmailClientInputMailbox_PM()), QStringList({"None", "-", "Inbox", "Done", "Failed"}));
    // The client menu's seven rows gain a separator and "Refresh Mailbox Menus".
    EXPECT_EQ(Rows(page->EmailClientName_PM()).mid(7), QStringList({"-", "Refresh Mailbox Menus"}));
    EXPECT_EQ(page->Encodings_PM()->GetText(), "UTF-8");
    EXPECT_EQ(group->GetAttribute("EmailClientMailboxNames").ToString(), "Inbox,Done,Failed");
    // The list read, and the encoding put back to UTF-8.
    EXPECT_EQ(changed->size(), 2);
    EXPECT_TRUE(questions.isEmpty());

    // Another client: the trailing rows are not added twice; its own list replaces the first.
    reply = "Inbox,Archive";
    Pick(page->EmailClientName_PM(), "PowerMail");
    // Still nine rows, because the trailing rows are added only once.
    EXPECT_EQ(Rows(page->EmailClientName_PM()).size(), 9);
    EXPECT_EQ(Rows(page->EmailClientInputMailbox_PM()), QStringList({"None", "-", "Inbox", "Archive"}));

    // "Refresh Mailbox Menus": the client stays chosen, its list is read once again.
    reply = "Inbox,Archive,New";
    calls.clear();
    // The refresh row keeps the chosen client selected and asks for its list again.
    Pick(page->EmailClientName_PM(), "Refresh Mailbox Menus");
    EXPECT_EQ(page->EmailClientName_PM()->GetText(), "PowerMail");
    EXPECT_EQ(calls.size(), 1);
    EXPECT_EQ(page->CurrentValues()->GetAttribute("EmailClientMailboxNames").ToString(), "Inbox,Archive,New");

    // Re-selecting the chosen client asks nothing.
    calls.clear();
    Pick(page->EmailClientName_PM(), "PowerMail");
    EXPECT_TRUE(calls.isEmpty());

    // An empty list: back to the client chosen before, lists as they were.
    reply = "";
    // An empty reply puts back the client chosen before and leaves its list unchanged.
    Pick(page->EmailClientName_PM(), "Entourage");
    EXPECT_EQ(page->EmailClientName_PM()->GetText(), "PowerMail");
    EXPECT_EQ(page->CurrentValues()->GetAttribute("EmailClientMailboxNames").ToString(), "Inbox,Archive,New");

    // "None": the list "None" for the menus, the trailing rows gone, no client asked.
    calls.clear();
    changed->clear();
    Pick(page->EmailClientName_PM(), "None");
    EXPECT_TRUE(calls.isEmpty());
    // Choosing "None" removes the two trailing rows, sets "None" as the menus' only mailbox, asks
    // no client and marks one change.
    EXPECT_EQ(Rows(page->EmailClientName_PM()).size(), 7);
    EXPECT_EQ(Rows(page->EmailClientInputMailbox_PM()), QStringList({"None", "-", "None"}));
    EXPECT_EQ(changed->size(), 1);
    EXPECT_EQ(page->CurrentValues()->GetAttribute("EmailClientMailboxNames").ToString(), "None");
}

TEST_F(EmailPanelClientTest, AnEmptyListAfterNoneGoesBackToNoneWithoutTheRefreshRow)
{
    Load({{"EmailMode", "3"}});
    reply = "";
    Pick(page->EmailClientName_PM(), "OSX Mail");
    // With "None" chosen before, an empty reply goes back to "None", adds no rows and marks no
    // change.
    EXPECT_EQ(page->EmailClientName_PM()->GetText(), "None");
    EXPECT_EQ(Rows(page->EmailClientName_PM()).size(), 7);
    EXPECT_EQ(changed->size(), 0);
}

TEST_F(EmailPanelClientTest, AFailingClientIsShownAndKeepsTheOldLists)
{
    Load({{"EmailMode", "3"}, {"EmailClientName", "Outlook"}, {"EmailClientMailboxNames", "Inbox"}, {"EmailClientInputMailbox", "Inbox"}});
    // A reply that makes the page report that the mailbox list could not be read.
    reply = QString(QChar(3)) + "-1728";
    Pick(page->EmailClientName_PM(), "OSX Mail");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("2;Unable to retrieve list of mailboxes for ")) << shown[0].toStdString();
    // The new client stays chosen, but its failed read leaves the stored list and the chosen input
    // mailbox as they were.
    EXPECT_EQ(page->EmailClientName_PM()->GetText(), "OSX Mail");
    EXPECT_EQ(page->CurrentValues()->GetAttribute("EmailClientMailboxNames").ToString(), "Inbox");
    EXPECT_EQ(page->EmailClientInputMailbox_PM()->GetText(), "Inbox");

    // Where scripting does not exist, the page says the client can not be used here.
    shown.clear();
    // With no script handler, picking a client shows that it can not be used on this system.
    AppleScriptBridge::SetHandler({});
    Pick(page->EmailClientName_PM(), "PowerMail");
    EXPECT_EQ(shown, QStringList("2;Email client not available;The email client 'PowerMail' can not be used on this "
                                 "system: Tillerby reaches email clients through AppleScript, which is not available "
                                 "on this system."));
}

TEST_F(EmailPanelClientTest, EudoraAsksForItsFoldersOnlyWhenTheyAreNotSet)
{
    const struct {
        const char *name;
        QString folder, preference, attachments;
        const char *answer;
        QString question;
        QList<qint32> panels;
    } cases[] = {
        {"no folder, yes", "", "", "", "Yes", "Processing Eudora email", {2}},
        {"no folder, no", "", "", "", "No", "Processing Eudora email", {}},
        {"folder set, no attachments", "/tmp/Eudora", "/tmp/Eudora", "", "Yes", "Processing Eudora attachments", {2}},
        {"both set", "/tmp/Eudora", "/tmp/Eudora", "/tmp/Parts", "Yes", "", {}},
        {"preference only", "", "/tmp/Eudora", "", "Yes", "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        questions.clear();
        preferencePanels.clear();
        gEudoraFolder = c.folder;
        pPreferences.SetPreference("EudoraClassicFolder", c.preference);
        pPreferences.SetPreference("EudoraClassicAttachmentsFolder", c.attachments);
        answer = c.answer;
        Load({{"EmailMode", "3"}});
        Pick(page->EmailClientName_PM(), "Eudora (Classic)");
        // Every case reads the default reply, giving "None", "-" and three mailboxes.
        EXPECT_EQ(page->EmailClientInputMailbox_PM()->count(), 5);
        if (c.question.isEmpty()) {
            EXPECT_TRUE(questions.isEmpty());
        } else {
            ASSERT_EQ(questions.size(), 1);
            EXPECT_TRUE(questions[0].contains(c.question)) << questions[0].toStdString();
        }
        EXPECT_EQ(preferencePanels, c.panels);
    }
}

TEST_F(EmailPanelClientTest, ValidationChecksTheClientsMailboxesAndSaysWhenAClientCanNotBeUsed)
{
    const QString clientWarning = "1;Invalid list of email client mailboxes;The list of mailboxes associated with the "
                                  "definition differed from that retrieved from the chosen email client. NB. The list "
                                  "has been replaced with that taken from the email client";
    const struct {
        const char *name;
        QString client, list, input, failed;
        bool scripting;
        QStringList messages;
    } cases[] = {
        {"same list", "Outlook", "inbox,done,failed", "Inbox", "Failed", true, {}},
        {"stale list, failed gone", "Outlook", "Inbox", "Inbox", "Trash", true,
         {clientWarning, "2;Email client's 'Unsuccessfull' mailbox does not exist.;The specified 'Unsuccessfull' mailbox "
                         "(Trash) associated with the selected email client does not exist within the list of available "
                         "mailboxes."}},
        {"no client", "None", "", "", "", true, {}},
        {"unknown client", "Thunderbird", "", "", "", true,
         {"2;Unknown email client;The definition names the email client 'Thunderbird', which Tillerby does not know. "
          "Please choose one of the email clients of the 'Email client to use' menu."}},
        {"no scripting", "OSX Mail", "Inbox", "Inbox", "", false,
         {"2;Email client not available;The email client 'OSX Mail' can not be used on this system: Tillerby reaches "
          "email clients through AppleScript, which is not available on this system."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pErrors.Clear();
        calls.clear();
        if (!c.scripting)
            AppleScriptBridge::SetHandler({});
        Load({{"EmailMode", "3"}, {"EmailClientName", c.client}, {"EmailClientMailboxNames", c.list},
              {"EmailClientInputMailbox", c.input}, {"EmailClientFailedOutputMailbox", c.failed}});
        // Validation must report every problem through the collector and never throw.
        EXPECT_NO_THROW(page->Validate());
        EXPECT_EQ(Collected(), c.messages);
    }
}

} // namespace
