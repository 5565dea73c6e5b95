#pragma once

#include <QAction>
#include <QString>

class QMenu;

// An item of the menu bar, as the original framework had it: a binding name, a caption, a
// shortcut in the framework's notation ("Cmd+Shift+N") and an auto-enable flag. A menu or
// submenu is an item that carries a QMenu.
class MenuItem : public QAction {
    Q_OBJECT
public:
    explicit MenuItem(const QString &name, QObject *parent = nullptr);
    ~MenuItem() override;

    QString Name() const { return objectName(); }

    // The caption as stored: "&&" shows as one ampersand, a single "&" shows as itself.
    QString Text() const { return pText; }
    void SetText(const QString &text);

    // "Cmd" is Command on the Mac and Ctrl elsewhere; "Option" is Alt.
    QString KeyboardShortcut() const { return pKeyboardShortcut; }
    void SetKeyboardShortcut(const QString &shortcut);

    bool AutoEnable() const { return pAutoEnable; }
    void SetAutoEnable(bool autoEnable) { pAutoEnable = autoEnable; }

    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    bool IsSeparatorItem() const { return pText == QLatin1String("-"); }

    // The submenu this item opens, made on first use.
    QMenu *Submenu();
    // Appends an item (or a submenu item) to this item's submenu.
    void Append(MenuItem *item);
    // Items of this item's submenu, separators included.
    QList<MenuItem *> Children() const;

    // Called at every menu update after the item was reset to its auto-enable flag.
    virtual void Event_EnableMenu() {}

    // Qt's form of a caption and of a shortcut in the framework's notation.
    static QString QtText(const QString &text);
    static QKeySequence QtShortcut(const QString &shortcut);

private:
    QString pText;
    QString pKeyboardShortcut;
    bool pAutoEnable = false;
    QMenu *pSubmenu = nullptr;
};

// Quit: on the Mac shown in the application menu and carrying the platform's standard quit.
class QuitMenuItem : public MenuItem {
    Q_OBJECT
public:
    explicit QuitMenuItem(const QString &name, QObject *parent = nullptr);
};

// Preferences: on the Mac shown in the application menu.
class PrefsMenuItem : public MenuItem {
    Q_OBJECT
public:
    explicit PrefsMenuItem(const QString &name, QObject *parent = nullptr);
};

// About: on the Mac shown in the application menu.
class AppleMenuItem : public MenuItem {
    Q_OBJECT
public:
    explicit AppleMenuItem(const QString &name, QObject *parent = nullptr);
};
