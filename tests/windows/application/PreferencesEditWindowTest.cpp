/*
 * Drives the preferences window through its tabs with simulated clicks and keys. It checks what
 * each page shows and what OK, Cancel, Escape, Revert, Defaults and the close box leave in the
 * preferences file and the store. SetUp saves the program's globals and swaps in the fixture's own
 * error, string, file, window and menu handlers, and TearDown puts the saved pointers back.
 * Secrets go to an in-memory hash, and the dialog seam collects alert messages into shown and
 * answers folder choosers with folderAnswer. Each test makes the store lazily through Store(),
 * reaches the window through Open() via pPreferenceWindow, and reads values back from the file
 * with InFile().
 */
#include "TestSupport.h"
#include "app/tbTY.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/SystemFolders.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/FileStaticText.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowMenuController.h"
#include "ui/base/WindowState.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/application/PreferencesEditWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// GoogleTest uses this overload when a failed expectation prints a QString, so the value appears
// as quoted text through its std::string form instead of as raw bytes.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Window = PreferencesEditWindow;

// A scratch Preferences folder with the real store and its file, a secret store that is a map,
// and the dialog seam recording the messages shown and answering folder choosers.
class PreferencesEditWindowTest : public ::testing::Test {
protected:
    // The order matters: the old globals are snapshotted before any is replaced, the separator
    // table is built before any Preferences exists, and the WindowState is in place before the
    // window class is registered and the menu handlers are installed.
    void SetUp() override
    {
        // The snapshot includes gPreferences, which only Store() replaces later. TearDown assigns
        // the tuple back in the same member order.
        pSaved = {gError, gStringHandler, gFileHandler, gWindowState, gWindowMenuController, gWindowHandler, gPreferences};
        pSavedAllowChange = gAllowChange;
        // The prior value is kept in pSavedAllowChange and restored in TearDown.
        gAllowChange = true;
        // Fixing the clock XMLFileEnvelope reads means files written during a test do not depend
        // on the real time.
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        gError = &pErrors;
        gStringHandler = &pStrings;
        gFileHandler = &pFiles;
        gWindowHandler = &pWindows;
        gWindowMenuController = &pMenus;
        // The quit handler ignores its code, so an error path that asks to quit does nothing in
        // the test process.
        Errors::SetQuitHandler([](int) {});
        // Start-up builds the separator table before the store.
        pApp.UTBuildCharDelimiterTable();
        // The secret store is the secrets hash. A write always succeeds. A read reports whether
        // the key exists, and an absent key leaves the out parameter as the hash's default string.
        // A delete succeeds only when it removed an entry.
        Preferences::SetSecretAccess({
            [this](const QString &key, const QString &secret) {
                secrets.insert(key, secret);
                return true;
            },
            [this](const QString &key, QString &secret) {
                secret = secrets.value(key);
                return secrets.contains(key);
            },
            [this](const QString &key) { return secrets.remove(key) > 0; },
        });
        // Every modal dialog returns 0 at once. Before it does, the messages on the current error
        // list are appended to shown, which is how tests see the alerts a rejected OK raises.
        DialogSeam::SetAnswerer([this](QDialog *) {
            if (auto list = gError->GetErrorList())
                shown += list->GetMessages();
            return 0;
        });
        // Folder choosers record their title in chooserTitles and return folderAnswer, which stays
        // empty unless a test sets it.
        DialogSeam::SetFileAnswerer([this](const FileDialogRequest &request) {
            chooserTitles << request.title;
            return folderAnswer;
        });
        pFolder = SystemFolders::Preferences();
        QDir().mkpath(pFolder);
        // Files left by an earlier run are removed, so each test starts without a preferences
        // file.
        ClearFolder();
        pState = std::make_unique<WindowState>();
        gWindowState = pState.get();
        Window::Register();
        pApp.SetMenuBar(Menu::Instance());
        pApp._ApplicationAddMenuHandlers();
    }
    void TearDown() override
    {
        // The window goes before the store it was opened from. The QPointer reads null if the
        // window has already been destroyed, so no double delete happens.
        if (window)
            delete window.data();
        store.reset();
        Preferences::SetEditWindowFactory({});
        Preferences::SetSecretAccess({});
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        XMLFileEnvelope::SetClock({});
        // Globals are restored before pState is freed, so gWindowState never points at the
        // fixture's deleted WindowState once TearDown returns.
        std::tie(gError, gStringHandler, gFileHandler, gWindowState, gWindowMenuController, gWindowHandler, gPreferences) = pSaved;
        gAllowChange = pSavedAllowChange;
        pState.reset();
        ClearFolder();
    }

