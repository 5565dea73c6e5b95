#include "ui/fieldeditor/RegExFieldEditor.h"

#include "common/Globals.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

QString RegExFieldEditor::UTEscapeLineEnds(QString text) const
{
    text.replace(QStringLiteral("\r\n"), kEndOfLine).replace(QLatin1Char('\n'), kEndOfLine);
    if (!MultipleLine())
        text.replace(kEndOfLine, QStringLiteral("\\r"));
    return text;
}

bool RegExFieldEditor::_EditPaste_Action()
{
    if (!ReadOnly())
        HDPaste(UTEscapeLineEnds(QGuiApplication::clipboard()->text()));
    return true;
}

QString RegExFieldEditor::GetDroppedText(const QMimeData *item)
{
    return UTEscapeLineEnds(item->text());
}
