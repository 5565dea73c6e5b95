/*
 * Checks the application's shared menu bar against a fixed table of expected menus and rows, then
 * covers name lookup, conversion of shortcuts and captions to Qt, macOS menu roles, the QMenuBar
 * built for each window, and the URLs the Help commands ask to show. The fixture builds a tbTY,
 * installs Menu::Instance() as its menu bar, then adds its handlers. A hook diverts URL opening
 * into the shown list, so a triggered command can be observed without opening anything. TearDown
 * clears the hook, destroys the application and then releases the menu singleton.
 */
#include "BuildInfo.h"
#include "app/tbTY.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QMenu>
#include <QMenuBar>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One expected entry of a menu, in the order Flatten produces; a separator is written with the
// caption "-" and no shortcut, and the test decides separator-ness from the caption alone.
struct Row {
    const char *name;  // empty for a separator
    const char *text;
    const char *shortcut;
    // Checked only for rows that are not separators, so the value given on separator rows is never
    // compared.
    bool autoEnable;
    // Compared with the depth Flatten records, so a depth-1 row must come right after its submenu
    // row or after a sibling in that submenu, before the next depth-0 row.
    int depth;         // 1 inside a submenu
};

// One top-level menu with its name, its title and its rows in flattened order; an empty rows list,
// as for Window, requires the menu to have no children at all.
struct MenuRows {
    const char *name;
    const char *text;
    std::vector<Row> rows;
};

// The menu bar as the program must show it.
const std::vector<MenuRows> &ExpectedMenus()
{
    // Built once on first call and shared by every test; captions here are the raw Text() values,
    // so "Scripts && Editors" really holds two ampersands while "Replace & Find" holds one.
    static const std::vector<MenuRows> menus = {
        {"UntitledMenu11", "File", {
            {"FileDefnControl", "Definition Control", "Cmd+1", false, 0},
            {"", "-", "", false, 0},
            {"FileBASICScriptMaint", "BASIC Script Maintenance", "Cmd+2", false, 0},
            {"FileSQLScriptMaint", "SQL Script Maintenance", "Cmd+3", false, 0},
            {"", "-", "", false, 0},
            {"FileProcessingReports", "Processing Reports", "Cmd+4", false, 0},
            {"FileNotificationEmail", "Notification Email", "Cmd+5", false, 0},
            {"", "-", "", false, 0},
            {"FilePageSetup", "Page Setup...", "", false, 0},
            {"FilePrint", "Print", "Cmd+P", false, 0},
            {"", "-", "", false, 0},
            {"FileCloseWindow", "Close Window", "Cmd+W", false, 0},
            {"", "-", "", false, 0},
            {"FileQuit", "Quit", "Cmd+Q", true, 0},
        }},
        {"UntitledMenu6", "Edit", {
            {"EditUndo", "Undo", "Cmd+Z", false, 0},
            {"", "-", "", false, 0},
            {"EditCut", "Cut", "Cmd+X", false, 0},
            {"EditCopy", "Copy", "Cmd+C", false, 0},
            {"EditPaste", "Paste", "Cmd+V", false, 0},
            {"EditClear", "Clear", "", false, 0},
            {"", "-", "", false, 0},
            {"EditSelectAll", "Select All", "Cmd+A", false, 0},
            {"", "-", "", false, 0},
            {"EditFind", "Find", "", true, 0},
            {"FindFind", "Find...", "Cmd+F", false, 1},
            {"FindNext", "Find Next", "Cmd+G", false, 1},
            {"FindReplaceFind", "Replace & Find", "Cmd+L", false, 1},
            {"FindReplaceAll", "Replace All", "", false, 1},
            {"", "-", "", false, 0},
            {"EditPreferences", "Preferences...", "Cmd+,", false, 0},
        }},
        {"DefinitionsMenu", "Definitions", {
            {"DefnNew", "New Definition", "Cmd+N", false, 0},
            {"DefnEdit", "Edit Definition", "Cmd+E", false, 0},
            {"", "-", "", false, 0},
            {"DefnTest", "Test Definition", "Cmd+T", true, 0},
            {"DefnSave", "Save Definition", "Cmd+S", false, 0},
            {"", "-", "", false, 0},
            {"DefnProcess", "Process Definition(s)", "Cmd+R", true, 0},
        }},
        {"ScriptsMenu", "Scripts", {
            {"ScriptsNew", "New Script", "Cmd+Shift+N", false, 0},
            {"ScriptsEdit", "Edit Script", "Cmd+Shift+E", false, 0},
            {"", "-", "", false, 0},
            {"ScriptsCompile", "Compile Script", "Cmd+Shift+H", false, 0},
            {"ScriptsTest", "Test Script", "Cmd+Shift+T", false, 0},
            {"", "-", "", false, 0},
            {"ScriptsSave", "Save Script", "Cmd+Shift+S", false, 0},
        }},
        {"WindowMenu", "Window", {}},
        {"HelpMenu", "Help", {
            {"HelpHomePage", "Tillerby Home Page", "", true, 0},
            {"HelpSupport", "Submit Support Request", "", true, 0},
            {"HelpFeedback", "Submit Feedback Report", "", true, 0},
            {"", "-", "", false, 0},
            {"HelpOnlineManual", "Online Manual", "", true, 0},
            {"OnlineManualPart1", "Introduction", "", true, 1},
            {"OnlineManualPart2", "Getting Started", "", true, 1},
            {"OnlineManualPart3", "Scanning Definitions", "", true, 1},
            {"OnlineManualPart4", "Processing Definitions", "", true, 1},
            {"OnlineManualPart5", "Scripts && Editors", "", true, 1},
            {"OnlineManualPart6", "Application Preferences", "", true, 1},
            {"OnlineManualPart7", "Regular Expressions", "", true, 1},
            {"OnlineManualPart9", "Known Issues", "", true, 1},
            {"HelpScreenCasts", "Screen Casts", "", true, 0},
            {"", "-", "", false, 0},
            {"HelpCheckforNewVersion", "Check for New Version", "", true, 0},
            {"HelpDisplayText", "Display Text File...", "", true, 0},
            {"", "-", "", false, 0},
            {"AppleAbout", "About Tillerby...", "", false, 0},
        }},
    };
    return menus;
}