    void ClearFolder()
    {
        // Only files matching the pattern are removed; anything else in the shared preferences
        // folder is left alone.
        for (const QFileInfo &item : QDir(pFolder).entryInfoList({"Tillerby *"}, QDir::Files))
            QFile::remove(item.filePath());
    }
    QString PrefsPath() const { return pFolder + QStringLiteral("/Tillerby Preferences.plist"); }
    // The result is empty both when the file is missing and when it cannot be opened. Tests treat
    // empty bytes as "no file was written".
    QByteArray FileBytes() const
    {
        QFile file(PrefsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The value the preferences file holds for the key; a null string when it holds none.
    QString InFile(const QString &key) const
    {
        // The key is spliced into the pattern as it stands. The non-greedy capture stops at the
        // first closing CDATA marker, so the first element with that key wins.
        // DotMatchesEverything lets a value span lines.
        const QRegularExpression element(QStringLiteral("<%1><!\\[CDATA\\[(.*?)\\]\\]></%1>").arg(key),
                                         QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = element.match(QString::fromUtf8(FileBytes()));
        return match.hasMatch() ? match.captured(1) : QString();
    }
    // A preferences file as an earlier run left it: the defaults with these values.
    void WriteFile(const QList<std::pair<QString, QString>> &values)
    {
        // A separate Preferences object writes the file, not the fixture's store, so a later
        // Store() reads it the way start-up would.
        Preferences seed;
        for (const auto &[key, value] : values)
            seed.SetPreference(key, value);
        seed.SavePreferences();
    }
    // The program's store, as start-up makes it from the file.
    Preferences &Store()
    {
        // The store is made once per test, or again after store.reset(). It is published as
        // gPreferences so the menu and the window code reach the same object.
        if (!store) {
            store = std::make_unique<Preferences>();
            gPreferences = store.get();
        }
        return *store;
    }
    Window *Open(qint32 panel = 0)
    {
        // If the window is already open, Edit reuses it and only switches panels. A null result
        // means no window was made. The exposure wait ensures it is on screen before keys and
        // clicks are sent.
        Store().Edit(panel);
        window = qobject_cast<Window *>(Store().pPreferenceWindow.data());
        if (window) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, TestSupport::kFarTimeoutMs));
        }
        return window;
    }
    void ClickTab(int tab)
    {
        QTabBar *bar = window->Pref_TP()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        // An ASSERT inside a void helper returns only from the helper, so the calling test carries
        // on after a failed tab switch.
        ASSERT_EQ(window->Pref_TP()->currentIndex(), tab);
    }
    static void Toggle(QCheckBox *box)
    {
        // The space key toggles only a focused check box, hence the focus call first.
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }
    // Chooses the item by stepping through the menu with the arrow keys, as a user may.
    static void Choose(ExtdPopupMenu *popup, const QString &item)
    {
        popup->setFocus();
        // Home starts from the first row. The loop is capped at count() steps, so a missing item
        // fails the assertion instead of cycling forever.
        QTest::keyClick(popup, Qt::Key_Home);
        for (int step = 0; step < popup->count() && popup->GetText() != item; ++step)
            QTest::keyClick(popup, Qt::Key_Down);
        ASSERT_EQ(popup->GetText(), item);
    }
    static void Retype(FieldEditor *field, const QString &text)
    {
        // The click near the left edge focuses the field, SelectAll plus Backspace empties it, and
        // the text is typed key by key. Per-keystroke filtering in the field therefore applies, as
        // the port test relies on.
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, field->height() / 2));
        field->SelectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // This is also true when the window was deleted, since the QPointer then reads null.
    bool Closed() const { return !window || !window->isVisible(); }
    bool MenuEnabled()
    {
        // Menu items are refreshed before the flag is read, so the result follows the current
        // gPreferences and whether the window is open.
        Menu::Instance()->UpdateMenuItems();
        return Menu::Instance()->FindItem(QStringLiteral("EditPreferences"))->Enabled();
    }
    // What a page shows, one line a control, for comparing whole pages at once.
    QStringList Shown(int tab) const
    {
        QStringList lines;
        // Lines follow PageControls order, so comparisons against kDefaultPages are
        // order-sensitive. A plain QLabel gives a line only when it is named TimeoutSeconds_ST;
        // buttons and other controls give none.
        for (QWidget *control : window->PageControls(tab)) {
            const QString name = control->objectName();
            if (auto *box = qobject_cast<QCheckBox *>(control))
                lines << name + (box->isChecked() ? QStringLiteral(" on") : QStringLiteral(" off"));
            else if (auto *popup = qobject_cast<ExtdPopupMenu *>(control))
                lines << name + QStringLiteral(" ") + popup->GetText();
            else if (auto *field = qobject_cast<FieldEditor *>(control))
                lines << name + QStringLiteral(" ") + field->Text();
            else if (auto *slider = qobject_cast<QSlider *>(control))
                lines << name + QStringLiteral(" ") + QString::number(slider->value());
            else if (auto *label = qobject_cast<FileStaticText *>(control))
                lines << name + QStringLiteral(" ") + label->text();
            else if (name == QLatin1String("TimeoutSeconds_ST"))
                lines << name + QStringLiteral(" ") + qobject_cast<QLabel *>(control)->text();
        }
        return lines;
    }

    std::unique_ptr<Preferences> store;
    QPointer<Window> window;
    // secrets is the whole secret store for a test. shown and chooserTitles only grow unless a
    // test clears them. folderAnswer is what every folder chooser returns.
    QHash<QString, QString> secrets;
    QStringList shown;
    QStringList chooserTitles;
    QString folderAnswer;

