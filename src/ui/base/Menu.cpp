/*
 * Builds the single menu model and routes commands and enabling to handlers kept per owner object.
 * The constructor builds the six menus, installs the window list and watches shortcut keys. Each
 * item's trigger calls Dispatch with its name, which walks the focused controls and the command
 * windows, then the application, until a bound handler returns true. UpdateMenuItems runs before a
 * menu opens or a modified key is matched. It resets every item to its auto-enable flag, then runs
 * the enabling steps from back to front, so the focused control sets the state last. The handler
 * and step tables are static and drop an owner when it is destroyed.
 */
#include "ui/base/Menu.h"

#include "platform/WindowList.h"
#include "ui/base/MenuItem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace {
// Made by Instance and deleted by Release; calling Instance after Release makes a new Menu.
Menu *gMenuInstance = nullptr;
// Guarded pointers: a deleted application object or menu bar reads as nullptr instead of dangling.
QPointer<QObject> gApplication;
QPointer<Menu> gApplicationMenuBar;

// Function-local statics are built on first use, so they exist whenever any static member reaches
// them.
Menu::ShowURLHook &ShowURLSlot()
{
    static Menu::ShowURLHook hook;
    return hook;
}

// Per owner, command names are lowercased on insert and on lookup, so bindings ignore case.
QHash<QObject *, QHash<QString, Menu::Handler>> &HandlerTable()
{
    static QHash<QObject *, QHash<QString, Menu::Handler>> table;
    return table;
}

QHash<QObject *, Menu::EnableStep> &EnableTable()
{
    static QHash<QObject *, Menu::EnableStep> table;
    return table;
}

// Connects destroyed only the first time an owner appears in either table, so repeated bindings
// add no further connections, and both entries go when the owner dies.
void ForgetWhenDestroyed(QObject *owner)
{
    if (HandlerTable().contains(owner) || EnableTable().contains(owner))
        return;
    // The context object is qApp, and owner is captured only as a key and is never dereferenced.
    QObject::connect(owner, &QObject::destroyed, qApp, [owner] {
        HandlerTable().remove(owner);
        EnableTable().remove(owner);
    });
}

// Depth first: each item comes before the items in its submenu.
void CollectItems(const QList<MenuItem *> &items, QList<MenuItem *> &into)
{
    for (MenuItem *item : items) {
        into.append(item);
        CollectItems(item->Children(), into);
    }
}
}

Menu *Menu::Instance()
{
    if (!gMenuInstance)
        gMenuInstance = new Menu;
    return gMenuInstance;
}

void Menu::Release()
{
    delete gMenuInstance;
    gMenuInstance = nullptr;
}

// Built in bar order, so Menus() and every menu bar list File first and Help last.
Menu::Menu()
{
    Untitled1();
    Untitled2();
    Untitled3();
    Untitled4();
    Untitled5();
    Untitled6();
    WindowList::Install();
    // Shortcuts of disabled items do not fire, so the menus are updated before Qt matches a
    // typed shortcut, as they are before a menu opens.
    qApp->installEventFilter(this);
#ifdef Q_OS_MACOS
    // Elsewhere pGlobalMenuBar stays nullptr, and deleting it does nothing.
    pGlobalMenuBar = CreateMenuBar(nullptr);
#endif
}

Menu::~Menu()
{
    delete pGlobalMenuBar;
    // pMenus holds only the top-level menus.
    qDeleteAll(pMenus);
}

MenuItem *Menu::AddMenu(const QString &name, const QString &text)
{
    auto *menu = new MenuItem(name);
    menu->SetText(text);
    menu->Submenu();
    // Updating on aboutToShow makes the enabled state current each time this menu opens.
    connect(menu->Submenu(), &QMenu::aboutToShow, this, &Menu::UpdateMenuItems);
    pMenus.append(menu);
    return menu;
}

MenuItem *Menu::AddItem(MenuItem *menu, MenuItem *item, const QString &text,
                        const QString &shortcut, bool autoEnable)
{
    // The item starts enabled exactly when autoEnable is set; UpdateMenuItems later resets it to
    // that flag.
    item->SetAutoEnable(autoEnable);
    item->SetText(text);
    if (!shortcut.isEmpty())
        item->SetKeyboardShortcut(shortcut);
    item->setEnabled(autoEnable);
    menu->Append(item);
    const QString name = item->Name();
    // The name is captured by value, so handlers are looked up afresh at every trigger.
    connect(item, &QAction::triggered, this, [this, name] { Dispatch(name); });
    return item;
}