// Flattens a menu as the expected rows list it: each submenu's items right after the submenu.
void Flatten(const QList<MenuItem *> &items, int depth, std::vector<std::pair<MenuItem *, int>> &into)
{
    // Pre-order walk: each item is appended before its children, so Edit yields "Find" at depth 0,
    // its four entries at depth 1, then the separator at depth 0; an item without children
    // recurses into an empty list and adds nothing.
    for (MenuItem *item : items) {
        into.emplace_back(item, depth);
        Flatten(item->Children(), depth + 1, into);
    }
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The bar is installed before the handlers are added, and the hook is set last, before any
        // test body runs.
        app = std::make_unique<tbTY>();
        app->SetMenuBar(Menu::Instance());
        app->_ApplicationAddMenuHandlers();
        // While set, every URL a command asks to show is appended to shown instead of being
        // opened.
        Menu::SetShowURLHook([this](const QUrl &url) { shown.append(url); });
    }
    void TearDown() override
    {
        // The hook is cleared first so no later URL request reaches a lambda that captures this
        // fixture; the application then goes before the menu singleton is released.
        Menu::SetShowURLHook({});
        app.reset();
        Menu::Release();
    }

    std::unique_ptr<tbTY> app;
    // URLs collected by the hook in order; tests clear it before each trigger so its size counts
    // one command's requests.
    QList<QUrl> shown;
};

