/*
 * Fills the mailbox pop-up from a kComma-joined list of names: "None", a separator, then the
 * names, and selects the row matching a target while ignoring case. Refresh keeps the current
 * row's text selected; Load selects the given selection; both rebuild under an AllowChangeGuard.
 */
#include "ui/base/MailboxNamePopupMenu.h"

#include "common/Globals.h"
#include "ui/base/AllowChangeGuard.h"

MailboxNamePopupMenu::MailboxNamePopupMenu(QWidget *parent)
    : BoundPopupMenu(parent)
{
    AddRow(QStringLiteral("None"));
}

void MailboxNamePopupMenu::Refresh(const QString &data, const QString &)
{
    AllowChangeGuard guard;
    Rebuild(data, Text(), true);
}

void MailboxNamePopupMenu::Load(const QString &data, const QString &, const QString &selection)
{
    AllowChangeGuard guard;
    Rebuild(data, selection, false);
}

QString MailboxNamePopupMenu::GetData()
{
    return ListenerData(window());
}

QStringList MailboxNamePopupMenu::SplitMenuNames(const QString &data) const
{
    QString text = QStringLiteral("None");
    if (!data.isEmpty())
        text += kComma + QStringLiteral("-") + kComma + data + kComma;
    // Example with names A and B: the pieces are None, -, A, B and one empty piece from the
    // trailing kComma, which Rebuild drops.
    return text.split(kComma);
}

void MailboxNamePopupMenu::Rebuild(const QString &data, const QString &target, bool byRowText)
{
    const QStringList pieces = SplitMenuNames(data);
    DeleteAllRows();
    // With no match, row 0 ("None") stays selected; among duplicates the last matching row wins.
    int chosen = 0;
    for (const QString &piece : pieces) {
        const QString name = piece.trimmed();
        if (name.isEmpty())
            continue;
        if (name == QStringLiteral("-"))
            AddSeparator();
        else
            AddRow(name);
        // Rows and pieces differ in number once blanks are dropped: match the row just added.
        const int row = count() - 1;
        const QString compared = byRowText ? RowText(row) : name;
        if (compared.compare(target, Qt::CaseInsensitive) == 0)
            chosen = row;
    }
    setCurrentIndex(chosen);
}