private:
    std::tuple<Errors *, StringHandler *, FileHandler *, WindowState *, WindowMenuController *, WindowHandler *,
               Preferences *>
        pSaved;
    bool pSavedAllowChange = false;
    Errors pErrors;
    StringHandler pStrings;
    FileHandler pFiles;
    WindowHandler pWindows;
    WindowMenuController pMenus;
    std::unique_ptr<WindowState> pState;
    QString pFolder;
    // Declared last, pApp is destroyed first among the members, before the handlers and
    // WindowState the fixture owns.
    tbTY pApp;
};

// Indexed by tab in the order of Window's tab constants. Each entry is what Shown gives on a fresh
// window with no preferences file; for example, the last page shows both the slider and its label
// at 30.
const QStringList kDefaultPages[] = {
    {"Warning_CB on", "AutoStart_CB off", "DefnValidate_CB off", "CheckVersion_CB off"},
    {"NoOfEmailDisplay_PM 50", "EmailSize_PM 100 Kb"},
    {"EudoraFolder_ST < No file/folder Selected >", "EudoraAttachFolder_ST < No file/folder Selected >",
     "EudoraPartsFolder_ST < No file/folder Selected >"},
    {"FilterTab_CB on", "DataSeparator_PM Return", "SubFieldSeparator_PM Return"},
    {"DisplayReport_CB off", "DisplayStatistics_CB off", "SendEmail_CB off", "Background_CB on", "ReportDays_PM Never"},
    {"SMTPHost_EF ", "SMTPAccount_EF ", "SMTPPassword_EF ", "EmailFontName_PM System", "EmailFontSize_PM 11",
     "NotificationEmailDays_PM Never"},
    {"POPPort_EF 110", "POPSSLPort_EF 995", "SMTPPort_EF 25", "IMAPPort_EF 143", "IMAPSSLPort_EF 993",
     "ServerTimeout_SL 30", "TimeoutSeconds_ST 30"},
};

}

TEST_F(PreferencesEditWindowTest, FirstOpeningShowsGeneralAndEveryPageLoadsTheDefaultsWithoutCountingAsAnEdit)
{
    // This runs with no preferences file, so every page must show the built-in defaults.
    ASSERT_TRUE(Open());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Application Preferences"));
    EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kGeneral));
    EXPECT_EQ(window->PanelChangeStatus(Window::kGeneral), int(Window::kLoaded));
    // Pages load when first shown, not before.
    EXPECT_EQ(window->PanelChangeStatus(Window::kAdvanced), int(Window::kNotLoaded));
    // Clicking through every tab loads each page once. Loading alone leaves each status at kLoaded
    // rather than kChanged.
    for (int tab = 0; tab < Window::kTabCount; ++tab) {
        ClickTab(tab);
        EXPECT_EQ(Shown(tab), kDefaultPages[tab]) << tab;
        EXPECT_EQ(window->PanelChangeStatus(tab), int(Window::kLoaded)) << tab;
    }
    // The window's idle pass, which turns Revert on after an edit, has run and left it off.
    ASSERT_TRUE(TestSupport::WaitForTick(window->Idle_TM()));
    EXPECT_FALSE(window->Revert_PB()->isEnabled());
    // The loop ended on the last tab, the ports page, whose first port field takes the focus.
    EXPECT_EQ(window->focusWidget(), window->POPPort_EF());
    // The font list: "System", a separator, then the installed fonts.
    EXPECT_EQ(window->EmailFontName_PM()->RowText(1), QStringLiteral("-"));
    EXPECT_GT(window->EmailFontName_PM()->count(), 2);
}