TEST_F(MenuTest, BarHoldsTheSixMenusWithTheirItemsInOrder)
{
    const QList<MenuItem *> menus = Menu::Instance()->Menus();
    // ASSERT rather than EXPECT, since the loop below indexes menus by the expected count and
    // would run past the end on a mismatch.
    ASSERT_EQ(menus.size(), qsizetype(ExpectedMenus().size()));
    for (size_t m = 0; m < ExpectedMenus().size(); ++m) {
        const MenuRows &expected = ExpectedMenus()[m];
        MenuItem *menu = menus.at(qsizetype(m));
        EXPECT_EQ(menu->Name(), QLatin1String(expected.name));
        EXPECT_EQ(menu->Text(), QLatin1String(expected.text));
        // Top-level menus carry no shortcut of their own.
        EXPECT_TRUE(menu->KeyboardShortcut().isEmpty());

        std::vector<std::pair<MenuItem *, int>> actual;
        Flatten(menu->Children(), 0, actual);
        // A row-count mismatch stops this test before expected.rows[i] could be read out of range;
        // the menu title is streamed to say which one.
        ASSERT_EQ(actual.size(), expected.rows.size()) << expected.text;
        for (size_t i = 0; i < actual.size(); ++i) {
            const Row &row = expected.rows[i];
            MenuItem *item = actual[i].first;
            // Labels every failure below, e.g. the Find... entry reports as "Edit row 10 Find..."
            // since Undo is row 0 and the submenu entries follow Find at row 9.
            SCOPED_TRACE(std::string(expected.text) + " row " + std::to_string(i) + " " + row.text);
            EXPECT_EQ(item->Name(), QLatin1String(row.name));
            EXPECT_EQ(item->Text(), QLatin1String(row.text));
            EXPECT_EQ(item->KeyboardShortcut(), QLatin1String(row.shortcut));
            EXPECT_EQ(actual[i].second, row.depth);
            // An item must be a separator exactly when its expected caption is "-".
            EXPECT_EQ(item->isSeparator(), QLatin1String(row.text) == QLatin1String("-"));
            if (!item->isSeparator()) {
                EXPECT_EQ(item->AutoEnable(), row.autoEnable);
            }
        }
    }
}

TEST_F(MenuTest, ShortcutsUseTheCommandKeyAndAmpersandsShowAsWritten)
{
    // These cases check Qt's view of an item, shortcut() and text(), rather than the raw Text()
    // and KeyboardShortcut() checked in the first test.
    const struct {
        const char *name;
        QKeySequence shortcut;
        const char *qtText;
    } cases[] = {
        {"FileDefnControl", QKeySequence(Qt::CTRL | Qt::Key_1), "Definition Control"},
        {"FileCloseWindow", QKeySequence(Qt::CTRL | Qt::Key_W), "Close Window"},
        {"FileQuit", QKeySequence(Qt::CTRL | Qt::Key_Q), "Quit"},
        {"EditPreferences", QKeySequence(Qt::CTRL | Qt::Key_Comma), "Preferences..."},
        {"ScriptsNew", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), "New Script"},
        {"ScriptsCompile", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), "Compile Script"},
        {"EditClear", QKeySequence(), "Clear"},
        // Qt shows "&&" as one ampersand: both captions show a single "&".
        {"FindReplaceFind", QKeySequence(Qt::CTRL | Qt::Key_L), "Replace && Find"},
        {"OnlineManualPart5", QKeySequence(), "Scripts && Editors"},
    };
    // Worked case for the captions: raw Text() "Replace & Find" becomes text() "Replace && Find",
    // while the already doubled "Scripts && Editors" passes through unchanged.
    for (const auto &c : cases) {
        MenuItem *item = Menu::Instance()->FindItem(QLatin1String(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        // An item with no shortcut, such as EditClear, must give an empty QKeySequence; "Cmd" maps
        // to Qt::CTRL, which Qt shows as the Command key on macOS.
        EXPECT_EQ(item->shortcut(), c.shortcut) << c.name;
        EXPECT_EQ(item->text(), QLatin1String(c.qtText)) << c.name;
    }
    // The static conversion maps "Option" to Qt::ALT alongside Cmd, so "Cmd+Option+X" gives
    // CTRL+ALT+X.
    EXPECT_EQ(MenuItem::QtShortcut(QStringLiteral("Cmd+Option+X")), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_X));
}

// The three special items must be the matching MenuItem subclasses; qobject_cast gives nullptr for
// any other type, which fails the EXPECT_NE.
TEST_F(MenuTest, SpecialItemsHaveTheirKindsAndNoOtherItemMovesOnTheMac)
{
    Menu *bar = Menu::Instance();
    EXPECT_NE(qobject_cast<QuitMenuItem *>(bar->FindItem(QStringLiteral("FileQuit"))), nullptr);
    EXPECT_NE(qobject_cast<PrefsMenuItem *>(bar->FindItem(QStringLiteral("EditPreferences"))), nullptr);
    EXPECT_NE(qobject_cast<AppleMenuItem *>(bar->FindItem(QStringLiteral("AppleAbout"))), nullptr);
    // Any other item must carry QAction::NoRole: QAction's default role guesses from the caption,
    // and Qt on macOS would move an item it matches into the application menu.
    for (MenuItem *item : bar->AllItems()) {
        QAction::MenuRole expected = QAction::NoRole;
        if (item->Name() == QLatin1String("FileQuit"))
            expected = QAction::QuitRole;
        else if (item->Name() == QLatin1String("EditPreferences"))
            expected = QAction::PreferencesRole;
        else if (item->Name() == QLatin1String("AppleAbout"))
            expected = QAction::AboutRole;
        EXPECT_EQ(item->menuRole(), expected) << item->Name().toStdString();
    }
}

