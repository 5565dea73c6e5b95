/*
 * Fills a pop-up with fixed rows of pattern tokens. When a row is chosen, it emits only that row's
 * leading token and then clears the selection, so no row stays shown. Items supplies the rows,
 * TokenOf cuts a row down to its first word, and UTRowChosen joins them to the combo box's index
 * signal.
 */
#include "ui/base/RegExOptionsMenu.h"

RegExOptionsMenu::RegExOptionsMenu(QWidget *parent)
    : ExtdPopupMenu(parent)
{
    for (const QString &item : Items())
        AddRow(item);
    // Starting with no row makes every first choice a change, row 0 included, so the signal fires
    // for it.
    setCurrentIndex(-1);
    // Choosing a token leaves the keyboard in the field it went into.
    setFocusPolicy(Qt::NoFocus);
    // The connection is made after the rows are added and the index is cleared, so filling the
    // menu emits no TokenChosen.
    connect(this, &QComboBox::currentIndexChanged, this, &RegExOptionsMenu::UTRowChosen);
}

const QStringList &RegExOptionsMenu::Items()
{
    // The function-local static is built on the first call and shared by every menu.
    static const QStringList items = {
        QStringLiteral("\\d  [Matches a digit. Same as [0-9]]"),
        QStringLiteral("\\D  [Matches a non-digit. Same as [^0-9]]"),
        QStringLiteral("\\w  [Matches an alphanumeric character -- [a-zA-Z0-9_]]"),
        QStringLiteral("\\W  [Matches a non-word character [^a-zA-Z0-9_]]"),
        QStringLiteral("\\s  [Matches a whitespace character (space, tab, newline, etc.)]"),
        QStringLiteral("\\S  [Matches a non-whitespace character]"),
        QStringLiteral("\\n  [Matches a newline (line feed)]"),
        QStringLiteral("\\r  [Matches a return]"),
        QStringLiteral("\\t  [Matches a tab]"),
        QStringLiteral("\\f  [Matches a formfeed]"),
        QStringLiteral("\\0  [Matches a null character]"),
        QStringLiteral("\\b  [Matches a word boundary (outside [] only)]"),
        QStringLiteral("\\B  [Matches a non-word boundary]"),
        QStringLiteral("^   [Anchors match to the beginning of a line or string]"),
        QStringLiteral("$   [Anchors match to the end of a line or string]"),
    };
    return items;
}

QString RegExOptionsMenu::TokenOf(const QString &item)
{
    // Using field 0 as both start and end keeps the text before the first space, so "^
    // [Anchors...]" gives "^".
    return item.section(QLatin1Char(' '), 0, 0);
}

void RegExOptionsMenu::UTRowChosen(int row)
{
    // Going back to no row is a change as well; it inserts nothing.
    if (row < 0)
        return;
    const QString token = TokenOf(GetText());
    emit TokenChosen(token);
    // This re-enters UTRowChosen with -1, which the check above ignores, and it lets the same row
    // be chosen again.
    setCurrentIndex(-1);
}
