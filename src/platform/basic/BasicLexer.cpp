/*
 * Turns script text into tokens in two passes. scan walks the characters once, drops white space,
 * comments and line continuations, and emits lowercased identifiers with their original spelling,
 * numbers with their parsed value, strings, operators, and a Newline for each line end, then a
 * last Newline and End. preprocess then walks the tokens one line at a time, evaluates #If,
 * #ElseIf, #Else and #EndIf against build constants using a stack of open blocks, and keeps only
 * lines in active branches. Errors are collected in a list rather than thrown, so one bad line
 * never stops the scan.
 */
#include "platform/basic/BasicLexer.h"

#include "platform/basic/BasicErrorCode.h"

namespace {

bool IsIdentStart(QChar c)
{
    // QChar::isLetter accepts letters of any script; digits may only follow the first character.
    return c.isLetter() || c == u'_';
}

bool IsIdentPart(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

bool IsNewline(QChar c)
{
    // A CR LF pair is folded into a single line end by scan.
    return c == u'\r' || c == u'\n';
}

// The constants an #If may test: true on this build of the program.
int DirectiveConstant(const QString &name)
{
    // Names arrive lowercased by scan, and the checks run in order. On macOS targetmacos gives 1
    // while targetmacosclassic and targetcarbon give 0; on other systems targetlinux gives 1.
    if (name == u"true" || name == u"targetdesktop")
        return 1;
#if defined(Q_OS_MACOS)
    if (name == u"targetmacos" || name == u"targetmacosclassic" || name == u"targetcarbon")
        return name == u"targetmacos" ? 1 : 0;
#else
    if (name == u"targetlinux")
        return 1;
#endif
    // Any other name starting with target, and debugbuild, is false. An unknown name gives -1,
    // which makes the whole #If line an error.
    if (name == u"false" || name.startsWith(u"target") || name == u"debugbuild")
        return 0;
    return -1;
}

// Evaluates the Boolean constant expression of an #If line: constants, Not, And, Or.
// Returns -1 when the line is not such an expression.
int EvaluateDirective(const std::vector<BasicToken> &line, size_t from)
{
    // Operators apply strictly left to right with no precedence, so a or b and c means (a or b)
    // and c. Trace for "#if not targetdesktop or true then": Not sets negate; targetdesktop gives
    // 1, negated to 0, so result is 0; Or becomes pending; true gives 1, so result is 0 or 1,
    // which is 1; a final Then ends the loop and 1 is returned.
    int result = -1;
    int pendingOp = 0; // 0 none, 1 and, 2 or
    bool negate = false;
    for (size_t k = from; k < line.size(); ++k) {
        const BasicToken &t = line[k];
        // Numbers, strings and every operator token, parentheses included, make the line fail as a
        // constant expression.
        if (t.kind != BasicToken::Identifier)
            return -1;
        // Then is accepted only as the very last token of the line.
        if (t.text == u"then" && k + 1 == line.size())
            break;
        if (t.text == u"not") {
            // Not applies to the next constant; two Nots in a row cancel out.
            negate = !negate;
            continue;
        }
        if (t.text == u"and" || t.text == u"or") {
            // An And or Or needs a value before it and no operator already waiting, so a leading
            // "and" or "and or" fails.
            if (result < 0 || pendingOp)
                return -1;
            pendingOp = t.text == u"and" ? 1 : 2;
            continue;
        }
        int value = DirectiveConstant(t.text);
        if (value < 0)
            return -1;
        if (negate)
            value = 1 - value;
        negate = false;
        if (result < 0)
            result = value;
        else if (pendingOp == 1)
            result = result && value;
        else if (pendingOp == 2)
            result = result || value;
        else
            return -1;
        pendingOp = 0;
    }
    // A line ending on an operator or a Not fails, and a line with no constant at all returns -1.
    return pendingOp || negate ? -1 : result;
}

}

std::vector<BasicToken> BasicLexer::tokenize(std::vector<BasicCompileError> &errors)
{
    std::vector<BasicToken> tokens;
    // Scan errors are added to the list before preprocess adds its own.
    scan(tokens, errors);
    return preprocess(tokens, errors);
}

void BasicLexer::scan(std::vector<BasicToken> &tokens, std::vector<BasicCompileError> &errors)
{
    const QString &s = pSource;
    const qsizetype n = s.size();
    qsizetype p = 0;
    int line = 0;
    // original falls back to text when the caller passes none, so operators and newlines keep one
    // spelling.
    auto push = [&](BasicToken::Kind kind, const QString &text, const QString &original = QString()) {
        BasicToken t;
        t.kind = kind;
        t.text = text;
        t.original = original.isNull() ? text : original;
        t.line = line;
        tokens.push_back(t);
    };
    auto skipToLineEnd = [&] {
        while (p < n && !IsNewline(s[p]))
            ++p;
    };
    while (p < n) {
        const QChar c = s[p];
        if (IsNewline(c)) {
            push(BasicToken::Newline, QString());
            // CR LF is consumed as one line end; a lone CR or a lone LF each count as a line.
            if (c == u'\r' && p + 1 < n && s[p + 1] == u'\n')
                ++p;
            ++p;
            ++line;
            continue;
        }
        // A byte-order mark left at the start of a script file is white space too.
        if (c.isSpace() || c == QChar(0xFEFF)) {
            ++p;
            continue;
        }
        // A ' or // comment skips to the line end but leaves the line end itself, so the Newline
        // token is still produced.
        if (c == u'\'' || (c == u'/' && p + 1 < n && s[p + 1] == u'/')) {
            skipToLineEnd();
            continue;
        }
        if (c == u'"') {
            QString text;
            ++p;
            bool closed = false;
            while (p < n && !IsNewline(s[p])) {
                if (s[p] == u'"') {
                    // A doubled quote stands for one quote character, so "a""b" gives the text
                    // a"b.
                    if (p + 1 < n && s[p + 1] == u'"') {
                        text += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    closed = true;
                    break;
                }
                text += s[p++];
            }
            // Strings cannot span lines. An unclosed string is reported but still becomes a token
            // holding the text read so far.
            if (!closed)
                errors.push_back({BasicErrorCode::EndQuoteMissing, line});
            push(BasicToken::String, text);
            continue;
        }
        if (c.isDigit() || (c == u'.' && p + 1 < n && s[p + 1].isDigit())) {
            const qsizetype start = p;
            bool isDouble = false;
            while (p < n && s[p].isDigit())
                ++p;
            // A dot counts as part of a number only when a digit follows it, so "1." is lexed as 1
            // followed by the dot operator.
            if (p < n && s[p] == u'.' && p + 1 < n && s[p + 1].isDigit()) {
                isDouble = true;
                ++p;
                while (p < n && s[p].isDigit())
                    ++p;
            }
            // The exponent is taken only when digits follow, so "2e" is lexed as 2 followed by the
            // identifier e.
            if (p < n && (s[p] == u'e' || s[p] == u'E')) {
                qsizetype q = p + 1;
                if (q < n && (s[q] == u'+' || s[q] == u'-'))
                    ++q;
                if (q < n && s[q].isDigit()) {
                    isDouble = true;
                    p = q;
                    while (p < n && s[p].isDigit())
                        ++p;
                }
            }
            const QString text = s.mid(start, p - start);
            BasicToken t;
            t.number = text.toDouble();
            // A whole number above the 32-bit signed maximum becomes Double. For example,
            // 3000000000 is Double, while 2147483647 stays Integer.
            t.kind = isDouble || t.number > 2147483647.0 ? BasicToken::Double : BasicToken::Integer;
            t.text = t.original = text;
            t.line = line;
            tokens.push_back(t);
            continue;
        }
        if (c == u'&' && p + 1 < n) {
            const QChar radix = s[p + 1].toLower();
            int base = radix == u'h' ? 16 : radix == u'o' ? 8 : radix == u'b' ? 2 : radix == u'c' ? 16 : 0;
            if (base) {
                qsizetype q = p + 2;
                QString digits;
                // All letters and digits are collected, whatever the base. A digit the base does
                // not allow makes toULongLong fail, and the & then falls through to the operator
                // path.
                while (q < n && s[q].isLetterOrNumber()) {
                    digits += s[q];
                    ++q;
                }
                bool ok = false;
                const qulonglong value = digits.toULongLong(&ok, base);
                if (ok) {
                    BasicToken t;
                    t.kind = radix == u'c' ? BasicToken::Color : BasicToken::Integer;
                    // &c keeps the low 24 bits. The other bases take the low 32 bits as a signed
                    // value, so &hFFFFFFFF gives -1.
                    t.number = radix == u'c' ? static_cast<double>(value & 0xFFFFFFu)
                                             : static_cast<double>(static_cast<qint32>(static_cast<quint32>(value)));
                    t.text = t.original = s.mid(p, q - p);
                    t.line = line;
                    tokens.push_back(t);
                    p = q;
                    continue;
                }
            }
        }
        // A leading # is allowed so directives such as #if arrive as one identifier token.
        if (IsIdentStart(c) || (c == u'#' && p + 1 < n && IsIdentStart(s[p + 1]))) {
            const qsizetype start = p;
            ++p;
            while (p < n && IsIdentPart(s[p]))
                ++p;
            const QString original = s.mid(start, p - start);
            const QString lower = original.toLower();
            // The skipped line end produces no Newline token, but line still advances, so later
            // tokens keep their true source line.
            if (lower == u"_") {
                // A line continuation: the rest of the line is ignored with its line end.
                skipToLineEnd();
                if (p < n) {
                    if (s[p] == u'\r' && p + 1 < n && s[p + 1] == u'\n')
                        ++p;
                    ++p;
                    ++line;
                }
                continue;
            }
            // Only the whole word rem starts a comment, so an identifier such as remark is kept.
            if (lower == u"rem") {
                skipToLineEnd();
                continue;
            }
            push(BasicToken::Identifier, lower, original);
            continue;
        }
        // Two-character operators are tried first so that <= is not split into < and =.
        static const char *const twoChar[] = {"<=", ">=", "<>", "+=", "-=", "*=", "/=", "\\=", "^="};
        bool matched = false;
        for (const char *op : twoChar) {
            if (p + 1 < n && s[p] == QLatin1Char(op[0]) && s[p + 1] == QLatin1Char(op[1])) {
                push(BasicToken::Operator, QLatin1String(op));
                p += 2;
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        if (QStringLiteral("+-*/\\^=<>(),.&:").contains(c)) {
            push(BasicToken::Operator, QString(c));
            ++p;
            continue;
        }
        // Any other character is reported as a syntax error and skipped, and scanning goes on.
        errors.push_back({BasicErrorCode::Syntax, line});
        ++p;
    }
    // The closing Newline ensures the last line ends before End, so preprocess always finds a
    // terminator.
    push(BasicToken::Newline, QString());
    push(BasicToken::End, QString());
}

std::vector<BasicToken> BasicLexer::preprocess(const std::vector<BasicToken> &tokens,
                                               std::vector<BasicCompileError> &errors)
{
    // Each open #If: whether its code takes part, whether a branch was taken, its line.
    struct Open {
        // active means this branch's lines are kept. outerActive records whether the enclosing
        // code is kept, so a nested block inside a dead branch never turns on. taken means some
        // branch of this block was already chosen, so later #ElseIf and #Else stay off.
        bool active;
        bool outerActive;
        bool taken;
        int line;
    };
    std::vector<Open> stack;
    std::vector<BasicToken> out;
    out.reserve(tokens.size());
    size_t k = 0;
    while (k < tokens.size()) {
        size_t end = k;
        // The walk stops safely because scan always puts End last.
        while (tokens[end].kind != BasicToken::Newline && tokens[end].kind != BasicToken::End)
            ++end;
        const BasicToken &first = tokens[k];
        // This is the state of the enclosing code before this line is applied.
        const bool active = stack.empty() || stack.back().active;
        if (first.kind == BasicToken::Identifier && first.text.startsWith(u'#')) {
            const std::vector<BasicToken> line(tokens.begin() + static_cast<qsizetype>(k),
                                               tokens.begin() + static_cast<qsizetype>(end));
            if (first.text == u"#if" || first.text == u"#elseif") {
                int value = EvaluateDirective(line, 1);
                if (value < 0) {
                    errors.push_back({BasicErrorCode::IfConstantNotBoolean, first.line});
                    // An expression that cannot be evaluated is reported and then treated as
                    // false.
                    value = 0;
                }
                if (first.text == u"#if") {
                    stack.push_back({active && value, active, value == 1, first.line});
                } else if (stack.empty()) {
                    errors.push_back({BasicErrorCode::ElseWithoutIf, first.line});
                } else {
                    Open &open = stack.back();
                    // Once a branch has been taken, a later #ElseIf stays off even when its test
                    // is true.
                    open.active = open.outerActive && !open.taken && value;
                    open.taken = open.taken || value;
                }
            } else if (first.text == u"#else") {
                if (stack.empty()) {
                    errors.push_back({BasicErrorCode::ElseWithoutIf, first.line});
                } else {
                    Open &open = stack.back();
                    open.active = open.outerActive && !open.taken;
                    open.taken = true;
                }
            } else if (first.text == u"#endif") {
                if (stack.empty())
                    errors.push_back({BasicErrorCode::EndIfWithoutIf, first.line});
                else
                    stack.pop_back();
            } else if (active) {
                // Any other # word is a syntax error only in active code; in skipped code it is
                // ignored.
                errors.push_back({BasicErrorCode::Syntax, first.line});
            }
            // The directive line keeps its line end, so the lines still count.
            out.push_back(tokens[end]);
        } else if (active) {
            // The copy runs to end + 1, so the line's own Newline or End goes along with it.
            out.insert(out.end(), tokens.begin() + static_cast<qsizetype>(k),
                       tokens.begin() + static_cast<qsizetype>(end) + 1);
        } else if (tokens[end].kind == BasicToken::Newline) {
            out.push_back(tokens[end]);
        }
        if (tokens[end].kind == BasicToken::End)
            break;
        k = end + 1;
    }
    // Each block still open at the end is reported at its own #If line.
    for (const Open &open : stack)
        errors.push_back({BasicErrorCode::IfWithoutEndIf, open.line});
    if (out.empty() || out.back().kind != BasicToken::End) {
        BasicToken end;
        end.kind = BasicToken::End;
        end.line = tokens.empty() ? 0 : tokens.back().line;
        out.push_back(end);
    }
    return out;
}
