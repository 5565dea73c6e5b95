/*
 * Implements the pop-up menus bound to the change-notification hub. ListText puts "None" in front
 * of the hub's names, and BuildRows turns each piece of that text into one row. The two select
 * helpers then pick the last matching row, by the row's text or by the piece it was built from.
 * Subclasses call these in that order from their Refresh and Load.
 */
#include "ui/base/BoundPopupMenu.h"

#include "common/Globals.h"
#include "platform/RuntimeException.h"
#include "ui/base/UpdateNotifier.h"

BoundPopupMenu::BoundPopupMenu(QWidget *parent)
    : ExtdPopupMenu(parent)
{
}

QString BoundPopupMenu::GetDependantNotifyName() const
{
    return DependantNotifyName;
}

QString BoundPopupMenu::GetParentNotifyName() const
{
    return ParentNotifyName;
}

void BoundPopupMenu::SelectItem(const QString &name)
{
    ExtdPopupMenu::SelectItem(name);
}

QString BoundPopupMenu::ListText(const QString &data)
{
    // Data "x" gives "None", "-" and "x" joined by kComma; data "" gives "None" alone.
    if (data.isEmpty())
        return QStringLiteral("None");
    return QStringLiteral("None") + kComma + QStringLiteral("-") + kComma + data;
}

QStringList BoundPopupMenu::BuildRows(const QString &listText)
{
    DeleteAllRows();
    // Empty pieces are kept, so each piece becomes exactly one row, and SelectLastRowOfPiece
    // relies on piece indices matching row indices.
    const QStringList pieces = listText.split(kComma);
    for (const QString &piece : pieces)
        AddRow(piece);
    return pieces;
}

void BoundPopupMenu::SelectLastRowHolding(const QString &text)
{
    int found = 0;
    // Scanning from the bottom makes the first hit the last matching row; found stays 0 when
    // nothing matches.
    for (int row = count() - 1; row >= 0; --row) {
        if (RowText(row).compare(text, Qt::CaseInsensitive) == 0) {
            found = row;
            break;
        }
    }
    // -1 clears the selection only when the menu has no rows at all.
    setCurrentIndex(count() > 0 ? found : -1);
}

void BoundPopupMenu::SelectLastRowOfPiece(const QStringList &pieces, const QString &selection)
{
    int found = 0;
    // Compares the pieces, not the rows' text, so it is only right after BuildRows built one row
    // per piece.
    for (int row = int(pieces.size()) - 1; row >= 0; --row) {
        if (pieces[row].compare(selection, Qt::CaseInsensitive) == 0) {
            found = row;
            break;
        }
    }
    setCurrentIndex(count() > 0 ? found : -1);
}

QString BoundPopupMenu::ListenerData(QObject *window)
{
    // A missing hub is an exception rather than an empty list.
    if (!gNotifyListener)
        throw NilObjectException(QStringLiteral("The change notifier does not exist."));
    return gNotifyListener->GetListenerData(window, this);
}