TEST_F(PreferencesEditWindowTest, EachPageHandsItsOwnKeysToTheFileOnOK)
{
    // The chooser can only return a folder that exists, so it is created first and handed to
    // folderAnswer in each case.
    const QString eudora = TestSupport::HomeFolder() + QStringLiteral("/Eudora Folder");
    ASSERT_TRUE(QDir().mkpath(eudora));
    const struct {
        int tab;
        std::function<void(Window *)> edit;
        // expected lists every key the page writes, edited or not. For the folder page, the value
        // is Base64 of the folder name, a tab and the full path; the two folders left unchosen are
        // written empty.
        QList<std::pair<QString, QString>> expected;
    } cases[] = {
        {Window::kGeneral, [](Window *w) { Toggle(w->AutoStart_CB()); Toggle(w->Warning_CB()); },
         {{"DisplayWarnings", "false"}, {"AutoStartProcessing", "true"}, {"ValidateBeforeEditing", "false"},
          {"CheckVersionOnLaunch", "false"}}},
        {Window::kEmail, [](Window *w) { Choose(w->NoOfEmailDisplay_PM(), "300"); Choose(w->EmailSize_PM(), "1 Mb"); },
         {{"NoOfMailboxEmailToDisplay", "300"}, {"EmailSummaryMaxSize", "1 Mb"}}},
        {Window::kEudora, [](Window *w) { QTest::mouseClick(w->SelectEudoraFolder_PB(), Qt::LeftButton); },
         {{"EudoraClassicFolder", QString::fromLatin1((QStringLiteral("Eudora Folder\t") + eudora).toUtf8().toBase64())},
          {"EudoraClassicAttachmentsFolder", ""}, {"EudoraClassicPartsFolder", ""}}},
        {Window::kData, [](Window *w) { Toggle(w->FilterTab_CB()); Choose(w->DataSeparator_PM(), "Comma"); },
         {{"FilterOutAllTabs", "false"}, {"DataExtractionSeparator", "Comma"}, {"SubFieldSeparator", "Return"}}},
        {Window::kProcessing, [](Window *w) { Toggle(w->SendEmail_CB()); Choose(w->ReportDays_PM(), "7"); },
         {{"ProcessingInBackground", "true"}, {"DisplayProcessingReport", "false"}, {"SendNotificationEmail", "true"},
          {"DisplayProcessingStatistics", "false"}, {"FilesProcessReportDays", "7"}}},
        {Window::kNotifications,
         [](Window *w) {
             Retype(w->SMTPHost_EF(), "Mail.Example.com");
             Retype(w->SMTPAccount_EF(), "Office");
             Choose(w->EmailFontSize_PM(), "12");
         },
         {{"SMTPHost", "Mail.Example.com"}, {"SMTPAccount", "Office"}, {"SMTPPassword", ""}, {"EmailFontName", "System"},
          {"EmailFontSize", "12"}, {"FilesNotificationEmailDays", "Never"}}},
        {Window::kAdvanced,
         [](Window *w) {
             // One Right key moves the slider from 30 to 35 in the expected values, so a single
             // step is 5 seconds.
             Retype(w->POPPort_EF(), "1110");
             w->ServerTimeout_SL()->setFocus();
             QTest::keyClick(w->ServerTimeout_SL(), Qt::Key_Right);
         },
         {{"POP3Port", "1110"}, {"POPSSLPort", "995"}, {"SMTPPort", "25"}, {"IMAPPort", "143"}, {"IMAPSSLPort", "993"},
          {"EmailServerTimeout", "35"}}},
    };
    for (const auto &c : cases) {
        // The file is removed and the store dropped, so nothing carries over from the previous
        // case; Open() then makes a fresh store.
        ClearFolder();
        store.reset();
        folderAnswer = eudora;
        ASSERT_TRUE(Open());
        ClickTab(c.tab);
        c.edit(window);
        // Only a page marked kChanged is expected in the file, as the closing check of each case
        // confirms.
        EXPECT_EQ(window->PanelChangeStatus(c.tab), int(Window::kChanged)) << c.tab;
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
        EXPECT_TRUE(Closed()) << c.tab;
        for (const auto &[key, value] : c.expected)
            EXPECT_EQ(InFile(key), value) << c.tab << " " << key.toStdString();
        // Choosing Comma also updates the gDEDelimiter global once OK has saved.
        if (c.tab == Window::kData) {
            EXPECT_EQ(gDEDelimiter, QStringLiteral(","));
        }
        // Only the edited page was written: the file keeps another page's defaults.
        const QString other = c.tab == Window::kGeneral ? QStringLiteral("NoOfMailboxEmailToDisplay") : QStringLiteral("DisplayWarnings");
        EXPECT_EQ(InFile(other), Store().GetPreference(other)) << c.tab;
    }
    // The store refreshes what follows the preferences when it writes its file.
    EXPECT_EQ(gEudoraFolder, QString());
    ClearFolder();
    store.reset();
    ASSERT_TRUE(Open(Window::kEudora));
    // Opening straight on the folder page, the label shows the chosen folder's name in angle
    // brackets. The chooser's title is checked through the recorded titles.
    QTest::mouseClick(window->SelectEudoraFolder_PB(), Qt::LeftButton);
    EXPECT_EQ(window->EudoraFolder_ST()->text(), QStringLiteral("< Eudora Folder >"));
    EXPECT_EQ(chooserTitles.last(), QStringLiteral("Eudora Folder Selection"));
    window->close();
    // Closing through the window saves, which sets gEudoraFolder. Canonical paths make the same
    // folder compare equal however it is spelled.
    EXPECT_EQ(QDir(gEudoraFolder).canonicalPath(), QDir(eudora).canonicalPath());
}

