/*
 * Keeps references in the letter text whole. A reference opens with "{" followed by two letters
 * and ":" at offset 3, while a script reference opens with "{BS" and closes with ")}". Each
 * reference test scans backwards from a position, stopping at a line end, and then forwards for at
 * most kForwardLimit characters. RaiseSelChange, RaiseKeyDown and AllowDrop use these tests to
 * widen selections, remove references whole and refuse drops inside them. SetReference inserts
 * every reference and records it through UTRecord as a "Paste" step. It is fed by dropped names
 * and files (RaiseDragOver sets the drop point first) and by the contextual menu's file choices.
 */
#include "windows/notifications/ReferenceTextEditor.h"

#include "common/FileTypes.h"
#include "common/Globals.h"
#include "platform/DialogSeam.h"
#include "services/FileHandler.h"
#include "ui/base/ExtdListbox.h"
#include "ui/fieldeditor/ReferenceFieldEditor.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/QuerySelectionWindow.h"
#include "ui/undo/UndoData.h"

#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

namespace ReferenceTextEditorFile {

// A closing character more than 1000 characters past the position is not found, so the position
// counts as outside any reference.
constexpr int kForwardLimit = 1000;

QChar CharAt(const QString &text, int index)
{
    // Out-of-range indices give a null QChar, so lookaheads such as i + 3 need no bounds check of
    // their own.
    return index >= 0 && index < text.size() ? text.at(index) : QChar();
}

bool At(const QString &text, int index, const char *what)
{
    // False for a negative index. Near the end, mid returns a shorter string, so the match fails.
    return index >= 0 && text.mid(index, qsizetype(qstrlen(what))) == QLatin1String(what);
}

bool IsLineEnd(QChar character)
{
    return character == kEndOfLine.at(0);
}

bool Kind(const QString &kind, const char *name)
{
    return kind.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The index or argument list around the position: from just after the opening character up
// to, not including, the closing one.
bool InPair(const QString &text, int position, QChar open, QChar close, int &start, int &end)
{
    // Scanning back, a "{" or the closing character met before the opening one means the position
    // is not inside the pair. Example: in "{DA:x[3]}", position 6 finds "[" at 5 and "]" at 7,
    // which gives start 6 and end 7.
    int from = -1;
    for (int i = position - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{') || c == close)
            return false;
        if (c == open) {
            from = i + 1;
            break;
        }
    }
    if (from < 0)
        return false;
    for (int j = position; j < position + kForwardLimit && j < text.size(); ++j) {
        const QChar c = text.at(j);
        // A "}" met first means the pair is not closed inside this reference.
        if (c == QLatin1Char('}'))
            return false;
        if (c == close) {
            start = from;
            end = j;
            return true;
        }
    }
    return false;
}

// The file's URL, as references name their files.
QString UrlPath(const QString &file)
{
    // Fully percent-encoded, so spaces and other reserved characters in the path are escaped
    // inside the reference.
    return QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
}

} // namespace ReferenceTextEditorFile

namespace rte = ReferenceTextEditorFile;

// ---- Reference tests ----

int ReferenceTextEditor::UTPointInReference(int position) const
{
    const QString text = GetText();
    // Decided by the nearest "{" or "}" on the line before the position. A "{BS" gives 2 even
    // without the ":". A "}" gives 2 only when ")}" follows it, that is, when the position sits
    // right after a reference that ends a script's arguments. Example: in "a {DA:x} b", position 5
    // meets "{" at 2 with ":" at 5, which gives 1.
    for (int i = qMin(position, int(text.size())) - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (rte::IsLineEnd(c))
            return 0;
        if (c == QLatin1Char('}'))
            return rte::At(text, i + 1, ")}") ? 2 : 0;
        if (c == QLatin1Char('{')) {
            if (rte::At(text, i + 1, "BS"))
                return 2;
            if (rte::CharAt(text, i + 3) == QLatin1Char(':'))
                return 1;
        }
    }
    return 0;
}

int ReferenceTextEditor::UTPointInReference(int position, int &start, int &end) const
{
    const QString text = GetText();
    int kind = 0;
    int from = -1;
    for (int i = qMin(position, int(text.size())) - 1; i >= 0 && from < 0; --i) {
        const QChar c = text.at(i);
        if (rte::IsLineEnd(c))
            return 0;
        // A "}" followed by ")}" means a finished reference inside a script's arguments. The scan
        // goes on to the "{BS" that opens the script, and skips the simpler openings along the
        // way.
        if (c == QLatin1Char('}')) {
            if (!rte::At(text, i + 1, ")}"))
                return 0;
            kind = 2;
        } else if (c == QLatin1Char('{') && rte::CharAt(text, i + 3) == QLatin1Char(':')) {
            const bool script = rte::At(text, i + 1, "BS");
            if (kind == 2 && !script)
                continue;
            from = i;
            kind = script ? 2 : 1;
        }
    }
    // A closing without its opening leaves the start unknown: no reference.
    if (from < 0)
        return 0;
    for (int j = position; j < position + rte::kForwardLimit && j < text.size(); ++j) {
        // A simple reference ends at the first "}". A script reference needs ")" just before it.
        // Example: in "{BS:f({DA:x})}", position 12 gives kind 2, start 0 and end 13, while
        // position 10 gives kind 1, start 6 and end 11.
        if (text.at(j) == QLatin1Char('}') && (kind != 2 || rte::CharAt(text, j - 1) == QLatin1Char(')'))) {
            start = from;
            end = j;
            return kind;
        }
    }
    return 0;
}

bool ReferenceTextEditor::UTPointInArgument(int position, int &start, int &end) const
{
    return rte::InPair(GetText(), position, QLatin1Char('('), QLatin1Char(')'), start, end);
}

bool ReferenceTextEditor::UTPointInArray(int position, int &start, int &end) const
{
    return rte::InPair(GetText(), position, QLatin1Char('['), QLatin1Char(']'), start, end);
}

bool ReferenceTextEditor::UTSelectArgument(int position, int &start, int &length) const
{
    return ReferenceFieldEditor::ArgumentEnd(GetText(), position, start, length);
}

void ReferenceTextEditor::UTSelectThrough(int start, int end)
{
    // end is the index of the closing brace, so it is included. Example: start 6 and end 11 select
    // the 6 characters "{DA:x}".
    Select(start, end - start + 1);
}

void ReferenceTextEditor::UTHighLightReference(int start, int length)
{
    QuietScope quiet(this);
    const QString text = GetText();
    int rs = 0, re = 0, a = 0, b = 0;
    const int kind = UTPointInReference(start, rs, re);
    // A bare caret inside a reference selects the whole of it, unless it lies in a name's index or
    // a script's arguments, where the caret is left for typing.
    if (length == 0) {
        if ((kind == 1 && !UTPointInArray(start, a, b)) || (kind == 2 && !UTPointInArgument(start, a, b)))
            UTSelectThrough(rs, re);
        return;
    }
    const int requestedEnd = start + length;
    int selStart = start;
    // The selection's start moves back to the start of the reference it falls in.
    if (kind > 0) {
        selStart = rs;
        // A reference that ends a script's arguments, with the selection going on past it,
        // takes in the whole script reference.
        if (kind == 1 && rte::At(text, re + 1, ")}") && re < SelStart() + SelLength()) {
            selStart = start;
            for (int i = rs - 1; i >= 0 && !rte::IsLineEnd(text.at(i)); --i) {
                if (text.at(i) == QLatin1Char('{') && rte::At(text, i + 1, "BS")) {
                    selStart = i;
                    break;
                }
            }
        }
    }
    int rs2 = 0, re2 = 0;
    const int kind2 = UTPointInReference(requestedEnd, rs2, re2);
    int selEnd = requestedEnd;
    // An end inside a simple reference that sits just before ")}" also takes in those two
    // characters when the selection began before that reference. Example: the inner end 11 in
    // "{BS:f({DA:x})}" gives an end of 14. Any other reference at the end is taken through its
    // closing brace.
    if (kind2 == 1 && rte::At(text, re2 + 1, ")}") && selStart < rs2)
        selEnd = re2 + 3;
    else if (kind2 > 0)
        selEnd = re2 + 1;
    // Nothing changes when the widened selection equals the current one.
    if (selStart == SelStart() && selEnd - selStart == SelLength())
        return;
    // A selection drawn leftwards keeps its caret at the start, so the next shift+arrow or
    // drag goes on growing it instead of shrinking it from the other end.
    const QTextCursor before = textCursor();
    Select(selStart, selEnd - selStart);
    if (before.position() < before.anchor()) {
        QTextCursor leftwards = textCursor();
        const int from = leftwards.selectionStart();
        // Setting the anchor at the end and then moving to the start with KeepAnchor reverses the
        // direction and keeps the same span.
        leftwards.setPosition(leftwards.selectionEnd());
        leftwards.setPosition(from, QTextCursor::KeepAnchor);
        setTextCursor(leftwards);
    }
}

void ReferenceTextEditor::UTPreprocessChar(int position, int length)
{
    // Only a bare caret is handled; an existing selection is left as it is.
    if (length != 0)
        return;
    int rs = 0, re = 0, a = 0, b = 0;
    const int kind = UTPointInReference(position, rs, re);
    // The character the key would remove is tested. When it lies in a reference, outside that
    // reference's index or arguments, the whole reference is selected before the key acts.
    if ((kind == 1 && !UTPointInArray(position, a, b)) || (kind == 2 && !UTPointInArgument(position, a, b))) {
        QuietScope quiet(this);
        UTSelectThrough(rs, re);
    }
}

bool ReferenceTextEditor::AllowDrop(int position)
{
    return UTPointInReference(position) == 0;
}

// ---- Events ----

void ReferenceTextEditor::RaiseSelChange()
{
    UTHighLightReference(SelStart(), SelLength());
    TextEditor::RaiseSelChange();
}

void ReferenceTextEditor::RaiseKeyDown(int code)
{
    // 8 is Backspace, which looks at the character before the caret; 127 is Delete, which looks
    // after it.
    if (code == 8)
        UTPreprocessChar(SelStart() - 1, SelLength());
    else if (code == 127)
        UTPreprocessChar(SelStart() + 1, SelLength());
}

void ReferenceTextEditor::RaiseDragOver(const QPoint &point, const QMimeData *)
{
    // Kept for RaiseDropObject and for SetReference in mode 2.
    pDropPoint = cursorForPosition(point).position();
}

// ---- Insertion ----

void ReferenceTextEditor::SetReference(const QString &text, const QString &kind, int mode)
{
    const QString paste = QStringLiteral("Paste");
    bool changed = true;
    {
        QuietScope quiet(this);
        // "AT" always goes at the end of the text, whatever is selected. Its undo step records an
        // empty span there.
        if (rte::Kind(kind, "AT")) {
            const int end = int(GetText().size());
            UTRecord(paste, end, UTStyledCopy(end, 0), end, text);
            Select(end, 0);
            SetSelText(text);
        } else if (rte::Kind(kind, "IM")) {
            UTRecord(paste, SelStart(), UTStyledSelection(), SelStart(), text);
            SetSelText(text);
        } else if (rte::Kind(kind, "DA")) {
            if (mode == 2) {
                int start = 0, length = 0;
                // If no argument is found at the drop point, the insertion is refused: the editor
                // beeps, the selection is widened again, and the method returns without inserting
                // or raising a change.
                if (!UTSelectArgument(pDropPoint, start, length)) {
                    QApplication::beep();
                    setFocus(Qt::OtherFocusReason);
                    UTHighLightReference(SelStart(), SelLength());
                    return;
                }
                Select(start, length);
            }
            UTRecord(paste, SelStart(), UTStyledSelection(), SelStart(), text);
            SetSelText(text);
            // Text ending in "]}" leaves the caret two characters back from where the insertion
            // puts it, which is between the brackets.
            if (text.endsWith(QStringLiteral("]}")))
                Select(SelStart() - 2, 0);
        } else if (rte::Kind(kind, "SC")) {
            UTRecord(paste, SelStart(), UTStyledSelection(), SelStart(), text);
            SetSelText(text);
            // The caret moves two characters back from where the insertion leaves it.
            Select(SelStart() - 2, 0);
        } else {
            changed = false;
        }
    }
    // The owner hears of every insertion, and of an unknown kind too.
    if (!changed)
        RaiseTextChange();
    setFocus(Qt::OtherFocusReason);
}

// ---- Drops ----

void ReferenceTextEditor::RaiseDropObject(const QMimeData *item)
{
    // Records whether the drop point lies in no reference (0), a simple one (1) or a script
    // reference (2).
    pDropTarget = UTPointInReference(pDropPoint);
    if (ExtdListbox::HasFlavour(item, QStringLiteral("tyNS"))) {
        const QString text = ExtdListbox::FlavourText(item, QStringLiteral("tyNS"));
        // Outside any reference the text is inserted at the selection. Inside a simple reference
        // the drop is refused with a beep. Inside a script reference the highlight first selects
        // the whole reference, unless the point lies within its arguments, and the insertion then
        // replaces the selection.
        if (pDropTarget == 0) {
            SetReference(text, QStringLiteral("SC"), 0);
        } else if (pDropTarget == 1) {
            QApplication::beep();
            setFocus(Qt::OtherFocusReason);
            UTHighLightReference(pDropPoint, 0);
        } else {
            UTHighLightReference(pDropPoint, 0);
            SetReference(text, QStringLiteral("SC"), 2);
        }
    }
    if (ExtdListbox::HasFlavour(item, QStringLiteral("tyND"))) {
        const QString text = ExtdListbox::FlavourText(item, QStringLiteral("tyND"));
        if (pDropTarget == 1)
            UTHighLightReference(pDropPoint, 0);
        // Only target 2 gives mode 2, which places the text in the script's argument list at the
        // drop point. The other targets replace the current selection.
        SetReference(text, QStringLiteral("DA"), pDropTarget);
    }
    QString file;
    // Only the first local file among the dropped URLs is used.
    for (const QUrl &url : item ? item->urls() : QList<QUrl>()) {
        if (url.isLocalFile()) {
            file = url.toLocalFile();
            break;
        }
    }
    if (!file.isEmpty()) {
        if (pDropTarget != 0) {
            QApplication::beep();
            setFocus(Qt::OtherFocusReason);
            UTHighLightReference(SelStart(), SelLength());
        } else {
            UTDropFile(file);
        }
    }
    // The base handler runs after every drop, including drops refused above.
    TextEditor::RaiseDropObject(item);
}

void ReferenceTextEditor::UTDropFile(const QString &path)
{
    QString name, extension;
    FileHandler files;
    (gFileHandler ? gFileHandler : &files)->SplitFileName(QFileInfo(path).fileName(), name, extension);
    // The upper-cased extension is looked for in the kImageExtensions list.
    const bool image = !extension.isEmpty() && kImageExtensions.contains(extension.toUpper());
    // A dropped attachment starts on a new line.
    const QString attachment = kEndOfLine + QStringLiteral("{AT:") + rte::UrlPath(path) + QStringLiteral("}");
    if (!image) {
        SetReference(attachment, QStringLiteral("AT"), 0);
        return;
    }
    QueryOptionWindow question(kImageQuestion, QString(), window());
    question.ShowModalWithin(window());
    const int answer = question.GetOption();
    // Option 2 attaches the image. Option 3 asks for a size and then inlines the image, for
    // example "{IM:<url>?50%}". Any other answer, or an empty size, inserts nothing.
    if (answer == 2) {
        SetReference(attachment, QStringLiteral("AT"), 0);
    } else if (answer == 3) {
        QuerySelectionWindow sizes(kImageSizePrompt, kImageSizes, window());
        sizes.ShowModalWithin(window());
        const QString size = sizes.GetValue();
        if (!size.isEmpty())
            SetReference(QStringLiteral("{IM:") + rte::UrlPath(path) + QStringLiteral("?") + size + QStringLiteral("}"),
                         QStringLiteral("IM"), 0);
    }
}

// ---- Contextual menu ----

void ReferenceTextEditor::mousePressEvent(QMouseEvent *event)
{
    // The contextual click is dealt with here, so it does not move the caret.
    if (event->button() == Qt::RightButton) {
        event->accept();
        UTContextualMenu(event->globalPosition().toPoint());
        return;
    }
    TextEditor::mousePressEvent(event);
}

QList<QPair<int, int>> ReferenceTextEditor::SpellingExclusions(const QString &paragraph) const
{
    QList<QPair<int, int>> spans;
    for (int i = 0; i < paragraph.size(); ++i) {
        // Only a "{" with ":" three characters later starts a span.
        if (paragraph.at(i) != QLatin1Char('{') || rte::CharAt(paragraph, i + 3) != QLatin1Char(':'))
            continue;
        // To the brace that closes it, past nested ones; one still being typed runs to the end.
        int depth = 0;
        int end = i;
        for (; end < paragraph.size(); ++end) {
            if (paragraph.at(end) == QLatin1Char('{'))
                ++depth;
            else if (paragraph.at(end) == QLatin1Char('}') && --depth == 0)
                break;
        }
        // Each span is a (start, length) pair. Example: "see {DA:x[1]} now" gives (4, 9). A nested
        // script reference such as "{BS:f({DA:x})}" forms one span.
        spans.append({i, int(qMin(end + 1, int(paragraph.size()))) - i});
        i = end;
    }
    return spans;
}

void ReferenceTextEditor::UTContextualMenu(const QPoint &globalPoint)
{
    QMenu menu(this);
    if (gFontNameMenu)
        menu.addMenu(gFontNameMenu);
    if (kFontSizeMenu)
        menu.addMenu(kFontSizeMenu);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Insert Image"))->setData(QStringLiteral("ImageCommand"));
    menu.addAction(QStringLiteral("Attach File"))->setData(QStringLiteral("AttachCommand"));
    AddSpellingSuggestions(&menu, viewport()->mapFromGlobal(globalPoint));
    QAction *chosen = menu.exec(globalPoint);
    // A read-only editor still shows the menu, but nothing is applied.
    if (!chosen || isReadOnly())
        return;
    const QString tag = chosen->data().toString();
    // Items from the font submenus are recognised by the tags "Font_Name" and "Font_Size", and
    // carry the name or size in their text.
    if (rte::Kind(tag, "Font_Name")) {
        SetTextFont(chosen->text());
        RaiseTextChange();
    } else if (rte::Kind(tag, "Font_Size")) {
        SetTextSize(chosen->text().toInt());
        RaiseTextChange();
    } else if (rte::Kind(tag, "ImageCommand")) {
        UTSetImagePath();
    } else if (rte::Kind(tag, "AttachCommand")) {
        UTSetAttachmentPath();
    }
}

QString ReferenceTextEditor::UTChooseFile(const QString &fileTypes)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::OpenFile;
    request.parent = window();
    QStringList patterns;
    for (const FileType *type : FileTypes::TypesOfFilter(fileTypes))
        for (const QString &extension : type->ExtensionList())
            patterns << QStringLiteral("*.") + extension;
    // When the types yield no extensions, no filter is set.
    if (!patterns.isEmpty())
        request.filter = QStringLiteral("Images (") + patterns.join(kSpace) + QStringLiteral(")");
    const QString file = DialogSeam::ChooseFile(request);
    return file.isEmpty() ? QString() : rte::UrlPath(file);
}

void ReferenceTextEditor::UTSetImagePath()
{
    const QString url = UTChooseFile(kImageFileTypes);
    if (!url.isEmpty())
        SetReference(QStringLiteral("{IM:") + url + QStringLiteral("}"), QStringLiteral("IM"), 0);
}

void ReferenceTextEditor::UTSetAttachmentPath()
{
    const QString url = UTChooseFile(kAnyFileType);
    if (!url.isEmpty())
        SetReference(QStringLiteral("{AT:") + url + QStringLiteral("}"), QStringLiteral("AT"), 0);
}
