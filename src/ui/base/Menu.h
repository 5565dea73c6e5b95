#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class MenuItem;
class AppleMenuItem;
class PrefsMenuItem;
class QMenuBar;
class QUrl;
class QWidget;

// The program's one menu bar: File, Edit, Definitions, Scripts, Window and Help, every item
// with a fixed name. Commands go to the handlers bound to an item's name, without regard to
// case: the focused control's first, then the front window's, then the application's.
// Off the Mac each program window carries its own QMenuBar built from the same menus.
class Menu : public QObject {
    Q_OBJECT
public:
    // The one instance, made on first use (needs the QApplication).
    static Menu *Instance();
    // Drops the instance; the end of the program and tests call it.
    static void Release();

    void Untitled1();
    void Untitled2();
    void Untitled3();
    void Untitled4();
    void Untitled5();
    void Untitled6();

    // The six menus, in order.
    QList<MenuItem *> Menus() const { return pMenus; }
    // The item of that name in any menu or submenu, ignoring case; nullptr when none.
    MenuItem *FindItem(const QString &name) const;
    // Every item below the menus (submenus and their items included, separators too).
    QList<MenuItem *> AllItems() const;

    // A menu bar over these menus for one window (on the Mac the active window's bar is the
    // global one, and a parentless bar serves while no window is open).
    QMenuBar *CreateMenuBar(QWidget *parent);

    // Binds a command name to a handler of owner (a control, a window or the application);
    // the handler returns true when it handled the command. The binding ends with owner.
    using Handler = std::function<bool()>;
    static void AddMenuHandler(QObject *owner, const QString &name, Handler handler);
    // The enabling step of a window or control, run at each menu update while it is in front.
    using EnableStep = std::function<void()>;
    static void SetEnableMenuItems(QObject *owner, EnableStep step);

    // The menu update: every item back to its auto-enable flag, then the enabling steps of
    // the application, the front window and its focused control, in that order.
    void UpdateMenuItems();
    // Runs the command: focused control (and the controls around it), front window (and, behind
    // a floating one, the next window the same way), then the application; true when a
    // handler took it. An untaken Quit quits the program.
    bool Dispatch(const QString &name);

    // The window that receives commands (the front window), and its focused control chain
    // from the focused control up to, not including, the window.
    static QWidget *FrontWindow();
    static QList<QObject *> CommandChain(QWidget *window);
    // The windows whose bindings take commands, front first: the front window and, while that
    // is a floating window, the first other window behind it, so a palette in front does not
    // cut its document window off from the menus.
    static QList<QWidget *> CommandWindows();

    // The application object: the last owner of commands, and the first whose enabling step
    // runs; nullptr clears it. The application object sets itself while it lives.
    static void SetApplication(QObject *application);
    // The menu bar the application installed (nullptr until start-up installs it).
    static Menu *ApplicationMenuBar();
    static void SetApplicationMenuBar(Menu *menuBar);

    // The framework's show-URL operation: a web page in the browser, a mailto link in the mail
    // program. Tests replace it.
    using ShowURLHook = std::function<void(const QUrl &url)>;
    static void SetShowURLHook(ShowURLHook hook);
    static void ShowURL(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Menu();
    ~Menu() override;

    MenuItem *AddMenu(const QString &name, const QString &text);
    MenuItem *AddItem(MenuItem *menu, MenuItem *item, const QString &text,
                      const QString &shortcut, bool autoEnable);
    MenuItem *AddItem(MenuItem *menu, const QString &name, const QString &text,
                      const QString &shortcut, bool autoEnable);
    void AddSeparator(MenuItem *menu);

    static bool Run(QObject *owner, const QString &name);
    static void RunEnableStep(QObject *owner);

    QList<MenuItem *> pMenus;
    QMenuBar *pGlobalMenuBar = nullptr;
};

// The items that other code enables or re-captions, found by name in the application's menu
// bar; nullptr when there is none.
AppleMenuItem *AppleAbout();
PrefsMenuItem *EditPreferences();
MenuItem *HelpOnlineManual();
MenuItem *FileDefnControl();
MenuItem *FileBASICScriptMaint();
MenuItem *FileSQLScriptMaint();
MenuItem *FileProcessingReports();
MenuItem *FileNotificationEmail();
MenuItem *FilePageSetup();
MenuItem *FilePrint();
MenuItem *FileCloseWindow();
MenuItem *EditUndo();
MenuItem *EditCut();
MenuItem *EditCopy();
MenuItem *EditPaste();
MenuItem *EditClear();
MenuItem *EditSelectAll();
MenuItem *EditFind();
MenuItem *FindFind();
MenuItem *FindNext();
MenuItem *FindReplaceFind();
MenuItem *FindReplaceAll();
MenuItem *DefnNew();
MenuItem *DefnEdit();
MenuItem *DefnTest();
MenuItem *DefnSave();
MenuItem *DefnProcess();
MenuItem *ScriptsNew();
MenuItem *ScriptsEdit();
MenuItem *ScriptsCompile();
MenuItem *ScriptsTest();
MenuItem *ScriptsSave();