TEST_F(PreferencesEditWindowTest, SMTPPasswordIsMaskedAndGoesToTheSecretStoreNotTheFile)
{
    ASSERT_TRUE(Open(Window::kNotifications));
    Retype(window->SMTPPassword_EF(), QStringLiteral("Pa55word"));
    // Password() reports that the field masks its text.
    EXPECT_TRUE(window->SMTPPassword_EF()->Password());
    // A password never leaves its field through the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // Copy from a selected password must leave the clipboard at its earlier text.
    window->SMTPPassword_EF()->SelectAll();
    window->SMTPPassword_EF()->_EditCopy_Action();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(secrets.value(QStringLiteral("SMTPPassword")), QStringLiteral("Pa55word"));
    // The file keeps the key, but with an empty value, and the password's bytes appear nowhere in
    // it.
    EXPECT_EQ(InFile(QStringLiteral("SMTPPassword")), QString(""));
    EXPECT_FALSE(FileBytes().contains("Pa55word"));

    // Only the letter case changed: still a new password.
    ASSERT_TRUE(Open(Window::kNotifications));
    // On reopening, the field is filled from the secret store.
    EXPECT_EQ(window->SMTPPassword_EF()->Text(), QStringLiteral("Pa55word"));
    // pa55word differs from Pa55word only in letter case, yet the store must take it, so the
    // comparison with the stored password is case-sensitive.
    Retype(window->SMTPPassword_EF(), QStringLiteral("pa55word"));
    Retype(window->SMTPHost_EF(), QStringLiteral("SMTP.example.com"));
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    EXPECT_EQ(secrets.value(QStringLiteral("SMTPPassword")), QStringLiteral("pa55word"));
    EXPECT_EQ(InFile(QStringLiteral("SMTPHost")), QStringLiteral("SMTP.example.com"));
}

TEST_F(PreferencesEditWindowTest, StoredValuesAreShownAsThePagesReadThem)
{
    // A folder entry in the stored Base64 form whose path does not exist.
    const QString gone = QString::fromLatin1(QByteArray("Gone\t/nonexistent/Gone").toBase64());
    // These are values in forms the pages must normalise or fall back from: other letter cases, a
    // non-boolean, counts missing from the menus, an unknown font, an over-range timeout and a
    // non-numeric port.
    WriteFile({{"DisplayWarnings", "false"}, {"AutoStartProcessing", "TRUE"}, {"CheckVersionOnLaunch", "yes"},
               {"NoOfMailboxEmailToDisplay", "75"}, {"EmailSummaryMaxSize", "250 kb"},
               {"EudoraClassicFolder", gone}, {"DataExtractionSeparator", "comma"},
               {"FilesProcessReportDays", "10"}, {"EmailFontName", "No Such Font"},
               {"FilesNotificationEmailDays", "14"}, {"EmailServerTimeout", "500"}, {"POP3Port", "abc"}});
    ASSERT_TRUE(Open());
    const struct {
        int tab;
        const char *control;
        // Traced outcomes: TRUE reads as on and yes as off. 75 is not a count row, so 10 is shown;
        // 10 report days falls to 1, but 14 notification days is kept. A 500-second timeout
        // becomes 300 on both slider and label. The missing folder is marked not located, the
        // unknown font falls back to System, and abc stays in the port field as stored.
        const char *shows;
    } cases[] = {
        {Window::kGeneral, "Warning_CB", "off"},
        {Window::kGeneral, "AutoStart_CB", "on"},
        {Window::kGeneral, "CheckVersion_CB", "off"},
        {Window::kEmail, "NoOfEmailDisplay_PM", "10"},
        {Window::kEmail, "EmailSize_PM", "250 Kb"},
        {Window::kEudora, "EudoraFolder_ST", "Gone - File Not Located"},
        {Window::kData, "DataSeparator_PM", "Comma"},
        {Window::kProcessing, "ReportDays_PM", "1"},
        {Window::kNotifications, "EmailFontName_PM", "System"},
        {Window::kNotifications, "NotificationEmailDays_PM", "14"},
        {Window::kAdvanced, "ServerTimeout_SL", "300"},
        {Window::kAdvanced, "TimeoutSeconds_ST", "300"},
        {Window::kAdvanced, "POPPort_EF", "abc"},
    };
    for (const auto &c : cases) {
        // The tab is clicked only when it is not already current.
        if (window->Pref_TP()->currentIndex() != c.tab)
            ClickTab(c.tab);
        const QString line = QString::fromLatin1(c.control) + QStringLiteral(" ") + QString::fromLatin1(c.shows);
        EXPECT_TRUE(Shown(c.tab).contains(line)) << line.toStdString() << " in " << Shown(c.tab).join(" | ").toStdString();
    }
    // A page saved as shown writes what its controls hold.
    ClickTab(Window::kEmail);
    // Only the email page is edited, so it is written with what its controls hold: the normalised
    // 10 count and the chosen size.
    Choose(window->EmailSize_PM(), QStringLiteral("Unlimited"));
    // The folder page is shown but left unedited; its stored entry reaches the file unchanged.
    ClickTab(Window::kEudora);
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(InFile(QStringLiteral("NoOfMailboxEmailToDisplay")), QStringLiteral("10"));
    EXPECT_EQ(InFile(QStringLiteral("EmailSummaryMaxSize")), QStringLiteral("Unlimited"));
    EXPECT_EQ(InFile(QStringLiteral("EudoraClassicFolder")), gone);
}

