/*
 * Converts line ends between the program's kEndOfLine and LF at the system clipboard.
 */
#include "ui/base/Clipboard.h"

#include "common/Globals.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Clipboard {

QString ForSystem(QString text)
{
    return text.replace(kEndOfLine, kLf);
}

QString FromSystem(QString text)
{
    // CRLF is replaced first; otherwise the LF pass would leave a stray "\r" before each
    // kEndOfLine.
    text.replace(QStringLiteral("\r\n"), kEndOfLine);
    return text.replace(kLf, kEndOfLine);
}

void SetText(const QString &text)
{
    QGuiApplication::clipboard()->setText(ForSystem(text));
}

QString Text()
{
    return FromSystem(QGuiApplication::clipboard()->text());
}

} // namespace Clipboard