MenuItem *Menu::AddItem(MenuItem *menu, const QString &name, const QString &text,
                        const QString &shortcut, bool autoEnable)
{
    return AddItem(menu, new MenuItem(name), text, shortcut, autoEnable);
}

void Menu::AddSeparator(MenuItem *menu)
{
    // A separator has the text "-" and gets no trigger connection, so it dispatches nothing.
    auto *separator = new MenuItem(QString());
    separator->SetText(QStringLiteral("-"));
    menu->Append(separator);
}

// Only Quit is enabled by default; the other File items wait for an enabling step.
void Menu::Untitled1()
{
    MenuItem *file = AddMenu(QStringLiteral("UntitledMenu11"), QStringLiteral("File"));
    AddItem(file, QStringLiteral("FileDefnControl"), QStringLiteral("Definition Control"), QStringLiteral("Cmd+1"), false);
    AddSeparator(file);
    AddItem(file, QStringLiteral("FileBASICScriptMaint"), QStringLiteral("BASIC Script Maintenance"), QStringLiteral("Cmd+2"), false);
    AddItem(file, QStringLiteral("FileSQLScriptMaint"), QStringLiteral("SQL Script Maintenance"), QStringLiteral("Cmd+3"), false);
    AddSeparator(file);
    AddItem(file, QStringLiteral("FileProcessingReports"), QStringLiteral("Processing Reports"), QStringLiteral("Cmd+4"), false);
    AddItem(file, QStringLiteral("FileNotificationEmail"), QStringLiteral("Notification Email"), QStringLiteral("Cmd+5"), false);
    AddSeparator(file);
    AddItem(file, QStringLiteral("FilePageSetup"), QStringLiteral("Page Setup..."), QString(), false);
    AddItem(file, QStringLiteral("FilePrint"), QStringLiteral("Print"), QStringLiteral("Cmd+P"), false);
    AddSeparator(file);
    AddItem(file, QStringLiteral("FileCloseWindow"), QStringLiteral("Close Window"), QStringLiteral("Cmd+W"), false);
    AddSeparator(file);
    // Dispatch tests for a QuitMenuItem to quit when no handler takes the command.
    AddItem(file, new QuitMenuItem(QStringLiteral("FileQuit")), QStringLiteral("Quit"), QStringLiteral("Cmd+Q"), true);
}

void Menu::Untitled2()
{
    MenuItem *edit = AddMenu(QStringLiteral("UntitledMenu6"), QStringLiteral("Edit"));
    AddItem(edit, QStringLiteral("EditUndo"), QStringLiteral("Undo"), QStringLiteral("Cmd+Z"), false);
    AddSeparator(edit);
    AddItem(edit, QStringLiteral("EditCut"), QStringLiteral("Cut"), QStringLiteral("Cmd+X"), false);
    AddItem(edit, QStringLiteral("EditCopy"), QStringLiteral("Copy"), QStringLiteral("Cmd+C"), false);
    AddItem(edit, QStringLiteral("EditPaste"), QStringLiteral("Paste"), QStringLiteral("Cmd+V"), false);
    AddItem(edit, QStringLiteral("EditClear"), QStringLiteral("Clear"), QString(), false);
    AddSeparator(edit);
    AddItem(edit, QStringLiteral("EditSelectAll"), QStringLiteral("Select All"), QStringLiteral("Cmd+A"), false);
    AddSeparator(edit);
    // Find is an enabled item that holds a submenu; its four commands start disabled.
    MenuItem *find = AddItem(edit, QStringLiteral("EditFind"), QStringLiteral("Find"), QString(), true);
    AddItem(find, QStringLiteral("FindFind"), QStringLiteral("Find..."), QStringLiteral("Cmd+F"), false);
    AddItem(find, QStringLiteral("FindNext"), QStringLiteral("Find Next"), QStringLiteral("Cmd+G"), false);
    AddItem(find, QStringLiteral("FindReplaceFind"), QStringLiteral("Replace & Find"), QStringLiteral("Cmd+L"), false);
    AddItem(find, QStringLiteral("FindReplaceAll"), QStringLiteral("Replace All"), QString(), false);
    AddSeparator(edit);
    AddItem(edit, new PrefsMenuItem(QStringLiteral("EditPreferences")), QStringLiteral("Preferences..."), QStringLiteral("Cmd+,"), false);
}

