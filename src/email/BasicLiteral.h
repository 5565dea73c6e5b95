#pragma once

#include <QString>

// BASIC source text for values taken from messages.
namespace BasicLiteral {

// The value as a BASIC string expression on one line that yields exactly the value: quotes
// doubled, and each line end or other control character (tab excepted) written as
// "+ Chr(code) +" between literals, so no message text can end the literal and become code.
QString Quote(const QString &value);

}
