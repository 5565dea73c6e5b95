/*
 * Lets a one-line field gain only digits, from typing, pasting or dropping, and never more than
 * five in all; each path trims its input with UTFittingDigits against the room left beside the
 * selection.
 */
#include "ui/fieldeditor/PortFieldEditor.h"

#include "ui/base/KeyCodes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

bool PortFieldEditor::IsPortNumber(const QString &text)
{
    // The length and digit checks come first, so toInt only ever sees up to five plain digits.
    if (text.isEmpty() || text.size() > kMaxDigits)
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

QString PortFieldEditor::UTFittingDigits(const QString &text)
{
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    // The selection counts as free room because it will be replaced: with "8080" and two
    // characters selected, 5 - 4 + 2 = 3, so pasting "12a345" gives "123".
    const int room = kMaxDigits - int(Text().size()) + SelLength();
    return digits.left(qMax(0, room));
}

bool PortFieldEditor::Event_KeyDown(const QString &key)
{
    const int code = KeyCodes::Asc(key);
    // Control keys (caret moves, deletion, Return, Tab) keep their meaning.
    if (key.size() != 1 || code < 32 || code == 127)
        return FieldEditor::Event_KeyDown(key);
    // A printable key that is not a digit, or a digit when the field is full, is swallowed.
    if (UTFittingDigits(key).isEmpty())
        return true;
    return FieldEditor::Event_KeyDown(key);
}

bool PortFieldEditor::_EditPaste_Action()
{
    if (!ReadOnly()) {
        const QString digits = UTFittingDigits(QGuiApplication::clipboard()->text());
        if (!digits.isEmpty())
            HDPaste(digits);
    }
    return true;
}

QString PortFieldEditor::GetDroppedText(const QMimeData *item)
{
    return UTFittingDigits(item->text());
}