TEST_F(PreferencesEditWindowTest, CancelLeavesTheFileAndTheStoreAsTheyWereAndTheCloseBoxSaves)
{
    // A file with one value, so before holds the exact bytes later compared against.
    WriteFile({{"SMTPHost", "mail.example.com"}});
    const QByteArray before = FileBytes();
    ASSERT_TRUE(Open());
    Toggle(window->CheckVersion_CB());
    ClickTab(Window::kNotifications);
    Retype(window->SMTPHost_EF(), QStringLiteral("other.example.com"));
    ClickTab(Window::kAdvanced);
    Retype(window->SMTPPort_EF(), QStringLiteral("2525"));
    // Three pages were edited, yet Cancel writes none of them, and the store keeps its values.
    QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(Store().GetPreference(QStringLiteral("SMTPHost")), QStringLiteral("mail.example.com"));
    EXPECT_EQ(Store().GetPreference(QStringLiteral("CheckVersionOnLaunch")), QStringLiteral("false"));

    // Escape is Cancel too.
    ASSERT_TRUE(Open());
    // The window reopens on the page that was current when it was cancelled.
    EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kAdvanced));
    ClickTab(Window::kGeneral);
    Toggle(window->CheckVersion_CB());
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(FileBytes(), before);

    ASSERT_TRUE(Open());
    Toggle(window->CheckVersion_CB());
    // Closing through the window keeps the edit and writes the file, unlike Cancel and Escape.
    window->close();

    ASSERT_TRUE(Closed());
    EXPECT_EQ(InFile(QStringLiteral("CheckVersionOnLaunch")), QStringLiteral("true"));
}

TEST_F(PreferencesEditWindowTest, EditsSurviveTabChangesAndRevertDiscardsThemWithinATick)
{
    ASSERT_TRUE(Open());
    Toggle(window->AutoStart_CB());
    // Revert turns on only after the idle timer has fired once following an edit.
    ASSERT_TRUE(TestSupport::WaitForTick(window->Idle_TM()));
    ASSERT_TRUE(window->Revert_PB()->isEnabled());
    ClickTab(Window::kData);
    Choose(window->SubFieldSeparator_PM(), QStringLiteral("Bar"));
    ClickTab(Window::kGeneral);
    EXPECT_TRUE(window->AutoStart_CB()->isChecked());
    // Leaving a page keeps both its edit and its kChanged status.
    EXPECT_EQ(window->PanelChangeStatus(Window::kData), int(Window::kChanged));

    // Revert reloads the current page from stored values and returns other loaded pages to
    // kNotLoaded, so they reload from the store when next shown.
    QTest::mouseClick(window->Revert_PB(), Qt::LeftButton);
    EXPECT_FALSE(window->AutoStart_CB()->isChecked());
    EXPECT_EQ(window->PanelChangeStatus(Window::kGeneral), int(Window::kLoaded));
    EXPECT_EQ(window->PanelChangeStatus(Window::kData), int(Window::kNotLoaded));
    // After the next idle tick, with no edits left, Revert is off again.
    ASSERT_TRUE(TestSupport::WaitForTick(window->Idle_TM()));
    EXPECT_FALSE(window->Revert_PB()->isEnabled());
    ClickTab(Window::kData);
    EXPECT_EQ(window->SubFieldSeparator_PM()->GetText(), QStringLiteral("Return"));
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    // Nothing was left to save: the store wrote no file.
    EXPECT_TRUE(FileBytes().isEmpty());
}

