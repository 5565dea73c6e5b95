#pragma once

#include <QString>

// A server's own words as a message quotes them: in an error window, a report line, a letter's
// header. Each protocol takes out what is its own (reply codes, status lines) before.
class ServerText {
public:
    // On one line, without control or format characters, at most limit (> 0) characters: cut with
    // "..." and never between the two halves of a character.
    static QString Shown(const QString &text, qsizetype limit);
};
