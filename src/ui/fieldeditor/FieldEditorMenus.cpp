// The menu bar's commands while the field has the focus, and its contextual font menu.
#include "ui/fieldeditor/FieldEditor.h"

#include "common/Globals.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/UndoController.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

// Connects this field to the menu bar. It installs the enable callback, then registers one handler
// per item name. Each handler calls the matching member through a pointer to member and passes on
// its bool result.
void FieldEditor::UTRegisterMenuHandlers()
{
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    // Adding a command takes one entry here, mapping the item's name to its _Action member.
    const std::pair<const char *, bool (FieldEditor::*)()> handlers[] = {
        {"EditUndo", &FieldEditor::_EditUndo_Action},
        {"EditCut", &FieldEditor::_EditCut_Action},
        {"EditCopy", &FieldEditor::_EditCopy_Action},
        {"EditPaste", &FieldEditor::_EditPaste_Action},
        {"EditClear", &FieldEditor::_EditClear_Action},
        {"EditSelectAll", &FieldEditor::_EditSelectAll_Action},
        {"FindFind", &FieldEditor::_FindFind_Action},
        {"FindNext", &FieldEditor::_FindNext_Action},
        {"FindReplaceFind", &FieldEditor::_FindReplaceFind_Action},
        {"FindReplaceAll", &FieldEditor::_FindReplaceAll_Action},
    };
    // The init capture copies the member pointer into each lambda, so no handler refers back to
    // this local array after the function returns.
    for (const auto &[name, handler] : handlers)
        Menu::AddMenuHandler(this, QString::fromLatin1(name), [this, handler = handler] { return (this->*handler)(); });
}

// The field's own rules run first. The signal then lets listeners enable further items or override
// these.
void FieldEditor::Event_EnableMenuItems()
{
    HDEnableMenuItems();
    emit EnableMenuItems();
}

namespace {

// An item may be null when the current menu bar does not have it, so every enable goes through
// this check.
void enable(MenuItem *item)
{
    if (item)
        item->SetEnabled(true);
}

} // namespace

void FieldEditor::HDEnableMenuItems()
{
    // Find starts disabled on every pass and is enabled again further down only when finding is
    // allowed.
    if (MenuItem *find = EditFind())
        find->SetEnabled(false);
    if (MenuItem *undo = EditUndo()) {
        // Without an undo controller the can't-undo text is shown. That case, and a controller
        // that has nothing to undo, leave the item's enabled state untouched.
        const QString text = pUndo ? pUndo->GetUndoMenuText() : UndoController::kCantUndo;
        undo->SetText(text);
        if (text != UndoController::kCantUndo)
            undo->SetEnabled(true);
    }
    // This is checked before the empty-text return, so paste stays available in an empty field
    // that is not read-only.
    if (!QGuiApplication::clipboard()->text().isEmpty() && !mReadonly)
        enable(EditPaste());
    // Every item below needs some text, so an empty field stops here.
    if (!HasText())
        return;
    enable(FilePageSetup());
    enable(FilePrint());
    if (mHasSelection) {
        // A password never leaves its field.
        if (!mPassword)
            enable(EditCopy());
        if (!mReadonly) {
            if (!mPassword)
                enable(EditCut());
            enable(EditClear());
        }
    }
    enable(EditSelectAll());
    // The find items need both the find flag and a find-details object.
    if (!mFindenabled || !pFindDetails)
        return;
    enable(EditFind());
    enable(FindFind());
    const QString target = pFindDetails->GetTargetText();
    if (target.isEmpty())
        return;
    enable(FindNext());
    // Replacing needs a writable field and a non-empty replacement text.
    if (mReadonly || pFindDetails->GetReplaceText().isEmpty())
        return;
    enable(FindReplaceAll());
    // Replace-and-find is offered only when the selection already matches the target, ignoring
    // case. For example, a target of "abc" with "ABC" selected qualifies.
    if (UTSelectionText().compare(target, Qt::CaseInsensitive) == 0)
        enable(FindReplaceFind());
}

void FieldEditor::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu base;
    // Construction always returns true, so the menu is always shown. exec returns null when the
    // menu is dismissed, and then no action runs.
    if (!Event_ConstructContextualMenu(&base, event->pos().x(), event->pos().y()))
        return;
    if (QAction *chosen = base.exec(event->globalPos()))
        Event_ContextualMenuAction(chosen);
}

bool FieldEditor::Event_ConstructContextualMenu(QMenu *base, int x, int y)
{
    HDConstructContextualMenu(base);
    emit ConstructContextualMenu(base, x, y);
    return true;
}

void FieldEditor::HDConstructContextualMenu(QMenu *base)
{
    // Either shared submenu may be null and is then left out of the menu.
    if (gFontNameMenu)
        base->addMenu(gFontNameMenu);
    if (kFontSizeMenu)
        base->addMenu(kFontSizeMenu);
}

bool FieldEditor::Event_ContextualMenuAction(QAction *hitItem)
{
    HDContextualMenuAction(hitItem);
    emit ContextualMenuAction(hitItem);
    return true;
}

void FieldEditor::HDContextualMenuAction(QAction *hitItem)
{
    // The action's data tag names the submenu the item came from. The item's own text carries the
    // chosen font name or size.
    const QString tag = hitItem->data().toString();
    if (tag.compare(QStringLiteral("Font_Name"), Qt::CaseInsensitive) == 0) {
        // The current font is recorded before it changes, so undoing the record can restore it.
        UTRecord(QStringLiteral("Font"), 0, 0, QString(), 0, 0, mTextfont);
        SetTextFont(hitItem->text());
    } else if (tag.compare(QStringLiteral("Font_Size"), Qt::CaseInsensitive) == 0) {
        // The old size is recorded as text, before SetTextSize replaces it.
        UTRecord(QStringLiteral("FontSize"), 0, 0, QString(), 0, 0, QString::number(mTextsize));
        // Text that is not a number converts to 0.
        SetTextSize(hitItem->text().toInt());
    }
}

bool FieldEditor::_EditSelectAll_Action()
{
    HDSelectAll();
    return true;
}

bool FieldEditor::_FindFind_Action()
{
    UTDisplayFindWindow();
    return true;
}

bool FieldEditor::_FindNext_Action()
{
    FindText();
    return true;
}

bool FieldEditor::_FindReplaceFind_Action()
{
    ReplaceFindText();
    return true;
}

bool FieldEditor::_FindReplaceAll_Action()
{
    ReplaceAllText();
    return true;
}

void FieldEditor::SetMenuOption(const QString &name)
{
    // "None", in any case, inserts nothing and leaves the focus where it is.
    if (name.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0)
        return;
    // Any other name replaces the selection with a "{VR:name}" mark, then the focus returns to the
    // field.
    SetSelText(QStringLiteral("{VR:") + name + QStringLiteral("}"));
    setFocus(Qt::OtherFocusReason);
}