// Lookup ignores case and reaches submenu entries (OnlineManualPart9 sits at depth 1) and
// top-level menus (WindowMenu) alike.
TEST_F(MenuTest, FindItemIgnoresCaseAndReachesSubmenus)
{
    Menu *bar = Menu::Instance();
    EXPECT_EQ(bar->FindItem(QStringLiteral("helphomepage"))->Name(), QStringLiteral("HelpHomePage"));
    EXPECT_EQ(bar->FindItem(QStringLiteral("ONLINEMANUALPART9"))->Name(), QStringLiteral("OnlineManualPart9"));
    EXPECT_EQ(bar->FindItem(QStringLiteral("WindowMenu"))->Text(), QStringLiteral("Window"));
    EXPECT_EQ(bar->FindItem(QStringLiteral("NoSuchItem")), nullptr);
    // An empty name finds nothing, even though separators have empty names.
    EXPECT_EQ(bar->FindItem(QString()), nullptr);
}

TEST_F(MenuTest, ItemAccessorsFindTheirItemsInTheApplicationsMenuBar)
{
    // Captureless lambdas convert to plain function pointers, letting one table hold every free
    // accessor with the name its item must carry.
    const struct {
        QAction *(*accessor)();
        const char *name;
    } cases[] = {
        {[]() -> QAction * { return AppleAbout(); }, "AppleAbout"},
        {[]() -> QAction * { return EditPreferences(); }, "EditPreferences"},
        {[]() -> QAction * { return HelpOnlineManual(); }, "HelpOnlineManual"},
        {[]() -> QAction * { return FileDefnControl(); }, "FileDefnControl"},
        {[]() -> QAction * { return FileBASICScriptMaint(); }, "FileBASICScriptMaint"},
        {[]() -> QAction * { return FileSQLScriptMaint(); }, "FileSQLScriptMaint"},
        {[]() -> QAction * { return FileProcessingReports(); }, "FileProcessingReports"},
        {[]() -> QAction * { return FileNotificationEmail(); }, "FileNotificationEmail"},
        {[]() -> QAction * { return FilePageSetup(); }, "FilePageSetup"},
        {[]() -> QAction * { return FilePrint(); }, "FilePrint"},
        {[]() -> QAction * { return FileCloseWindow(); }, "FileCloseWindow"},
        {[]() -> QAction * { return EditUndo(); }, "EditUndo"},
        {[]() -> QAction * { return EditCut(); }, "EditCut"},
        {[]() -> QAction * { return EditCopy(); }, "EditCopy"},
        {[]() -> QAction * { return EditPaste(); }, "EditPaste"},
        {[]() -> QAction * { return EditClear(); }, "EditClear"},
        {[]() -> QAction * { return EditSelectAll(); }, "EditSelectAll"},
        {[]() -> QAction * { return EditFind(); }, "EditFind"},
        {[]() -> QAction * { return FindFind(); }, "FindFind"},
        {[]() -> QAction * { return FindNext(); }, "FindNext"},
        {[]() -> QAction * { return FindReplaceFind(); }, "FindReplaceFind"},
        {[]() -> QAction * { return FindReplaceAll(); }, "FindReplaceAll"},
        {[]() -> QAction * { return DefnNew(); }, "DefnNew"},
        {[]() -> QAction * { return DefnEdit(); }, "DefnEdit"},
        {[]() -> QAction * { return DefnTest(); }, "DefnTest"},
        {[]() -> QAction * { return DefnSave(); }, "DefnSave"},
        {[]() -> QAction * { return DefnProcess(); }, "DefnProcess"},
        {[]() -> QAction * { return ScriptsNew(); }, "ScriptsNew"},
        {[]() -> QAction * { return ScriptsEdit(); }, "ScriptsEdit"},
        {[]() -> QAction * { return ScriptsCompile(); }, "ScriptsCompile"},
        {[]() -> QAction * { return ScriptsTest(); }, "ScriptsTest"},
        {[]() -> QAction * { return ScriptsSave(); }, "ScriptsSave"},
    };
    for (const auto &c : cases) {
        QAction *item = c.accessor();
        ASSERT_NE(item, nullptr) << c.name;
        // The returned action's objectName must equal the item's menu name.
        EXPECT_EQ(item->objectName(), QLatin1String(c.name));
    }
    // Without an installed menu bar there is nothing to find.
    app->SetMenuBar(nullptr);
    // Menu::Instance() still exists here, so the accessors must look through the menu bar
    // installed on the application rather than through the singleton.
    for (const auto &c : cases)
        EXPECT_EQ(c.accessor(), nullptr) << c.name;
}