void Menu::Untitled3()
{
    // Process is enabled by default, while New, Edit and Save wait for an enabling step.
    MenuItem *definitions = AddMenu(QStringLiteral("DefinitionsMenu"), QStringLiteral("Definitions"));
    AddItem(definitions, QStringLiteral("DefnNew"), QStringLiteral("New Definition"), QStringLiteral("Cmd+N"), false);
    AddItem(definitions, QStringLiteral("DefnEdit"), QStringLiteral("Edit Definition"), QStringLiteral("Cmd+E"), false);
    AddSeparator(definitions);
    // Always offered: the definition wizard tests from any page, elsewhere it does nothing.
    AddItem(definitions, QStringLiteral("DefnTest"), QStringLiteral("Test Definition"), QStringLiteral("Cmd+T"), true);
    AddItem(definitions, QStringLiteral("DefnSave"), QStringLiteral("Save Definition"), QStringLiteral("Cmd+S"), false);
    AddSeparator(definitions);
    AddItem(definitions, QStringLiteral("DefnProcess"), QStringLiteral("Process Definition(s)"), QStringLiteral("Cmd+R"), true);
}

void Menu::Untitled4()
{
    // Every script command starts disabled; the Cmd+Shift shortcuts differ from the Definitions
    // shortcuts that use the same letters.
    MenuItem *scripts = AddMenu(QStringLiteral("ScriptsMenu"), QStringLiteral("Scripts"));
    AddItem(scripts, QStringLiteral("ScriptsNew"), QStringLiteral("New Script"), QStringLiteral("Cmd+Shift+N"), false);
    AddItem(scripts, QStringLiteral("ScriptsEdit"), QStringLiteral("Edit Script"), QStringLiteral("Cmd+Shift+E"), false);
    AddSeparator(scripts);
    AddItem(scripts, QStringLiteral("ScriptsCompile"), QStringLiteral("Compile Script"), QStringLiteral("Cmd+Shift+H"), false);
    AddItem(scripts, QStringLiteral("ScriptsTest"), QStringLiteral("Test Script"), QStringLiteral("Cmd+Shift+T"), false);
    AddSeparator(scripts);
    AddItem(scripts, QStringLiteral("ScriptsSave"), QStringLiteral("Save Script"), QStringLiteral("Cmd+Shift+S"), false);
}

void Menu::Untitled5()
{
    // Filled by the Window-menu controller while windows are open.
    AddMenu(QStringLiteral("WindowMenu"), QStringLiteral("Window"));
}

