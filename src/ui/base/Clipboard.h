#pragma once

#include <QString>

// Other programs read and write text with the platform's line end (LF); the program's text
// has its own (kEndOfLine). Every copy, cut, paste and text drag crosses here.
namespace Clipboard {

// The text as another program expects it.
QString ForSystem(QString text);
// Text from another program with the program's own line end.
QString FromSystem(QString text);
// Places the text on the system clipboard.
void SetText(const QString &text);
// The system clipboard's text.
QString Text();

} // namespace Clipboard
