/*
 * Implements the find rule: Search clamps the start into the text, steps past a selection that
 * already matches, scans forward with SearchFrom and, with wrap search on, scans once more from 0.
 * SearchFrom takes each case-insensitive occurrence and lets Accepted check exact case and word
 * boundaries.
 */
#include "ui/undo/FindDetails.h"

#include <QStringView>

namespace {
// Past the character that starts at index: a surrogate pair is one character.
int NextCharacter(const QString &text, int index)
{
    if (index + 1 < text.size() && text.at(index).isHighSurrogate() && text.at(index + 1).isLowSurrogate())
        return index + 2;
    return index + 1;
}
}

bool FindDetails::IsWordDelimiter(QChar character)
{
    static const QString delimiters = QStringLiteral(".,:;/\\<>()-+='\"?![]{} \t\n\r");
    return delimiters.contains(character);
}

int FindDetails::Search(const QString &text, int selStart, const QString &selText) const
{
    // An empty target finds nothing rather than matching at every position.
    if (pTargetText.isEmpty())
        return -1;
    selStart = qBound(0, selStart, int(text.size()));
    int from = selStart;
    // Stepping past a matching selection makes repeated finds move on; a selection at 4 holding
    // "Cat" for target "cat" resumes at 5.
    if (!selText.isEmpty() && selText.compare(pTargetText, Qt::CaseInsensitive) == 0)
        from = NextCharacter(text, selStart);
    int hit = SearchFrom(text, from);
    if (hit < 0 && pWrapSearch)
        hit = SearchFrom(text, 0);
    return hit;
}

int FindDetails::SearchFrom(const QString &text, int from) const
{
    while (from <= text.size()) {
        const int at = text.indexOf(pTargetText, from, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        if (Accepted(text, at))
            return at;
        // Moving one character rather than the target's length still finds overlapping
        // occurrences.
        from = NextCharacter(text, at);
    }
    return -1;
}

bool FindDetails::Accepted(const QString &text, int at) const
{
    const int end = at + pTargetText.size();
    // The occurrence was found without regard to case, so a case-sensitive search checks the exact
    // characters here.
    if (!pIgnoreCase && QStringView(text).mid(at, pTargetText.size()) != QStringView(pTargetText))
        return false;
    if (pWholeWords) {
        if (at > 0 && !IsWordDelimiter(text.at(at - 1)))
            return false;
        if (end < text.size() && !IsWordDelimiter(text.at(end)))
            return false;
    }
    return true;
}
