/*
 * Marks misspelt words in a QTextDocument. Words splits a paragraph into letter runs and drops
 * those inside addresses, inside spans from the caller's exclusions, or touching digits or
 * underscores. highlightBlock gives each kept word the checker rejects a red wave, and
 * MisspeltWordAt reuses the same split to find the rejected word at a document position. Without a
 * checker, nothing is marked or found.
 */
#include "ui/richtext/SpellHighlighter.h"

#include "platform/SpellChecker.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>

namespace SpellHighlighterFile {

// Letters with their combining marks, apostrophes only inside ("don't", "O’Brien").
const QRegularExpression &WordPattern()
{
    // A leading or trailing apostrophe is left out: "'tis" yields "tis".
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{M}]+(?:['\\x{2019}][\\p{L}\\p{M}]+)*"));
    return pattern;
}

// A run of text without spaces that is an address, not words: e-mail addresses and URLs.
bool IsAddress(QStringView token)
{
    return token.contains(QLatin1Char('@')) || token.contains(QLatin1String("://"))
        || token.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

// The (start, length) spans of the paragraph's addresses.
QList<QPair<int, int>> Addresses(const QString &text)
{
    QList<QPair<int, int>> spans;
    int start = -1;
    for (int i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            if (IsAddress(QStringView(text).mid(start, i - start)))
                spans.append({start, i - start});
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return spans;
}

bool Overlaps(const QList<QPair<int, int>> &spans, int start, int length)
{
    // Half-open spans intersect: with (5, 5), a word at 9 overlaps but one at 10 does not.
    for (const auto &[from, size] : spans)
        if (start < from + size && from < start + length)
            return true;
    return false;
}

// Part of a name or number ("abc123", "snake_case") rather than a word of the language.
bool JoinedToOther(const QString &text, int start, int length)
{
    const auto joins = [](QChar c) { return c.isDigit() || c == QLatin1Char('_'); };
    // Only the characters just outside the match are checked; letters cannot be there, because the
    // pattern takes them all.
    return (start > 0 && joins(text.at(start - 1))) || (start + length < text.size() && joins(text.at(start + length)));
}

QTextCharFormat MisspeltFormat()
{
    QTextCharFormat format;
    format.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    format.setUnderlineColor(Qt::red);
    // Only the wave: a word the user underlined keeps its own underline setting.
    format.clearProperty(QTextFormat::FontUnderline);
    return format;
}

} // namespace SpellHighlighterFile

namespace shf = SpellHighlighterFile;

SpellHighlighter::SpellHighlighter(QTextDocument *document, SpellChecker *checker, Exclusions exclusions)
    : QSyntaxHighlighter(document)
    , pChecker(checker)
    , pExclusions(std::move(exclusions))
{
}

QList<QPair<int, int>> SpellHighlighter::Words(const QString &text) const
{
    // Addresses and the caller's excluded spans are both skipped.
    QList<QPair<int, int>> skipped = shf::Addresses(text);
    if (pExclusions)
        skipped += pExclusions(text);
    QList<QPair<int, int>> words;
    auto match = shf::WordPattern().globalMatch(text);
    while (match.hasNext()) {
        const QRegularExpressionMatch word = match.next();
        const int start = int(word.capturedStart());
        const int length = int(word.capturedLength());
        if (!shf::Overlaps(skipped, start, length) && !shf::JoinedToOther(text, start, length))
            words.append({start, length});
    }
    return words;
}

void SpellHighlighter::highlightBlock(const QString &text)
{
    if (!pChecker)
        return;
    // Built once and shared by every block.
    static const QTextCharFormat misspelt = shf::MisspeltFormat();
    // Only rejected words get a format; the rest of the block is left unformatted by this
    // highlighter.
    for (const auto &[start, length] : Words(text))
        if (!pChecker->IsCorrect(text.mid(start, length)))
            setFormat(start, length, misspelt);
}

bool SpellHighlighter::MisspeltWordAt(int position, int &start, int &length) const
{
    if (!pChecker || !document())
        return false;
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return false;
    const QString text = block.text();
    const int offset = position - block.position();
    for (const auto &[from, size] : Words(text)) {
        // Both ends count, so a caret just after a word finds it: with the block at 100 holding
        // "teh cat", position 103 gives offset 3, and start 100, length 3 if "teh" is rejected.
        if (offset < from || offset > from + size)
            continue;
        // A correct word at the position ends the search with false.
        if (pChecker->IsCorrect(text.mid(from, size)))
            return false;
        start = block.position() + from;
        length = size;
        return true;
    }
    return false;
}

QStringList SpellHighlighter::Suggestions(const QString &word) const
{
    return pChecker ? pChecker->Suggestions(word) : QStringList();
}