void Menu::Untitled6()
{
    // Every help item is auto-enabled except About, which AppleAbout() finds as an AppleMenuItem.
    MenuItem *help = AddMenu(QStringLiteral("HelpMenu"), QStringLiteral("Help"));
    AddItem(help, QStringLiteral("HelpHomePage"), QStringLiteral("Tillerby Home Page"), QString(), true);
    AddItem(help, QStringLiteral("HelpSupport"), QStringLiteral("Submit Support Request"), QString(), true);
    AddItem(help, QStringLiteral("HelpFeedback"), QStringLiteral("Submit Feedback Report"), QString(), true);
    AddSeparator(help);
    MenuItem *manual = AddItem(help, QStringLiteral("HelpOnlineManual"), QStringLiteral("Online Manual"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart1"), QStringLiteral("Introduction"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart2"), QStringLiteral("Getting Started"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart3"), QStringLiteral("Scanning Definitions"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart4"), QStringLiteral("Processing Definitions"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart5"), QStringLiteral("Scripts && Editors"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart6"), QStringLiteral("Application Preferences"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart7"), QStringLiteral("Regular Expressions"), QString(), true);
    AddItem(manual, QStringLiteral("OnlineManualPart9"), QStringLiteral("Known Issues"), QString(), true);
    AddItem(help, QStringLiteral("HelpScreenCasts"), QStringLiteral("Screen Casts"), QString(), true);
    AddSeparator(help);
    AddItem(help, QStringLiteral("HelpCheckforNewVersion"), QStringLiteral("Check for New Version"), QString(), true);
    AddItem(help, QStringLiteral("HelpDisplayText"), QStringLiteral("Display Text File..."), QString(), true);
    AddSeparator(help);
    AddItem(help, new AppleMenuItem(QStringLiteral("AppleAbout")), QStringLiteral("About Tillerby..."), QString(), false);
}

QList<MenuItem *> Menu::AllItems() const
{
    // The top-level menus themselves are left out; FindItem checks them separately.
    QList<MenuItem *> items;
    for (MenuItem *menu : pMenus)
        CollectItems(menu->Children(), items);
    return items;
}

MenuItem *Menu::FindItem(const QString &name) const
{
    // Separators have empty names, so they are never found.
    if (name.isEmpty())
        return nullptr;
    // Menus are checked first, so a menu and an item that share a name resolve to the menu.
    for (MenuItem *menu : pMenus)
        if (menu->Name().compare(name, Qt::CaseInsensitive) == 0)
            return menu;
    for (MenuItem *item : AllItems())
        if (item->Name().compare(name, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

QMenuBar *Menu::CreateMenuBar(QWidget *parent)
{
    auto *bar = new QMenuBar(parent);
    // The same MenuItem actions go into every bar, so enabling an item shows in all windows' bars.
    for (MenuItem *menu : std::as_const(pMenus))
        bar->addAction(menu);
    return bar;
}

void Menu::AddMenuHandler(QObject *owner, const QString &name, Handler handler)
{
    ForgetWhenDestroyed(owner);
    // Binding a name again for the same owner replaces the earlier handler.
    HandlerTable()[owner].insert(name.toLower(), std::move(handler));
}

void Menu::SetEnableMenuItems(QObject *owner, EnableStep step)
{
    ForgetWhenDestroyed(owner);
    // One step per owner; a later call replaces it.
    EnableTable().insert(owner, std::move(step));
}

QWidget *Menu::FrontWindow()
{
    return WindowList::Window(0);
}

QList<QObject *> Menu::CommandChain(QWidget *window)
{
    QList<QObject *> chain;
    if (!window)
        return chain;
    QWidget *focus = window->focusWidget();
    // Walks from the focused widget up through its parents and stops before the window. No focus,
    // or focus on the window itself, gives an empty list. Example: a line edit inside a group box
    // gives [line edit, group box].
    for (QWidget *widget = focus; widget && widget != window; widget = widget->parentWidget())
        chain.append(widget);
    return chain;
}

QList<QWidget *> Menu::CommandWindows()
{
    QList<QWidget *> windows;
    const QList<QWidget *> all = WindowList::Windows();
    // With no windows only the application's bindings are reached.
    if (all.isEmpty())
        return windows;
    windows.append(all.first());
    // A front window that is not floating is the only command window.
    if (WindowList::FrameOf(all.first()) != WindowList::kFloating)
        return windows;
    // The floating front window fails the test, and the first non-floating window joins, so at
    // most two windows result. Example: [palette, document A, document B] gives [palette, document
    // A].
    for (QWidget *window : all) {
        if (WindowList::FrameOf(window) != WindowList::kFloating) {
            windows.append(window);
            break;
        }
    }
    return windows;
}

void Menu::RunEnableStep(QObject *owner)
{
    const auto found = EnableTable().constFind(owner);
    // An owner without a step, or with an empty function, is skipped.
    if (found != EnableTable().constEnd() && *found)
        (*found)();
}

void Menu::UpdateMenuItems()
{
    for (MenuItem *item : AllItems()) {
        // Reset first, then the item's own Event_EnableMenu runs, and the enabling steps below may
        // turn items on again.
        item->setEnabled(item->AutoEnable());
        item->Event_EnableMenu();
    }
    if (gApplication)
        RunEnableStep(gApplication);
    // The window behind a floating one first, so the one in front has the last word; in each
    // window the focused control has the last word, the controls around it come before it.
    const QList<QWidget *> windows = CommandWindows();
    // Example, a palette in front of a document window: the document's steps run first, then the
    // palette's. Within each, the window runs, then its controls from the outermost to the focused
    // one.
    for (auto window = windows.crbegin(); window != windows.crend(); ++window) {
        RunEnableStep(*window);
        const QList<QObject *> chain = CommandChain(*window);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it)
            RunEnableStep(*it);
    }
}

bool Menu::Run(QObject *owner, const QString &name)
{
    // An owner with no bindings gives false, and Dispatch moves on to the next owner.
    const auto bindings = HandlerTable().constFind(owner);
    if (bindings == HandlerTable().constEnd())
        return false;
    const auto handler = bindings->constFind(name.toLower());
    // A copy: the handler may close its window and so drop its own binding.
    return handler != bindings->constEnd() && Handler(*handler)();
}

bool Menu::Dispatch(const QString &name)
{
    QList<QObject *> chain;
    for (QWidget *window : CommandWindows()) {
        chain += CommandChain(window);
        chain.append(window);
    }
    if (gApplication)
        chain.append(gApplication);
    for (QObject *owner : std::as_const(chain)) {
        if (Run(owner, name))
            return true;
    }
    // Reached only when no handler returned true; any item other than Quit just yields false.
    if (qobject_cast<QuitMenuItem *>(FindItem(name))) {
        // The platform's quit: Qt closes every window first, and any window may refuse.
        QCoreApplication::quit();
    }
    return false;
}

void Menu::SetApplication(QObject *application)
{
    // Held in a QPointer, so a destroyed application object drops out of dispatch and enabling.
    gApplication = application;
}

Menu *Menu::ApplicationMenuBar()
{
    return gApplicationMenuBar;
}

void Menu::SetApplicationMenuBar(Menu *menuBar)
{
    gApplicationMenuBar = menuBar;
}

void Menu::SetShowURLHook(ShowURLHook hook)
{
    ShowURLSlot() = std::move(hook);
}

void Menu::ShowURL(const QUrl &url)
{
    // An empty hook falls back to QDesktopServices.
    if (ShowURLSlot())
        ShowURLSlot()(url);
    else
        QDesktopServices::openUrl(url);
}

bool Menu::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        const auto modifiers = static_cast<QKeyEvent *>(event)->modifiers();
        // Only shortcuts with Control, Meta or Alt refresh the menus, so plain typing causes no
        // update; returning false lets every event go on.
        if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))
            UpdateMenuItems();
    }
    return false;
}

