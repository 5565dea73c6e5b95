#include "sources/server/IMAPResponse.h"

namespace {

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool sameWord(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

}

IMAPResponse::IMAPResponse(const QByteArray &raw) : pRaw(raw) {}

QByteArray IMAPResponse::FirstLine() const
{
    qsizetype end = pRaw.indexOf('\n');
    QByteArray line = end < 0 ? pRaw : pRaw.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QByteArray IMAPResponse::GetTag() const
{
    const QByteArray line = FirstLine();
    const qsizetype space = line.indexOf(' ');
    return space < 0 ? line : line.left(space);
}

IMAPResponse::Kind IMAPResponse::GetKind() const
{
    const QByteArray tag = GetTag();
    if (tag == "*")
        return Untagged;
    if (tag == "+")
        return Continuation;
    return Tagged;
}

QByteArray IMAPResponse::GetStatus() const
{
    const QByteArray line = FirstLine();
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    return second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
}

QString IMAPResponse::GetText() const
{
    const QByteArray line = FirstLine();
    const qsizetype first = line.indexOf(' ');
    if (first < 0)
        return {};
    const qsizetype second = line.indexOf(' ', first + 1);
    if (second < 0)
        return {};
    return QString::fromUtf8(line.mid(second + 1)).trimmed();
}

QList<IMAPResponse::Token> IMAPResponse::Tokens(qsizetype from) const
{
    QList<Token> tokens;
    qsizetype pos = from;
    const qsizetype size = pRaw.size();
    while (true) {
        while (pos < size && pRaw[pos] == ' ')
            ++pos;
        if (pos >= size || isLineEnd(pRaw[pos])) {
            tokens.append(Token{Token::End, {}});
            return tokens;
        }
        const char c = pRaw[pos];
        if (c == '(' || c == ')') {
            tokens.append(Token{c == '(' ? Token::Open : Token::Close, QByteArray(1, c)});
            ++pos;
        } else if (c == '"') {
            QByteArray text;
            ++pos;
            bool closed = false;
            while (pos < size && !isLineEnd(pRaw[pos])) {
                const char q = pRaw[pos++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                if (q == '\\' && pos < size && !isLineEnd(pRaw[pos]))
                    text.append(pRaw[pos++]);
                else
                    text.append(q);
            }
            if (!closed) {
                tokens.append(Token{Token::Bad, {}});
                return tokens;
            }
            tokens.append(Token{Token::String, text});
        } else if (c == '{') {
            const qsizetype close = pRaw.indexOf('}', pos);
            bool ok = false;
            QByteArray digits = close < 0 ? QByteArray() : pRaw.mid(pos + 1, close - pos - 1);
            if (digits.endsWith('+'))
                digits.chop(1);
            const qint64 count = digits.toLongLong(&ok);
            qsizetype data = close + 1;
            if (ok && count >= 0 && data < size && pRaw[data] == '\r')
                ++data;
            if (!ok || count < 0 || data >= size || pRaw[data] != '\n' || data + 1 + count > size) {
                tokens.append(Token{Token::Bad, {}});
                return tokens;
            }
            tokens.append(Token{Token::String, pRaw.mid(data + 1, count)});
            pos = data + 1 + count;
        } else {
            const qsizetype start = pos;
            while (pos < size) {
                const char a = pRaw[pos];
                if (a == ' ' || a == '(' || a == ')' || a == '"' || isLineEnd(a))
                    break;
                if (a == '[') {
                    // A section such as BODY[HEADER.FIELDS (A B)] is one word, spaces included.
                    const qsizetype end = pRaw.indexOf(']', pos);
                    pos = end < 0 ? size : end + 1;
                    continue;
                }
                ++pos;
            }
            const QByteArray text = pRaw.mid(start, pos - start);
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
    if (delimiter.type != Token::String && delimiter.type != Token::Nil && delimiter.type != Token::Atom)
        return false;
    if (mailbox.type != Token::String && mailbox.type != Token::Atom)
        return false;
    name = QString::fromUtf8(mailbox.text);
    return true;
}

qint64 IMAPResponse::GetExistsCount() const
{
    const QList<QByteArray> words = FirstLine().split(' ');
    if (words.size() != 3 || words[0] != "*" || !sameWord(words[2], "EXISTS"))
        return -1;
    bool ok = false;
    const qint64 count = words[1].toLongLong(&ok);
    return ok && count >= 0 ? count : -1;
}

bool IMAPResponse::GetFetchItem(const QByteArray &item, QByteArray &value, qint64 *messageNo) const
{
    const QList<Token> tokens = Tokens();
    if (tokens.size() < 5 || tokens[0].text != "*" || tokens[1].type != Token::Atom
        || !sameWord(tokens[2].text, "FETCH") || tokens[3].type != Token::Open)
        return false;
    bool ok = false;
    const qint64 number = tokens[1].text.toLongLong(&ok);
    if (!ok)
        return false;
    qsizetype i = 4;
    while (i < tokens.size() && tokens[i].type == Token::Atom) {
        const QByteArray name = tokens[i].text;
        ++i;
        if (i >= tokens.size())
            return false;
        const Token &v = tokens[i];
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
            ++i;
            continue;
        }
        if (v.type != Token::Atom && v.type != Token::String && v.type != Token::Nil)
            return false;
        if (sameWord(name, item)) {
            value = v.type == Token::Nil ? QByteArray() : v.text;
            if (messageNo)
                *messageNo = number;
            return true;
        }
        ++i;
    }
    return false;
}