TEST_F(PreferencesEditWindowTest, DefaultsFillEveryPageAndReachTheStoreOnlyThroughOK)
{
    // The file holds values from several pages plus keys no page shows, the schedule mode and an
    // SQL template.
    WriteFile({{"DisplayWarnings", "false"}, {"SMTPHost", "mail.example.com"}, {"POP3Port", "1110"},
               {"DataExtractionSeparator", "Bar"}, {"ScheduleStartMode", "At"},
               {"SQLSELECTTemplate", "SELECT [columns] FROM [source]"}});
    const QByteArray before = FileBytes();
    ASSERT_TRUE(Open(Window::kAdvanced));
    // Defaults fills the pages' controls but leaves the file and the store alone until OK.
    QTest::mouseClick(window->Defaults_PB(), Qt::LeftButton);
    EXPECT_EQ(Shown(Window::kAdvanced), kDefaultPages[Window::kAdvanced]);
    ClickTab(Window::kData);
    EXPECT_EQ(Shown(Window::kData), kDefaultPages[Window::kData]);
    QTest::mouseClick(window->Cancel_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(Store().GetPreference(QStringLiteral("POP3Port")), QStringLiteral("1110"));

    // Revert after Defaults shows the stored values again.
    ASSERT_TRUE(Open(Window::kAdvanced));
    QTest::mouseClick(window->Defaults_PB(), Qt::LeftButton);
    ASSERT_TRUE(TestSupport::WaitForTick(window->Idle_TM()));
    ASSERT_TRUE(window->Revert_PB()->isEnabled());
    // Revert restores the stored port on the current page, and the stored warning flag on a page
    // loaded afterwards.
    QTest::mouseClick(window->Revert_PB(), Qt::LeftButton);
    EXPECT_EQ(window->POPPort_EF()->Text(), QStringLiteral("1110"));
    ClickTab(Window::kGeneral);
    EXPECT_FALSE(window->Warning_CB()->isChecked());

    // OK stores the defaults of the keys the pages show, those of pages never opened included;
    // the schedule and the SQL templates keep theirs.
    QTest::mouseClick(window->Defaults_PB(), Qt::LeftButton);
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(InFile(QStringLiteral("DisplayWarnings")), QStringLiteral("true"));
    EXPECT_EQ(InFile(QStringLiteral("SMTPHost")), QString(""));
    EXPECT_EQ(InFile(QStringLiteral("POP3Port")), QStringLiteral("110"));
    EXPECT_EQ(InFile(QStringLiteral("DataExtractionSeparator")), QStringLiteral("Return"));
    EXPECT_EQ(InFile(QStringLiteral("ScheduleStartMode")), QStringLiteral("At"));
    EXPECT_EQ(InFile(QStringLiteral("SQLSELECTTemplate")), QStringLiteral("SELECT [columns] FROM [source]"));
}

TEST_F(PreferencesEditWindowTest, PortFieldsTakeOnlyPortNumbers)
{
    ASSERT_TRUE(Open(Window::kAdvanced));
    FieldEditor *port = window->IMAPPort_EF();
    // Every non-digit is dropped as typed, so 1a4-3 and a space give 143.
    Retype(port, QStringLiteral("1a4-3 "));
    EXPECT_EQ(port->Text(), QStringLiteral("143"));
    // Typing 4567 after 143 keeps only 45, since the field stops at five digits: 14345.
    QTest::keyClicks(port, QStringLiteral("4567"));
    EXPECT_EQ(port->Text(), QStringLiteral("14345"));
    port->SelectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("port 99x3"));
    // Paste filters the same way: port 99x3 becomes 993, replacing the selection.
    port->_EditPaste_Action();
    EXPECT_EQ(port->Text(), QStringLiteral("993"));

    const QByteArray before = FileBytes();
    const struct {
        const char *typed;
        bool accepted;
    } cases[] = {{"", false}, {"0", false}, {"65536", false}, {"99999", false}, {"00025", true}, {"65535", true}};
    for (const auto &c : cases) {
        // A refused OK leaves the window open, so it is reopened only after an accepted case
        // closed it.
        if (Closed()) {
            ASSERT_TRUE(Open(Window::kAdvanced));
        }
        Retype(window->SMTPPort_EF(), QString::fromLatin1(c.typed));
        // The field's page is left first to show that a refused OK switches back to it.
        ClickTab(Window::kGeneral);
        shown.clear();
        QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
        EXPECT_EQ(Closed(), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(InFile(QStringLiteral("SMTPPort")), QString::fromLatin1(c.typed));
            EXPECT_TRUE(shown.isEmpty());
        } else {
            // Exactly one alert names the SMTP port. The window returns to that page and field,
            // and the file is untouched.
            ASSERT_EQ(shown.size(), 1) << c.typed;
            EXPECT_TRUE(shown.first().contains(QStringLiteral("SMTP port"))) << shown.first().toStdString();
            EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kAdvanced));
            EXPECT_EQ(window->focusWidget(), window->SMTPPort_EF());
            EXPECT_EQ(FileBytes(), before);
        }
    }
}