namespace {
template <typename T = MenuItem>
T *ItemNamed(const char *name)
{
    // Items come from the installed application bar, and only while an application object is set;
    // otherwise every accessor below gives nullptr.
    Menu *bar = gApplication ? Menu::ApplicationMenuBar() : nullptr;
    // qobject_cast gives nullptr when the item found is not a T.
    return bar ? qobject_cast<T *>(bar->FindItem(QLatin1String(name))) : nullptr;
}
}

AppleMenuItem *AppleAbout() { return ItemNamed<AppleMenuItem>("AppleAbout"); }
PrefsMenuItem *EditPreferences() { return ItemNamed<PrefsMenuItem>("EditPreferences"); }
MenuItem *HelpOnlineManual() { return ItemNamed("HelpOnlineManual"); }
MenuItem *FileDefnControl() { return ItemNamed("FileDefnControl"); }
MenuItem *FileBASICScriptMaint() { return ItemNamed("FileBASICScriptMaint"); }
MenuItem *FileSQLScriptMaint() { return ItemNamed("FileSQLScriptMaint"); }
MenuItem *FileProcessingReports() { return ItemNamed("FileProcessingReports"); }
MenuItem *FileNotificationEmail() { return ItemNamed("FileNotificationEmail"); }
MenuItem *FilePageSetup() { return ItemNamed("FilePageSetup"); }
MenuItem *FilePrint() { return ItemNamed("FilePrint"); }
MenuItem *FileCloseWindow() { return ItemNamed("FileCloseWindow"); }
MenuItem *EditUndo() { return ItemNamed("EditUndo"); }
MenuItem *EditCut() { return ItemNamed("EditCut"); }
MenuItem *EditCopy() { return ItemNamed("EditCopy"); }
MenuItem *EditPaste() { return ItemNamed("EditPaste"); }
MenuItem *EditClear() { return ItemNamed("EditClear"); }
MenuItem *EditSelectAll() { return ItemNamed("EditSelectAll"); }
MenuItem *EditFind() { return ItemNamed("EditFind"); }
MenuItem *FindFind() { return ItemNamed("FindFind"); }
MenuItem *FindNext() { return ItemNamed("FindNext"); }
MenuItem *FindReplaceFind() { return ItemNamed("FindReplaceFind"); }
MenuItem *FindReplaceAll() { return ItemNamed("FindReplaceAll"); }
MenuItem *DefnNew() { return ItemNamed("DefnNew"); }
MenuItem *DefnEdit() { return ItemNamed("DefnEdit"); }
MenuItem *DefnTest() { return ItemNamed("DefnTest"); }
MenuItem *DefnSave() { return ItemNamed("DefnSave"); }
MenuItem *DefnProcess() { return ItemNamed("DefnProcess"); }
MenuItem *ScriptsNew() { return ItemNamed("ScriptsNew"); }
MenuItem *ScriptsEdit() { return ItemNamed("ScriptsEdit"); }
MenuItem *ScriptsCompile() { return ItemNamed("ScriptsCompile"); }
MenuItem *ScriptsTest() { return ItemNamed("ScriptsTest"); }
MenuItem *ScriptsSave() { return ItemNamed("ScriptsSave"); }
