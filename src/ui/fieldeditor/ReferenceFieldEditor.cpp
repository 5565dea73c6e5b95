/*
 * Keeps reference tokens whole in an editable field. The UTPointIn… scanners tell whether a text
 * position is outside a token (0), in a name token (1) or in a script token (2), and find its
 * braces, its "[…]" index or its "(…)" arguments; selection changes, Backspace and Delete, drop
 * checks and drops all rely on them. RaiseDropObject checks each dragged token and picks a
 * SetReference mode from the kind found at the drop point.
 */
#include "ui/fieldeditor/ReferenceFieldEditor.h"

#include "common/Globals.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/KeyCodes.h"

#include <QApplication>
#include <QMimeData>
#include <QRegularExpression>

namespace {

// Forward scans give up after this many characters.
constexpr int kForwardScan = 1000;

QChar charAt(const QString &text, int k)
{
    // An index out of range gives a null character, so looking past either end of the text fails
    // to match.
    return k >= 0 && k < text.size() ? text[k] : QChar();
}

bool follows(const QString &text, int k, const QString &what)
{
    // mid clips at the end of the text, so a short remainder fails; case is ignored, so "{bs"
    // counts as "{BS".
    return text.mid(k, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// What a name list may put on a drag: one whole token of the reference grammar.
bool isDroppableToken(const QString &flavour, const QString &data)
{
    // Braces, parentheses and line ends are barred inside the name, and a script must end in
    // "()}", so a dropped token cannot hold another.
    static const QRegularExpression nameToken(QStringLiteral("^\\{(VR|DB):[^{}()\\r\\n]+\\}$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression scriptToken(QStringLiteral("^\\{BS:[^{}()\\r\\n]+\\(\\)\\}$"),
                                                QRegularExpression::CaseInsensitiveOption);
    return (flavour == QLatin1String("tyND") ? nameToken : scriptToken).match(data).hasMatch();
}

} // namespace

int ReferenceFieldEditor::UTOffset(int line, int character) const
{
    int offset = 0;
    for (int i = 0; i < line && i <= pLastLineNo; ++i)
        offset += pLineText[i].size() + 1;
    return offset + character;
}

int ReferenceFieldEditor::UTPointInReference(const QString &text, int position) const
{
    // Scans back from position - 1: a '{' with ':' three places on starts a name token, "{BS" a
    // script; a '}' means the position follows a closed token, unless ")}" comes next, which marks
    // a script whose last argument is a token.
    for (int k = position - 1; k >= 0; --k) {
        const QChar c = text[k];
        if (isLineEnd(c))
            return 0;
        if (c == QLatin1Char('}'))
            return follows(text, k + 1, QStringLiteral(")}")) ? 2 : 0;
        if (c == QLatin1Char('{')) {
            if (follows(text, k + 1, QStringLiteral("BS")))
                return 2;
            if (charAt(text, k + 3) == QLatin1Char(':'))
                return 1;
        }
    }
    return 0;
}

int ReferenceFieldEditor::UTPointInReference(const QString &text, int position, int &start, int &end) const
{
    int kind = 0;
    for (int k = position - 1; k >= 0; --k) {
        const QChar c = text[k];
        if (isLineEnd(c))
            return 0;
        if (c == QLatin1Char('}')) {
            if (!follows(text, k + 1, QStringLiteral(")}")))
                return 0;
            // After a closed inner token the scan skips name tokens and stops only at the "{BS"
            // that holds them.
            kind = 2;
            continue;
        }
        if (c == QLatin1Char('{') && charAt(text, k + 3) == QLatin1Char(':')) {
            const bool script = follows(text, k + 1, QStringLiteral("BS"));
            if (kind == 2 && !script)
                continue;
            kind = script ? 2 : 1;
            start = k;
            break;
        }
    }
    // The first '}' ahead ends a name token, while a script's needs ')' before it: "x {VR:ab} y"
    // at 4 gives start 2, end 8, kind 1.
    for (int k = position; k < position + kForwardScan && k < text.size(); ++k) {
        const QChar c = text[k];
        if (isLineEnd(c))
            return 0;
        if (c == QLatin1Char('}') && (kind != 2 || charAt(text, k - 1) == QLatin1Char(')'))) {
            end = k;
            return kind;
        }
    }
    return 0;
}

bool ReferenceFieldEditor::UTPointInPair(const QString &text, int position, QChar open, QChar close, QChar stopBack,
                                         QChar stopForward, int &start, int &end) const
{
    // A '{' or stopBack behind, or stopForward ahead, met before the bracket means outside:
    // "{VR:a[3]}" at 6 gives start 6, end 7.
    for (int k = position - 1; k >= 0; --k) {
        const QChar c = text[k];
        if (c == QLatin1Char('{') || c == stopBack)
            return false;
        if (c == open) {
            start = k + 1;
            break;
        }
    }
    for (int k = position; k < position + kForwardScan && k < text.size(); ++k) {
        const QChar c = text[k];
        if (c == stopForward)
            return false;
        if (c == close) {
            end = k;
            return true;
        }
    }
    return false;
}

bool ReferenceFieldEditor::UTPointInArray(const QString &text, int position, int &start, int &end) const
{
    return UTPointInPair(text, position, QLatin1Char('['), QLatin1Char(']'), QLatin1Char(']'), QLatin1Char('}'), start, end);
}

bool ReferenceFieldEditor::UTPointInArgument(const QString &text, int position, int &start, int &end) const
{
    return UTPointInPair(text, position, QLatin1Char('('), QLatin1Char(')'), QLatin1Char(')'), QLatin1Char('}'), start, end);
}

bool ReferenceFieldEditor::UTSelectArgument(int position, int &start, int &length)
{
    return ArgumentEnd(Text(), position, start, length);
}

bool ReferenceFieldEditor::ArgumentEnd(const QString &text, int position, int &start, int &length)
{
    // Takes the first ")}" from position - 1: "{BS:Run()}" gives start 8, length 0;
    // "{BS:Run({VR:a})}" ends its arguments with a token, so start 8, length 6 covers "{VR:a}".
    for (int k = std::max(0, position - 1); k < text.size(); ++k) {
        if (isLineEnd(text[k]))
            return false;
        if (text[k] == QLatin1Char('}') && charAt(text, k - 1) == QLatin1Char(')')) {
            const int close = k - 1;
            if (charAt(text, close - 1) != QLatin1Char('}')) {
                start = close;
                length = 0;
                return true;
            }
            const int open = text.lastIndexOf(QLatin1Char('{'), close - 1);
            if (open < 0)
                return false;
            start = open;
            length = close - open;
            return true;
        }
    }
    return false;
}

void ReferenceFieldEditor::UTSelectFromThrough(int from, int through)
{
    SetSelStart(from);
    SetSelLength(through - from + 1);
}

void ReferenceFieldEditor::UTHighLightReference(int start, int length)
{
    const QString text = Text();
    int s = 0, e = 0, a = 0, b = 0;
    const int kind = UTPointInReference(text, start, s, e);
    // A bare caret selects the whole token, except inside a name's index or a script's arguments,
    // which stay editable.
    if (length == 0) {
        if (kind == 1 && !UTPointInArray(text, start, a, b))
            UTSelectFromThrough(s, e);
        else if (kind == 2 && !UTPointInArgument(text, start, a, b))
            UTSelectFromThrough(s, e);
        return;
    }
    if (kind == 1 || kind == 2) {
        // A selection running past a name token that ends a script's arguments starts at that
        // script's "{BS"; otherwise the start snaps to the token's '{'.
        if (kind == 1 && follows(text, e + 1, QStringLiteral(")}")) && e < start + length) {
            for (int k = s - 1; k >= 0 && !isLineEnd(text[k]); --k)
                if (text[k] == QLatin1Char('{') && follows(text, k + 1, QStringLiteral("BS"))) {
                    SetSelStart(k);
                    break;
                }
        } else {
            SetSelStart(s);
        }
    }
    int s2 = 0, e2 = 0;
    const int kind2 = UTPointInReference(text, start + length, s2, e2);
    const int selStart = SelStart();
    // The end snaps past the script's ")}" for such a last argument begun before it, else through
    // the token's '}': "x {VR:ab} y" at 4, length 1 becomes start 2, length 7.
    if (kind2 == 1 && follows(text, e2 + 1, QStringLiteral(")}")) && selStart < s2)
        SetSelLength(e2 + 3 - selStart);
    else if (kind2 == 1 || kind2 == 2)
        SetSelLength(e2 + 1 - selStart);
    else
        SetSelLength(start + length - selStart);
}

void ReferenceFieldEditor::RaiseSelChanged()
{
    UTHighLightReference(SelStart(), SelLength());
}

void ReferenceFieldEditor::RaiseKeyDown(const QString &key)
{
    const int code = KeyCodes::Asc(key);
    // With no selection, the token these keys would cut into is selected first; the back scan
    // starts just before the removed character for Backspace and at it for Delete.
    if (code == KeyCodes::kBackspace)
        UTPreprocessChar(SelStart() - 1, SelLength());
    else if (code == KeyCodes::kDelete)
        UTPreprocessChar(SelStart() + 1, SelLength());
}

void ReferenceFieldEditor::UTPreprocessChar(int position, int length)
{
    if (length != 0)
        return;
    const QString text = Text();
    int s = 0, e = 0, a = 0, b = 0;
    const int kind = UTPointInReference(text, position, s, e);
    // The index and argument checks use the character before the caret for both keys: with the
    // caret at 9, just after "x {VR:ab}", Backspace selects 2 through 8.
    if (kind == 1 && !UTPointInArray(text, SelStart() - 1, a, b))
        UTSelectFromThrough(s, e);
    else if (kind == 2 && !UTPointInArgument(text, SelStart() - 1, a, b))
        UTSelectFromThrough(s, e);
}

bool ReferenceFieldEditor::AllowDrop(int line, int character)
{
    // A negative line is no text position and is allowed; inside a token, dropping is refused.
    if (line < 0)
        return true;
    return UTPointInReference(Text(), UTOffset(line, character)) == 0;
}

bool ReferenceFieldEditor::AllowSelectionContraction(int line, int character)
{
    return UTPointInReference(Text(), UTOffset(line, character)) == 0;
}

void ReferenceFieldEditor::RaiseDropObject(const QMimeData *item, int action)
{
    const int p = DropPoint();
    const int h = UTPointInReference(Text(), p);
    // Each flavour present is handled in turn; only a "tyNS" item is a script.
    for (const QString &flavour : {QStringLiteral("tyNS"), QStringLiteral("tyND")}) {
        if (!ExtdListbox::HasFlavour(item, flavour))
            continue;
        const QString data = ExtdListbox::FlavourText(item, flavour);
        // Only a whole token of the grammar goes in; anything else would break the template.
        if (!isDroppableToken(flavour, data)) {
            QApplication::beep();
            continue;
        }
        const bool script = flavour == QLatin1String("tyNS");
        const QString kind = script ? QStringLiteral("SC") : QStringLiteral("DA");
        // Outside a token the reference goes in at the drag point, and a script dropped into a
        // name token is refused. Into a script, a script writes over what the highlight selects
        // and a name is placed by ArgumentEnd. A name dropped into a name token replaces that
        // token.
        if (h == 0) {
            SetLineSelection(pDragLine, pDragChar, pDragLine, pDragChar);
            SetReference(data, kind, 0);
        } else if (script && h == 1) {
            QApplication::beep();
            setFocus(Qt::OtherFocusReason);
            UTHighLightReference(p, 0);
        } else if (script) {
            UTHighLightReference(p, 0);
            SetReference(data, kind, 2);
        } else if (h == 1) {
            UTHighLightReference(p, 0);
            SetReference(data, kind, 1);
        } else {
            SetReference(data, kind, 2);
        }
    }
    FieldEditor::RaiseDropObject(item, action);
}

void ReferenceFieldEditor::SetReference(const QString &reference, const QString &kind, int mode)
{
    if (kind == QLatin1String("DA")) {
        // If ArgumentEnd finds no ")}", nothing is inserted, the selection is snapped again and
        // TextChanged is not raised.
        if (mode == 2) {
            int start = 0, length = 0;
            if (!UTSelectArgument(DropPoint(), start, length)) {
                QApplication::beep();
                setFocus(Qt::OtherFocusReason);
                UTHighLightReference(SelStart(), SelLength());
                return;
            }
            SetSelStart(start);
            SetSelLength(length);
        }
        SetSelText(reference);
        // The start moves back over a closing "]}" for a name and over ")}" for a script.
        if (reference.endsWith(QStringLiteral("]}")))
            SetSelStart(SelStart() - 2);
    } else if (kind == QLatin1String("SC")) {
        SetSelText(reference);
        SetSelStart(SelStart() - 2);
    }
    emit TextChanged();
    setFocus(Qt::OtherFocusReason);
}
