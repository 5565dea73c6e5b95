#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QSyntaxHighlighter>
#include <functional>

class SpellChecker;

// Underlines, red and wavy, the words of a document that the dictionary does not know. Qt
// calls it for each paragraph that changed, so typing checks only the paragraph typed in. The
// marks lie on the layout, not on the text: the letter's styles, HTML and printout never see them.
class SpellHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    // (start, length) spans of a paragraph's text that are not words to check.
    using Exclusions = std::function<QList<QPair<int, int>>(const QString &paragraph)>;

    SpellHighlighter(QTextDocument *document, SpellChecker *checker, Exclusions exclusions = {});

    // The misspelt word the document position falls in or touches; false when there is none.
    bool MisspeltWordAt(int position, int &start, int &length) const;
    QStringList Suggestions(const QString &word) const;

protected:
    void highlightBlock(const QString &text) override;

private:
    // The (start, length) of each word of the paragraph to check.
    QList<QPair<int, int>> Words(const QString &text) const;

    SpellChecker *pChecker;
    Exclusions pExclusions;
};
