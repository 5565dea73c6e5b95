#pragma once

#include <QString>

// One editor's find settings: the text to find, its replacement and three switches. The editor
// owns it and hands it out by reference; the find window writes into it directly.
class FindDetails {
public:
    QString GetTargetText() const { return pTargetText; }
    void SetTargetText(const QString &text) { pTargetText = text; }
    QString GetReplaceText() const { return pReplaceText; }
    void SetReplaceText(const QString &text) { pReplaceText = text; }
    bool GetWholeWords() const { return pWholeWords; }
    void SetWholeWords(bool on) { pWholeWords = on; }
    bool GetIgnoreCase() const { return pIgnoreCase; }
    void SetIgnoreCase(bool on) { pIgnoreCase = on; }
    bool GetWrapSearch() const { return pWrapSearch; }
    void SetWrapSearch(bool on) { pWrapSearch = on; }

    // The search rule every editor follows: the start of the next accepted occurrence of the
    // target in text, -1 when there is none. The search starts at the selection's start, or one
    // character after it when the selected text is an occurrence (compared without regard to
    // case), and wraps once to the beginning when wrap search is on. The hit is as long as the
    // target. The start and the end of the text count as word delimiters.
    int Search(const QString &text, int selStart, const QString &selText) const;
    static bool IsWordDelimiter(QChar character);

private:
    int SearchFrom(const QString &text, int from) const;
    bool Accepted(const QString &text, int at) const;

    QString pReplaceText;
    bool pWrapSearch = false;
    QString pTargetText;
    bool pWholeWords = false;
    bool pIgnoreCase = false;
};
