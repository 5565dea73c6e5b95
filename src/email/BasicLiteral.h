#pragma once

#include <QString>
#include <functional>

// BASIC source text for values taken from messages.
namespace BasicLiteral {

// The value as a BASIC string expression on one line that yields exactly the value: quotes
// doubled, and each line end or other control character (tab excepted) written as
// "+ Chr(code) +" between literals, so no message text can end the literal and become code.
QString Quote(const QString &value);

// A complex variable's code as the engine gets it, both when it runs on a message and when its
// window checks it: each pilcrow made a kEndOfLine, then each variable reference ("{VR:", the
// shortest text, "}"; the search goes on after its "}") replaced by Quote of what value gives
// for the whole reference and the text between "{VR:" and "}". A value is always one line, so
// no value changes the code around it or the line numbers of the code after it.
using ReferenceValue = std::function<QString(const QString &reference, const QString &name)>;
QString QuoteReferences(const QString &code, const ReferenceValue &value);

}