TEST_F(PreferencesEditWindowTest, OpensOnTheAskedOrTheRememberedPageAndPagesByKeyboard)
{
    ASSERT_TRUE(Open());
    ClickTab(Window::kAdvanced);
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    ASSERT_TRUE(Closed());
    // The page shown at OK is remembered, and the window reopens on it.
    ASSERT_TRUE(Open());
    EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kAdvanced));
    EXPECT_EQ(window->focusWidget(), window->POPPort_EF());

    // On the open window, panel 0 is "General" and panel 2 the Eudora page; still one window.
    QPointer<Window> first = window;
    // Edit on the open window reuses it and only switches the page.
    ASSERT_TRUE(Open(0));
    EXPECT_EQ(window, first);
    EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kGeneral));
    ASSERT_TRUE(Open(2));
    EXPECT_EQ(window->Pref_TP()->currentIndex(), int(Window::kEudora));
    EXPECT_EQ(window->focusWidget(), window->SelectEudoraFolder_PB());

    // The paging keys never wrap, and reach the window from a pop-up menu too.
    const struct {
        int from;
        Qt::Key key;
        int to;
    } cases[] = {
        {Window::kAdvanced, Qt::Key_PageUp, Window::kAdvanced},
        {Window::kGeneral, Qt::Key_PageDown, Window::kGeneral},
        {Window::kData, Qt::Key_PageUp, Window::kProcessing},
        {Window::kData, Qt::Key_PageDown, Window::kEudora},
    };
    for (const auto &c : cases) {
        ClickTab(c.from);
        // From the data page the key is sent to the separator pop-up. Its text must not change, so
        // the window takes the paging key rather than the menu.
        QWidget *target = c.from == Window::kData ? static_cast<QWidget *>(window->DataSeparator_PM()) : window.data();
        target->setFocus();
        const QString before = c.from == Window::kData ? window->DataSeparator_PM()->GetText() : QString();
        QTest::keyClick(target, c.key);
        EXPECT_EQ(window->Pref_TP()->currentIndex(), c.to) << c.from;
        if (c.from == Window::kData) {
            EXPECT_EQ(window->DataSeparator_PM()->GetText(), before);
        }
    }
    // Paging and reopening made no edits.
    EXPECT_FALSE(window->ChangesMade());
}

TEST_F(PreferencesEditWindowTest, TheMenuCommandOpensTheWindowAndIsOffWhileItIsOpen)
{
    // Makes the store, and so gPreferences, without opening a window.
    Store();
    EXPECT_TRUE(MenuEnabled());
    EXPECT_TRUE(Menu::Instance()->Dispatch(QStringLiteral("EditPreferences")));
    window = qobject_cast<Window *>(Store().pPreferenceWindow.data());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(Store().HasPreferenceWindow());
    // The command is off while the window exists, and on again once OK has closed it.
    EXPECT_FALSE(MenuEnabled());
    QTest::mouseClick(window->OK_PB(), Qt::LeftButton);
    EXPECT_FALSE(Store().HasPreferenceWindow());
    EXPECT_TRUE(MenuEnabled());
    // With no store published, the command is off.
    gPreferences = nullptr;
    EXPECT_FALSE(MenuEnabled());
}

TEST_F(PreferencesEditWindowTest, NoPageHasClippedOrOverlappingControls)
{
    ASSERT_TRUE(Open());
    const QRect pane = window->Pref_TP()->geometry();
    for (int tab = 0; tab < Window::kTabCount; ++tab) {
        ClickTab(tab);
        QList<QWidget *> visible;
        for (QWidget *control : window->PageControls(tab)) {
            ASSERT_TRUE(control->isVisible()) << control->objectName().toStdString();
            visible << control;
        }
        // The window's own visible push buttons are checked alongside each page's controls.
        for (QWidget *control : window->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (qobject_cast<QPushButton *>(control) && control->isVisible() && !visible.contains(control))
                visible << control;
        for (QWidget *control : visible) {
            const QString name = control->objectName() + QStringLiteral(" on tab ") + QString::number(tab);
            if (window->PageControls(tab).contains(control)) {
                // Page controls must lie inside the tab pane, and every checked control inside the
                // window.
                EXPECT_TRUE(pane.contains(control->geometry())) << name.toStdString();
            }
            EXPECT_TRUE(window->rect().contains(control->geometry())) << name.toStdString();
            if (auto *label = qobject_cast<QLabel *>(control)) {
                const QFontMetrics metrics(label->font());
                if (!label->wordWrap()) {
                    // A single-line label must fit its text's width, and any label its font's line
                    // height.
                    EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << name.toStdString();
                }
                EXPECT_LE(metrics.height(), label->height()) << name.toStdString();
            }
            if (auto *button = qobject_cast<QPushButton *>(control)) {
                // A button must be at least 8 pixels wider than its text.
                EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()) + 8, button->width())
                    << name.toStdString();
            }
            for (QWidget *other : visible) {
                // Comparing pointers tests each pair once instead of twice.
                if (other != control && control < other) {
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << name.toStdString() << " overlaps " << other->objectName().toStdString();
                }
            }
        }
        // Controls of other pages are hidden.
        for (int page = 0; page < Window::kTabCount; ++page) {
            if (page == tab)
                continue;
            for (QWidget *control : window->PageControls(page)) {
                EXPECT_FALSE(control->isVisible()) << control->objectName().toStdString();
            }
        }
    }
    // Five digits fit a port field.
    FieldEditor *port = window->POPPort_EF();
    // A port field must fit the widest five-digit value plus 6 pixels.
    EXPECT_GE(port->width(), QFontMetrics(port->font()).horizontalAdvance(QStringLiteral("65535")) + 6);
}
