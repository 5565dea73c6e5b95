/*
 * Keeps two texts for each row of a combo box. The held text, with "&" doubled, sits under a
 * private role; the shown text, with the doubles undone, sits under the display role. AddRow turns
 * a published name into the held form. AddRowText stores both texts and makes a "-" row into a
 * separator that cannot be chosen. RowText, Text, GetText and SelectItem read the held form back,
 * undoing the doubling where a name is compared or returned.
 */
#include "ui/base/ExtdPopupMenu.h"

#include <QStandardItemModel>

namespace {
// The held text of a row; the display role carries the text as shown.
constexpr int kRowTextRole = Qt::UserRole + 100;

const QString kSeparatorText = QStringLiteral("-");

QString Undoubled(QString text)
{
    // Pairs are replaced from left to right, so "&&&&" becomes "&&".
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}
}

ExtdPopupMenu::ExtdPopupMenu(QWidget *parent)
    : QComboBox(parent)
{
}

void ExtdPopupMenu::AddRow(const QString &name)
{
    QString text = name;
    // Commas are restored before the ampersands are doubled. Example: "A&B!!C" is held as "A&&B,C"
    // and shown as "A&B,C". A published "-" becomes a separator.
    text.replace(QStringLiteral("!!"), QStringLiteral(","));
    text.replace(QStringLiteral("&"), QStringLiteral("&&"));
    AddRowText(text);
}

QString ExtdPopupMenu::GetText() const
{
    return Undoubled(Text());
}

void ExtdPopupMenu::SelectItem(const QString &name)
{
    const QString target = name.isEmpty() ? QStringLiteral("None") : name;
    int found = 0;
    // The search runs from the end down to row 1, so the last matching row wins and row 0 is never
    // matched by name. It is only the fallback.
    for (int row = count() - 1; row >= 1; --row) {
        if (Undoubled(RowText(row)).compare(target, Qt::CaseInsensitive) == 0) {
            found = row;
            break;
        }
    }
    // An empty menu leaves no selection.
    setCurrentIndex(count() > 0 ? found : -1);
}

QString ExtdPopupMenu::RowText(int row) const
{
    if (row < 0 || row >= count())
        return QString();
    return itemData(row, kRowTextRole).toString();
}

QString ExtdPopupMenu::Text() const
{
    return RowText(currentIndex());
}

void ExtdPopupMenu::AddSeparator()
{
    AddRowText(kSeparatorText);
}

void ExtdPopupMenu::DeleteAllRows()
{
    clear();
}

void ExtdPopupMenu::AddRowText(const QString &text)
{
    addItem(Undoubled(text));
    const int row = count() - 1;
    // The held text is stored next to the shown one, so lookups compare against the escaped form.
    setItemData(row, text, kRowTextRole);
    if (text != kSeparatorText)
        return;
    // Drawn as a line by the pop-up's delegate, and neither chosen by click, key nor wheel.
    setItemData(row, QStringLiteral("separator"), Qt::AccessibleDescriptionRole);
    // The flags can only be changed through the default standard model; with any other model the
    // row stays selectable.
    if (auto *items = qobject_cast<QStandardItemModel *>(model())) {
        QStandardItem *item = items->item(row);
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
    }
}