TEST_F(MenuTest, EachWindowsMenuBarShowsTheSameMenus)
{
    QWidget one, two;
    // Two separate windows get their own QMenuBar built from the one shared Menu.
    QMenuBar *first = Menu::Instance()->CreateMenuBar(&one);
    QMenuBar *second = Menu::Instance()->CreateMenuBar(&two);
    ASSERT_EQ(first->actions().size(), 6);
    // QList equality compares the QAction pointers, so both bars must hold the very same actions,
    // not copies.
    EXPECT_EQ(first->actions(), second->actions());
    // Help is the sixth menu; of its 19 flattened rows, eight sit at depth 1 under Online Manual,
    // leaving 11 direct entries including three separators.
    EXPECT_EQ(first->actions().at(5)->menu()->actions().size(), 11);
}

TEST_F(MenuTest, HelpCommandsOpenTheMakersPagesAndMailLinks)
{
    // The host and mail addresses come from BuildInfo, so the expected URLs follow the build
    // configuration.
    const QString site = QStringLiteral("https://") + QLatin1String(BuildInfo::kWebHost);
    // The support subject embeds app->ShortVersion(); spaces are written as %20 because the
    // comparison uses the fully encoded form.
    const struct {
        const char *item;
        QString url;
    } cases[] = {
        {"HelpHomePage", site + QStringLiteral("/")},
        {"OnlineManualPart1", site + QStringLiteral("/Tillerby_v21_User_Manual/index.html")},
        {"OnlineManualPart2", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Getting_Started_1.html")},
        {"OnlineManualPart3", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Definition_1.html")},
        {"OnlineManualPart4", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Processing_1.html")},
        {"OnlineManualPart5", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Basic_Scripts.html")},
        {"OnlineManualPart6", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Preferences_1.html")},
        {"OnlineManualPart7", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Regular_Expressions.html")},
        {"OnlineManualPart9", site + QStringLiteral("/Tillerby_v21_User_Manual/index_Restrictions_and_Known_Issues.html")},
        {"HelpScreenCasts", site + QStringLiteral("/ty_Screen_Casts.htm")},
        {"HelpSupport", QStringLiteral("mailto:") + QLatin1String(BuildInfo::kSupportEmail)
                            + QStringLiteral("?subject=Tillerby%20Support%20(") + app->ShortVersion() + QStringLiteral(")")},
        {"HelpFeedback", QStringLiteral("mailto:") + QLatin1String(BuildInfo::kFeedbackEmail)
                             + QStringLiteral("?subject=Tillerby%20Feedback%20Report")},
    };
    for (const auto &c : cases) {
        // Cleared before each command so the size check below counts only this trigger's requests.
        shown.clear();
        // Chosen through the item, as the user would.
        MenuItem *item = Menu::Instance()->FindItem(QLatin1String(c.item));
        // Checked before triggering, since a user cannot choose a disabled item.
        ASSERT_TRUE(item->isEnabled()) << c.item;
        item->trigger();
        // Each command must request exactly one URL.
        ASSERT_EQ(shown.size(), 1) << c.item;
        EXPECT_EQ(shown.first().toString(QUrl::FullyEncoded), c.url) << c.item;
    }
}

}
