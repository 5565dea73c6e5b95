/*
 * Turns line ends in pasted or dropped text into the two characters "\r" when the field is
 * one-line, after passing the text through Clipboard::FromSystem.
 */
#include "ui/fieldeditor/RegExFieldEditor.h"

#include "common/Globals.h"
#include "ui/base/Clipboard.h"

#include <QMimeData>

QString RegExFieldEditor::UTEscapeLineEnds(QString text) const
{
    text = Clipboard::FromSystem(text);
    if (!MultipleLine())
        text.replace(kEndOfLine, QStringLiteral("\\r"));
    return text;
}

bool RegExFieldEditor::_EditPaste_Action()
{
    if (!ReadOnly())
        HDPaste(UTEscapeLineEnds(Clipboard::Text()));
    return true;
}

QString RegExFieldEditor::GetDroppedText(const QMimeData *item)
{
    return UTEscapeLineEnds(item->text());
}
