// The HTML steps of Email: cutting an HTML document out of a text, and HTML to plain text.
// Plain scans rather than the message's matcher: each runs in one pass however long the body,
// where a lazy pattern that fails from every "<" would take quadratic time.
#include "email/Email.h"
#include "email/MailText.h"

#include "common/Globals.h"
#include "services/StringHandler.h"

#include <algorithm>

namespace {

using MailText::Trim;

qsizetype SkipSpace(QStringView text, qsizetype i)
{
    while (i < text.size() && MailText::IsPatternSpace(text.at(i).unicode()))
        ++i;
    return i;
}

bool WordAt(QStringView text, qsizetype i, QLatin1String word)
{
    return text.mid(i).startsWith(word, Qt::CaseInsensitive);
}

// End of a tag start "<", blanks, word at i (just past the word), or -1.
qsizetype TagStartEnd(QStringView text, qsizetype i, QLatin1String word)
{
    const qsizetype at = SkipSpace(text, i + 1);
    return WordAt(text, at, word) ? at + word.size() : -1;
}

// End of a closing style tag "<", blanks, "/style", blanks, ">" at i, or -1.
qsizetype StyleCloseEnd(QStringView text, qsizetype i)
{
    qsizetype at = SkipSpace(text, i + 1);
    if (!WordAt(text, at, QLatin1String("/style")))
        return -1;
    at = SkipSpace(text, at + 6);
    return (at < text.size() && text.at(at) == QLatin1Char('>')) ? at + 1 : -1;
}

// Every style block, from its opening tag to the nearest closing one, removed.
QString RemoveStyleBlocks(const QString &text)
{
    const QStringView view(text);
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    while (true) {
        qsizetype open = view.indexOf(QLatin1Char('<'), from);
        qsizetype openEnd = -1;
        while (open >= 0 && (openEnd = TagStartEnd(view, open, QLatin1String("style"))) < 0)
            open = view.indexOf(QLatin1Char('<'), open + 1);
        if (open < 0)
            break;
        qsizetype close = view.indexOf(QLatin1Char('<'), openEnd);
        qsizetype closeEnd = -1;
        while (close >= 0 && (closeEnd = StyleCloseEnd(view, close)) < 0)
            close = view.indexOf(QLatin1Char('<'), close + 1);
        // No closing tag after this opening one, so none after any later one either.
        if (close < 0)
            break;
        out += view.mid(copied, open - copied);
        copied = from = closeEnd;
    }
    out += view.mid(copied);
    return out;
}

// Every "<", blanks and word (any case) replaced by a line end, "<" and the word in capitals.
QString BreakBefore(const QString &text, QLatin1String word)
{
    const QStringView view(text);
    const QString replacement = kEndOfLine + QLatin1Char('<') + QString(word).toUpper();
    QString out;
    qsizetype copied = 0;
    for (qsizetype open = view.indexOf(QLatin1Char('<')); open >= 0; open = view.indexOf(QLatin1Char('<'), open + 1)) {
        const qsizetype end = TagStartEnd(view, open, word);
        if (end < 0)
            continue;
        out += view.mid(copied, open - copied);
        out += replacement;
        copied = end;
        open = end - 1;
    }
    out += view.mid(copied);
    return out;
}

// Every tag, from a "<" to the nearest ">", removed.
QString RemoveTags(const QString &text)
{
    const QStringView view(text);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    while (true) {
        const qsizetype open = view.indexOf(QLatin1Char('<'), copied);
        if (open < 0)
            break;
        const qsizetype close = view.indexOf(QLatin1Char('>'), open + 1);
        if (close < 0)
            break;
        out += view.mid(copied, open - copied);
        copied = close + 1;
    }
    out += view.mid(copied);
    return out;
}

} // namespace

QString Email::UTExtractHTML(QString &text, bool cut)
{
    // Asked of every plain body: a blank test, not a trimmed copy of it.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return MailText::IsTrimmable(c.unicode()); }))
        return QString();

    // The first "<" followed directly by HTML or X-HTML, in any case.
    const QStringView view(text);
    qsizetype open = view.indexOf(QLatin1Char('<'));
    qsizetype wordLength = 0;
    for (; open >= 0; open = view.indexOf(QLatin1Char('<'), open + 1)) {
        if (WordAt(view, open + 1, QLatin1String("HTML"))) {
            wordLength = 4;
            break;
        }
        if (WordAt(view, open + 1, QLatin1String("X-HTML"))) {
            wordLength = 6;
            break;
        }
    }
    if (open < 0)
        return QString();

    // Closed only by "</" and the word exactly as the opening tag writes it, case aside.
    const QString closing = QStringLiteral("</") + view.mid(open + 1, wordLength).toString() + QLatin1Char('>');
    const qsizetype close = view.indexOf(closing, open + 1 + wordLength, Qt::CaseInsensitive);
    const qsizetype end = close < 0 ? text.size() : close + closing.size();
    const QString document = text.mid(open, end - open);
    if (cut)
        text = text.left(open) + text.mid(end);
    return document;
}

QString Email::UTConvertHTML(const QString &html)
{
    QString a = Trim(html);
    if (a.isEmpty())
        return QString();
    a = RemoveStyleBlocks(a);
    a = BreakBefore(a, QLatin1String("P"));
    a = BreakBefore(a, QLatin1String("BR"));
    a = BreakBefore(a, QLatin1String("/DIV"));
    a = RemoveTags(a);
    a = gStringHandler->ConvertEscapesToSpecials(a);
    return Trim(a);
}
