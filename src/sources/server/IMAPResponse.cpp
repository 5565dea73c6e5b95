/*
 * Splits one raw IMAP response, held whole in pRaw, into the parts the client reads. FirstLine,
 * GetTag, GetStatus and TextView cut the first line at its first two spaces. Tokens walks the raw
 * text, literals included, into typed views, and the LIST, FETCH and COPYUID readers each check
 * their response's shape on those tokens. Tokens and their text point into pRaw, so they stay
 * valid only while this response lives unchanged.
 */
#include "sources/server/IMAPResponse.h"

#include <algorithm>

namespace {

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool sameWord(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}

IMAPResponse::IMAPResponse(QByteArray raw) : pRaw(std::move(raw)) {}

// A backslash drops out and the byte after it is kept as it stands: the text a\"b gives a"b. A
// lone backslash at the very end is kept.
QByteArray IMAPResponse::Token::Value() const
{
    if (!escaped)
        return text.toByteArray();
    QByteArray value;
    value.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value.append(text[i]);
    }
    return value;
}

QByteArrayView IMAPResponse::FirstLine() const
{
    // Without a newline the whole raw text is the line; a CR before the newline is dropped.
    const qsizetype end = pRaw.indexOf('\n');
    QByteArrayView line = end < 0 ? QByteArrayView(pRaw) : QByteArrayView(pRaw).first(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray IMAPResponse::GetTag() const
{
    const QByteArrayView line = FirstLine();
    const qsizetype space = line.indexOf(' ');
    // A line without a space is all tag.
    return (space < 0 ? line : line.first(space)).toByteArray();
}

IMAPResponse::Kind IMAPResponse::GetKind() const
{
    const QByteArrayView line = FirstLine();
    const qsizetype space = line.indexOf(' ');
    const QByteArrayView tag = space < 0 ? line : line.first(space);
    if (tag == "*")
        return Untagged;
    if (tag == "+")
        return Continuation;
    return Tagged;
}

QByteArray IMAPResponse::GetStatus() const
{
    // The word between the first and second space: "* 23 EXISTS" gives "23". A line without a
    // space has no status; one with a single space gives the rest of the line.
    const QByteArrayView line = FirstLine();
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    return (second < 0 ? line.sliced(first + 1) : line.sliced(first + 1, second - first - 1)).toByteArray();
}

QByteArrayView IMAPResponse::TextView() const
{
    const QByteArrayView line = FirstLine();
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    // With fewer than two spaces there is no text: "A1 OK" gives an empty view.
    if (second < 0)
        return {};
    return line.sliced(second + 1).trimmed();
}

QString IMAPResponse::GetText() const
{
    return QString::fromUtf8(TextView());
}

QByteArray IMAPResponse::GetResponseCode() const
{
    const QByteArrayView text = TextView();
    if (GetKind() == Continuation || !text.startsWith('['))
        return {};
    // The code ends at its first space or bracket, so "[COPYUID 5 1 2]" gives COPYUID. An unclosed
    // "[ALERT" still gives ALERT.
    qsizetype end = 1;
    while (end < text.size() && text.at(end) != ' ' && text.at(end) != ']')
        ++end;
    return text.sliced(1, end - 1).toByteArray();
}

QList<IMAPResponse::Token> IMAPResponse::Tokens(qsizetype from) const
{
    QList<Token> tokens;
    tokens.reserve(16);
    const QByteArrayView raw(pRaw);
    qsizetype pos = from;
    const qsizetype size = raw.size();
    // Each pass appends one token. The list always ends with an End or a Bad token, so callers can
    // stop on either without checking the size.
    while (true) {
        while (pos < size && raw[pos] == ' ')
            ++pos;
        // Only a line end outside a literal ends the response. A literal's bytes are skipped by
        // their count, so its own line ends never reach this test.
        if (pos >= size || isLineEnd(raw[pos])) {
            tokens.append(Token{Token::End, {}});
            return tokens;
        }
        const char c = raw[pos];
        if (c == '(' || c == ')') {
            tokens.append(Token{c == '(' ? Token::Open : Token::Close, raw.sliced(pos, 1)});
            ++pos;
        } else if (c == '"') {
            // A backslash takes the next byte with it, so an escaped quote does not close the
            // string. A string left open at the line end makes the token Bad.
            const qsizetype start = ++pos;
            bool closed = false;
            bool escaped = false;
            while (pos < size && !isLineEnd(raw[pos])) {
                const char q = raw[pos++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\' && pos < size && !isLineEnd(raw[pos])) {
                    escaped = true;
                    ++pos;
                }
            }
            if (!closed) {
                tokens.append(Token{Token::Bad, {}});
                return tokens;
            }
            // pos is past the closing quote, so pos - 1 - start leaves both quotes out.
            tokens.append(Token{Token::String, raw.sliced(start, pos - 1 - start), escaped});
        } else if (c == '{') {
            const qsizetype close = raw.indexOf('}', pos);
            bool ok = false;
            // For "{5}\r\nhello" the digits are "5", data moves over the CR onto the LF, and the
            // string is the five bytes after it. A missing "}" leaves the digits empty, which
            // fails to parse.
            QByteArrayView digits = close < 0 ? QByteArrayView() : raw.sliced(pos + 1, close - pos - 1);
            if (digits.endsWith('+'))
                digits.chop(1);
            const qint64 count = digits.toLongLong(&ok);
            qsizetype data = close + 1;
            if (ok && count >= 0 && data < size && raw[data] == '\r')
                ++data;
            // A count reaching past the end of the raw text makes the token Bad, so no view ever
            // reads beyond pRaw.
            if (!ok || count < 0 || data >= size || raw[data] != '\n' || data + 1 + count > size) {
                tokens.append(Token{Token::Bad, {}});
                return tokens;
            }
            tokens.append(Token{Token::String, raw.sliced(data + 1, count)});
            pos = data + 1 + count;
        } else {
            const qsizetype start = pos;
            while (pos < size) {
                const char a = raw[pos];
                if (a == ' ' || a == '(' || a == ')' || a == '"' || isLineEnd(a))
                    break;
                if (a == '[') {
                    // A section such as BODY[HEADER.FIELDS (A B)] is one word, spaces included.
                    const qsizetype end = raw.indexOf(']', pos);
                    pos = end < 0 ? size : end + 1;
                    continue;
                }
                ++pos;
            }
            const QByteArrayView text = raw.sliced(start, pos - start);
            // NIL is told apart from an atom without regard to case.
            tokens.append(Token{sameWord(text, "NIL") ? Token::Nil : Token::Atom, text});
        }
    }
}

bool IMAPResponse::GetListMailboxName(QString &name) const
{
    const QList<Token> tokens = Tokens();
    if (tokens.size() < 3 || tokens[0].text != "*" || !sameWord(tokens[1].text, "LIST"))
        return false;
    qsizetype i = 2;
    if (tokens[i].type != Token::Open)
        return false;
    // depth starts at 0 on the opening bracket and becomes 1 there, so the loop stops on its
    // matching close. Reaching End or Bad first means the flag list is unclosed.
    int depth = 0;
    for (; i < tokens.size(); ++i) {
        if (tokens[i].type == Token::Open)
            ++depth;
        else if (tokens[i].type == Token::Close && --depth == 0)
            break;
        else if (tokens[i].type == Token::End || tokens[i].type == Token::Bad)
            return false;
    }
    // Then the hierarchy delimiter, then the name.
    if (i + 2 >= tokens.size())
        return false;
    const Token &delimiter = tokens[i + 1];
    const Token &mailbox = tokens[i + 2];
    // The delimiter may be NIL where the server has no hierarchy.
    if (delimiter.type != Token::String && delimiter.type != Token::Nil && delimiter.type != Token::Atom)
        return false;
    if (mailbox.type != Token::String && mailbox.type != Token::Atom)
        return false;
    // The name's bytes are read as UTF-8 as they stand.
    name = QString::fromUtf8(mailbox.Value());
    return true;
}

qint64 IMAPResponse::GetExistsCount() const
{
    // Exactly three words are required: "* 23 EXISTS" gives 23. A doubled space yields an empty
    // word and a count of -1.
    const QList<QByteArray> words = FirstLine().toByteArray().split(' ');
    if (words.size() != 3 || words[0] != "*" || !sameWord(words[2], "EXISTS"))
        return -1;
    bool ok = false;
    const qint64 count = words[1].toLongLong(&ok);
    return ok && count >= 0 ? count : -1;
}

bool IMAPResponse::GetFetchToken(QByteArrayView item, Token &value, qint64 *messageNo) const
{
    const QList<Token> tokens = Tokens();
    // The shape required is "* n FETCH (" with n an atom that parses as a number.
    if (tokens.size() < 5 || tokens[0].text != "*" || tokens[1].type != Token::Atom
        || !sameWord(tokens[2].text, "FETCH") || tokens[3].type != Token::Open)
        return false;
    bool ok = false;
    const qint64 number = tokens[1].text.toLongLong(&ok);
    if (!ok)
        return false;
    qsizetype i = 4;
    // Items are read as name–value pairs for as long as a name is an atom; the closing bracket
    // ends the walk.
    while (i < tokens.size() && tokens[i].type == Token::Atom) {
        const QByteArrayView name = tokens[i].text;
        ++i;
        if (i >= tokens.size())
            return false;
        const Token &v = tokens[i];
        // A list value, such as FLAGS (...), is skipped whole even when its name matches, so no
        // list item is ever returned here; HasFetchFlag reads FLAGS.
        if (v.type == Token::Open) {
            int depth = 0;
            for (; i < tokens.size(); ++i) {
                if (tokens[i].type == Token::Open)
                    ++depth;
                else if (tokens[i].type == Token::Close && --depth == 0)
                    break;
                else if (tokens[i].type == Token::End || tokens[i].type == Token::Bad)
                    return false;
            }
            // i stands on the matching close, so this steps onto the next item's name.
            ++i;
            continue;
        }
        if (v.type != Token::Atom && v.type != Token::String && v.type != Token::Nil)
            return false;
        // The first item of that name is the one returned.
        if (sameWord(name, item)) {
            value = v;
            if (messageNo)
                *messageNo = number;
            return true;
        }
        ++i;
    }
    return false;
}

bool IMAPResponse::GetFetchItem(const QByteArray &item, QByteArray &value, qint64 *messageNo) const
{
    Token token;
    if (!GetFetchToken(item, token, messageNo))
        return false;
    value = token.type == Token::Nil ? QByteArray() : token.Value();
    return true;
}

bool IMAPResponse::HasFetchFlag(QByteArrayView flag) const
{
    const QList<Token> tokens = Tokens();
    // Only the first FLAGS list is searched, and only up to its first non-atom, normally its
    // close. Flags such as \Deleted are atoms, since a backslash does not end one.
    if (tokens.size() < 5 || tokens[0].text != "*" || !sameWord(tokens[2].text, "FETCH"))
        return false;
    for (qsizetype i = 4; i + 1 < tokens.size(); ++i) {
        if (tokens[i].type != Token::Atom || !sameWord(tokens[i].text, "FLAGS") || tokens[i + 1].type != Token::Open)
            continue;
        for (qsizetype j = i + 2; j < tokens.size() && tokens[j].type == Token::Atom; ++j)
            if (sameWord(tokens[j].text, flag))
                return true;
        return false;
    }
    return false;
}

bool IMAPResponse::GetCopiedUids(QList<UidRange> &ranges) const
{
    // The status is the second word, so a tagged OK and an untagged one are both read.
    if (!sameWord(GetStatus(), "OK") || !sameWord(GetResponseCode(), "COPYUID"))
        return false;
    const QByteArrayView text = TextView();
    const qsizetype close = text.indexOf(']');
    if (close < 0)
        return false;
    QList<QByteArray> words;
    // Words between the code and its bracket, with empty ones from doubled spaces dropped:
    // "COPYUID 5 1:3 10:12" gives four.
    for (const QByteArray &word : text.sliced(1, close - 1).toByteArray().split(' '))
        if (!word.isEmpty())
            words.append(word);
    QList<UidRange> source;
    QList<UidRange> destination;
    bool validity = false;
    if (words.size() != 4 || words[1].toUInt(&validity) == 0 || !validity || !ParseUidSet(words[2], source)
        || !ParseUidSet(words[3], destination))
        return false;
    // Each source UID has its own in the destination.
    const auto count = [](const QList<UidRange> &set) {
        qint64 n = 0;
        for (const UidRange &range : set)
            n += range.second - range.first + 1;
        return n;
    };
    // Source "1:3" counts 3 and destination "10,11,12" counts 3, so they match.
    if (count(source) != count(destination))
        return false;
    ranges = source;
    return true;
}

bool IMAPResponse::ParseUidSet(QByteArrayView set, QList<UidRange> &ranges)
{
    QList<UidRange> parsed;
    // Each UID must lie between 1 and 4294967295.
    const auto uid = [](QByteArrayView word, qint64 &value) {
        bool ok = false;
        value = word.toLongLong(&ok);
        // Digits only: toLongLong would also take a sign or spaces.
        return ok && value >= 1 && value <= 0xffffffffLL
               && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // An empty set or an empty part such as the one in "4,,9" fails, since an empty word does not
    // parse.
    for (const QByteArray &part : set.toByteArray().split(',')) {
        const qsizetype colon = part.indexOf(':');
        qint64 first = 0;
        qint64 last = 0;
        if (colon < 0) {
            if (!uid(part, first))
                return false;
            last = first;
        } else if (!uid(part.first(colon), first) || !uid(part.sliced(colon + 1), last)) {
            return false;
        }
        // A range given high to low is stored low to high: "11:9" gives (9, 11). Overlaps and
        // repeats are kept as given.
        parsed.append({qMin(first, last), qMax(first, last)});
    }
    // ranges is written only on success and left unchanged when parsing fails.
    ranges = parsed;
    return true;
}
