#include "ui/base/MenuItem.h"

#include <QMenu>

MenuItem::MenuItem(const QString &name, QObject *parent)
    : QAction(parent)
{
    setObjectName(name);
    // Only the three special kinds may move to the Mac's application menu; Qt would otherwise
    // move items by their captions ("Application Preferences" of the online manual).
    setMenuRole(QAction::NoRole);
}

MenuItem::~MenuItem()
{
    delete pSubmenu;
}

void MenuItem::SetText(const QString &text)
{
    pText = text;
    setSeparator(IsSeparatorItem());
    // Qt would draw a separator's text as a section title.
    setText(IsSeparatorItem() ? QString() : QtText(text));
    if (pSubmenu)
        pSubmenu->setTitle(QtText(text));
}

void MenuItem::SetKeyboardShortcut(const QString &shortcut)
{
    pKeyboardShortcut = shortcut;
    setShortcut(QtShortcut(shortcut));
}

QMenu *MenuItem::Submenu()
{
    if (!pSubmenu) {
        // A menu is a top-level popup; the item owns it and deletes it with itself.
        pSubmenu = new QMenu;
        pSubmenu->setObjectName(objectName());
        pSubmenu->setTitle(text());
        setMenu(pSubmenu);
    }
    return pSubmenu;
}

void MenuItem::Append(MenuItem *item)
{
    item->setParent(this);
    Submenu()->addAction(item);
}

QList<MenuItem *> MenuItem::Children() const
{
    QList<MenuItem *> items;
    if (pSubmenu)
        for (QAction *action : pSubmenu->actions())
            if (auto *item = qobject_cast<MenuItem *>(action))
                items.append(item);
    return items;
}

QString MenuItem::QtText(const QString &text)
{
    // The framework shows "&&" as one ampersand and a single "&" as itself; Qt takes a single
    // "&" for a mnemonic marker.
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            result += QLatin1String("&&");
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                ++i;
        } else {
            result += text.at(i);
        }
    }
    return result;
}

QKeySequence MenuItem::QtShortcut(const QString &shortcut)
{
    if (shortcut.isEmpty())
        return QKeySequence();
    // Qt's Ctrl is the Command key on the Mac.
    QStringList parts = shortcut.split(QLatin1Char('+'));
    for (QString &part : parts) {
        if (part.compare(QLatin1String("Cmd"), Qt::CaseInsensitive) == 0)
            part = QStringLiteral("Ctrl");
        else if (part.compare(QLatin1String("Option"), Qt::CaseInsensitive) == 0)
            part = QStringLiteral("Alt");
    }
    return QKeySequence(parts.join(QLatin1Char('+')), QKeySequence::PortableText);
}

QuitMenuItem::QuitMenuItem(const QString &name, QObject *parent)
    : MenuItem(name, parent)
{
    setMenuRole(QAction::QuitRole);
}

PrefsMenuItem::PrefsMenuItem(const QString &name, QObject *parent)
    : MenuItem(name, parent)
{
    setMenuRole(QAction::PreferencesRole);
}

AppleMenuItem::AppleMenuItem(const QString &name, QObject *parent)
    : MenuItem(name, parent)
{
    setMenuRole(QAction::AboutRole);
}
