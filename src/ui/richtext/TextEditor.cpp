/*
 * Wraps Qt's rich text edit as the letter editor and keeps its own undo steps instead of Qt's.
 * Each editing path (keys, input method, paste, cut, drag and drop, spelling, find and replace)
 * records an UndoDetails step through UTRecord around the change it makes, and UndoAction reverses
 * a step by matching its action name. QuietScope holds back the TextChanged and SelChanged notices
 * during programmatic changes, notes which ones were missed, and raises each once when the
 * outermost scope ends. Event_Open, run on first show, creates the undo controller and find
 * details. Until it has run, keys go straight to Qt and UTRecord records nothing.
 */
#include "ui/richtext/TextEditor.h"

#include "common/Globals.h"
#include "platform/RuntimeException.h"
#include "platform/SpellChecker.h"
#include "services/Extensions.h"
#include "services/Preferences.h"
#include "services/StyledText.h"
#include "ui/base/Clipboard.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/fieldeditor/FindWindow.h"
#include "ui/richtext/SpellHighlighter.h"
#include "ui/richtext/StyleData.h"
#include "ui/undo/DragUndoDetails.h"
#include "ui/undo/FindDetails.h"
#include "ui/undo/UndoController.h"
#include "ui/undo/UndoDetails.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace TextEditorFile {

// The framework's key codes of the keys the editor tells apart.
enum KeyCode : int {
    kNoText = -1,
    kHome = 1,
    kEnd = 4,
    kHelp = 5,
    kBackspace = 8,
    kPageUp = 11,
    kPageDown = 12,
    kReturn = 13,
    kLeft = 28,
    kRight = 29,
    kUp = 30,
    kDown = 31,
    kForwardDelete = 127,
};

// Compares ignoring case, so a step recorded as "Typing" also matches "typing".
bool Named(const QString &action, const char *name)
{
    return action.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Files and the program's own name drags are the subclass's business, not text to insert.
bool IsTextDrop(const QMimeData *item)
{
    // An item that carries URLs is refused even when it also carries text.
    if (!item || !item->hasText() || item->hasUrls())
        return false;
    // Any format with the program's own drag prefix marks the item as one for the subclass.
    for (const QString &format : item->formats())
        if (format.startsWith(QLatin1String("application/x-tillerby-")))
            return false;
    return true;
}

void Enable(MenuItem *item)
{
    if (item)
        item->SetEnabled(true);
}

// More would push the menu's own commands off a small screen.
constexpr int kMostSuggestions = 8;

} // namespace TextEditorFile

namespace tef = TextEditorFile;

// Scopes nest: each one raises the counter, and only the end of the outermost scope raises the
// held-back notices.
TextEditor::QuietScope::QuietScope(TextEditor *editor) : pEditor(editor)
{
    ++pEditor->pQuiet;
}

TextEditor::QuietScope::~QuietScope()
{
    if (--pEditor->pQuiet > 0)
        return;
    // The flags are cleared before anything is raised, so a handler that opens its own scope
    // starts from clear flags.
    const bool text = std::exchange(pEditor->pQuietText, false);
    const bool selection = std::exchange(pEditor->pQuietSel, false);
    // The text notice goes first, then the selection notice, each at most once however many
    // changes the scope covered.
    if (text)
        pEditor->Event_TextChange();
    if (selection)
        pEditor->UTSelectionChanged();
}

TextEditor::TextEditor(QWidget *parent) : QTextEdit(parent)
{
    // The editor keeps its own steps; Qt's would undo behind their back.
    setUndoRedoEnabled(false);
    setAcceptRichText(true);
    // Selection changes and caret moves both feed UTSelectionChanged, which drops repeats by
    // comparing with the last selection it reported.
    connect(this, &QTextEdit::textChanged, this, &TextEditor::Event_TextChange);
    connect(this, &QTextEdit::selectionChanged, this, &TextEditor::UTSelectionChanged);
    connect(this, &QTextEdit::cursorPositionChanged, this, &TextEditor::UTSelectionChanged);

    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    // Maps each menu command name to a member handler. The lambda captures the member pointer by
    // value, so each registered command calls its own handler.
    const std::pair<const char *, bool (TextEditor::*)()> handlers[] = {
        {"EditCut", &TextEditor::_EditCut_Action},
        {"EditCopy", &TextEditor::_EditCopy_Action},
        {"EditClear", &TextEditor::_EditClear_Action},
        {"EditPaste", &TextEditor::_EditPaste_Action},
        {"EditUndo", &TextEditor::_EditUndo_Action},
        {"EditSelectAll", &TextEditor::_EditSelectAll_Action},
        {"FindFind", &TextEditor::_FindFind_Action},
        {"FindNext", &TextEditor::_FindNext_Action},
        {"FindReplaceFind", &TextEditor::_FindReplaceFind_Action},
        {"FindReplaceAll", &TextEditor::_FindReplaceAll_Action},
    };
    for (const auto &[name, handler] : handlers)
        Menu::AddMenuHandler(this, QString::fromLatin1(name), [this, handler = handler] { return (this->*handler)(); });
}

TextEditor::~TextEditor() = default;

// showEvent calls this each time the widget is shown, and pOpen makes every call after the first
// do nothing.
void TextEditor::Event_Open()
{
    if (pOpen)
        return;
    setAcceptDrops(true);
    QString fontName = QStringLiteral("System");
    int fontSize = 11;
    // Preferences replace the defaults only with a non-empty name and a positive size, so a
    // missing or zero size keeps 11 points.
    if (gPreferences) {
        const QString name = gPreferences->GetPreference(QStringLiteral("EmailFontName"));
        const int size = gPreferences->GetPreference(QStringLiteral("EmailFontSize")).toInt();
        if (!name.isEmpty())
            fontName = name;
        if (size > 0)
            fontSize = size;
    }
    // This runs before the undo controller exists, so the ResetUndo inside DefaultFontAndSize has
    // no steps to clear yet.
    DefaultFontAndSize(fontName, fontSize);
    setLineWrapMode(QTextEdit::WidgetWidth);
    pUndo = std::make_unique<UndoController>(this);
    pFindDetails = std::make_unique<FindDetails>();
    pOpen = true;
    RaiseOpen();
}

void TextEditor::Event_Close()
{
    if (!pOpen)
        return;
    // With the controller and find details gone, UTRecord records nothing and keyPressEvent passes
    // keys straight to Qt until the editor is opened again.
    pOpen = false;
    pUndo.reset();
    pFindDetails.reset();
    pDragUndoDetails.reset();
    RaiseClose();
}

bool TextEditor::IsOpen() const
{
    return pOpen;
}

void TextEditor::showEvent(QShowEvent *event)
{
    Event_Open();
    QTextEdit::showEvent(event);
}

void TextEditor::RaiseOpen() { emit Open(); }
void TextEditor::RaiseClose() { emit Close(); }
void TextEditor::RaiseGotFocus() { emit GotFocus(); }
void TextEditor::RaiseSelChange() { emit SelChanged(); }
void TextEditor::RaiseTextChange() { emit TextChanged(); }
void TextEditor::RaiseEnableMenuItems() { emit EnableMenuItems(); }
void TextEditor::RaiseKeyDown(int) {}
void TextEditor::RaiseDropObject(const QMimeData *item) { emit DropObject(item); }
void TextEditor::RaiseDragOver(const QPoint &, const QMimeData *) {}

// ---- Contents ----

void TextEditor::Initialise(const QString &text)
{
    // Loading new content discards all undo steps, because their offsets refer to the old text.
    SetData(text);
    ResetUndo();
}

void TextEditor::Initialise(const QTextDocument *styledText)
{
    SetData(styledText);
    ResetUndo();
}

QString TextEditor::GetText() const
{
    return StyledText::Text(*document());
}

void TextEditor::SetData(const QString &text)
{
    // Under the quiet scope the clear and the insert together raise at most one TextChanged.
    QuietScope quiet(this);
    document()->clear();
    QTextCursor cursor(document());
    cursor.insertText(text);
    Select(0, 0);
}

std::unique_ptr<QTextDocument> TextEditor::GetData() const
{
    return Extensions::Clone(document());
}

void TextEditor::SetData(const QTextDocument *styledText)
{
    // A null document is refused with an exception instead of clearing the editor.
    if (!styledText)
        throw NilObjectException();
    QuietScope quiet(this);
    document()->clear();
    Extensions::Append(document(), styledText);
    // Alignments are copied separately, up to the smaller of the two paragraph counts, so neither
    // document is indexed past its last paragraph.
    const int count = qMin(StyledText::ParagraphCount(*styledText), StyledText::ParagraphCount(*document()));
    for (int i = 0; i < count; ++i)
        StyledText::SetParagraphAlignment(*document(), i, StyledText::Paragraph(*styledText, i).Alignment);
    Select(0, 0);
}

QByteArray TextEditor::GetStyleData() const
{
    return StyleData::Encode(*document());
}

void TextEditor::SetStyledText(const QString &text, const QByteArray &styleData)
{
    {
        QuietScope quiet(this);
        SetData(text);
        // Runs read before a failed read stay applied, and the rest of the text keeps the format
        // it was inserted with.
        StyleData::Apply(*document(), styleData);
    }
    ResetUndo();
}

QString TextEditor::GetAlignments() const
{
    // Builds one entry per paragraph, the paragraph's start position and its alignment code
    // separated by kComma, with the entries joined by kSemiColon. For example, paragraphs at 0 and
    // 12 with codes 1 and 0 give two entries in that order.
    QStringList entries;
    const int count = StyledText::ParagraphCount(*document());
    for (int i = 0; i < count; ++i) {
        const StyleParagraph paragraph = StyledText::Paragraph(*document(), i);
        entries << QString::number(paragraph.Range.StartPos) + kComma + QString::number(paragraph.Alignment);
    }
    return entries.join(kSemiColon);
}

void TextEditor::SetAlignments(const QString &alignments)
{
    {
        QuietScope quiet(this);
        // Reads entries written by GetAlignments. An entry with no separator gets code 0, and a
        // position that toInt can't read becomes 0.
        for (const QString &entry : alignments.split(kSemiColon, Qt::SkipEmptyParts)) {
            const qsizetype comma = entry.indexOf(kComma);
            const int position = entry.left(comma).trimmed().toInt();
            const int code = comma < 0 ? 0 : entry.mid(comma + 1).trimmed().toInt();
            // The position goes through Select, which clamps it, so a position past the end aligns
            // the last paragraph and a negative one aligns the first.
            Select(position, 0);
            StyledText::SetParagraphAlignment(*document(), textCursor().blockNumber(), code);
        }
    }
    // Older steps would replay at offsets this change does not know of.
    ResetUndo();
}

void TextEditor::Append(const QString &text, int indent, int lineEnds, bool bold, bool underline, bool italic,
                        int size, const QColor &colour)
{
    {
        QuietScope quiet(this);
        // Appended text gets no undo step of its own, so the older steps are discarded here as
        // well.
        Extensions::Append(this, text, indent, lineEnds, bold, underline, italic, size, colour);
    }
    ResetUndo();
}

void TextEditor::DefaultFontAndSize(const QString &fontName, int size)
{
    const QFont current = document()->defaultFont();
    // When the family (ignoring case) and the size already match, nothing changes and the undo
    // steps are kept.
    if (current.family().compare(fontName, Qt::CaseInsensitive) == 0 && current.pointSize() == size)
        return;
    {
        QuietScope quiet(this);
        // Existing text gets the new family, and the size if it is positive, merged over its own
        // formats, so bold, colour and the like stay.
        if (!GetText().isEmpty()) {
            // Select clamps the length to the document's end, so this selects all of the text.
            Select(0, 99999);
            QTextCharFormat format;
            format.setFontFamilies(QStringList{fontName});
            if (size > 0)
                format.setFontPointSize(size);
            QTextCursor cursor = textCursor();
            cursor.mergeCharFormat(format);
            Select(0, 0);
        }
        QFont font = current;
        font.setFamilies(QStringList{fontName});
        if (size > 0)
            font.setPointSize(size);
        // The document's default font is set too, so new text and the fallback used by
        // FromCharFormat follow it.
        setFont(font);
        document()->setDefaultFont(font);
    }
    ResetUndo();
}

void TextEditor::SetTextFont(const QString &fontName)
{
    const QFont defaultFont = document()->defaultFont();
    // Records the font at the selection's first character as the value to restore. On undo,
    // UndoAction applies it over the recorded selection text's length.
    UTRecord(QStringLiteral("Font"), SelStart(), SelText(), 0,
             StyleRun::FromCharFormat(QString(), UTFormatAt(SelStart()), defaultFont).Font);
    QTextCharFormat format;
    format.setFontFamilies(QStringList{fontName});
    QTextCursor cursor = textCursor();
    cursor.mergeCharFormat(format);
    setTextCursor(cursor);
}

void TextEditor::SetTextSize(int points)
{
    const QFont defaultFont = document()->defaultFont();
    UTRecord(QStringLiteral("FontSize"), SelStart(), SelText(), 0,
             QString::number(StyleRun::FromCharFormat(QString(), UTFormatAt(SelStart()), defaultFont).Size));
    QTextCharFormat format;
    format.setFontPointSize(points);
    QTextCursor cursor = textCursor();
    cursor.mergeCharFormat(format);
    setTextCursor(cursor);
}

QString TextEditor::GetHTML() const
{
    return Extensions::ToHTML(GetData().get());
}

// By default every drop position is refused, so Event_TextChange takes back a drop that Qt made
// unless a subclass allows it.
bool TextEditor::AllowDrop(int)
{
    return false;
}

// ---- Selection ----

int TextEditor::SelStart() const
{
    return textCursor().selectionStart();
}

int TextEditor::SelLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

QString TextEditor::SelText() const
{
    return GetText().mid(SelStart(), SelLength());
}

void TextEditor::Select(int start, int length)
{
    // Positions are clamped to 0 through characterCount - 1, which leaves out the closing
    // paragraph separator, and a negative length counts as zero. For example, in a 10-character
    // document characterCount is 11, so Select(8, 50) selects 8 to 10.
    const int last = document()->characterCount() - 1;
    const int from = qBound(0, start, last);
    const int to = qBound(from, start + qMax(0, length), last);
    QTextCursor cursor = textCursor();
    cursor.setPosition(from);
    cursor.setPosition(to, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void TextEditor::SetSelText(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

QTextCharFormat TextEditor::UTFormatAt(int position) const
{
    // A cursor reports the format of the character before it.
    QTextCursor cursor(document());
    // Adding one and clamping reads the format of the character at position itself. Position 0
    // reads the first character, and positions at or past the end read the last one.
    cursor.setPosition(qBound(0, position + 1, document()->characterCount() - 1));
    return cursor.charFormat();
}

StyleRun TextEditor::UTSelectionStyle() const
{
    const QTextCursor cursor = textCursor();
    // With no selection the caret's pending format counts, so a toggle set at an insertion point
    // already shows in SelBold and the like.
    const QTextCharFormat format = cursor.hasSelection() ? UTFormatAt(cursor.selectionStart()) : cursor.charFormat();
    return StyleRun::FromCharFormat(QString(), format, document()->defaultFont());
}

void TextEditor::UTMergeSelection(const QTextCharFormat &format)
{
    // At an insertion point the format waits for the next typed text.
    QTextCursor cursor = textCursor();
    cursor.mergeCharFormat(format);
    setTextCursor(cursor);
}

bool TextEditor::SelBold() const { return UTSelectionStyle().Bold; }
bool TextEditor::SelItalic() const { return UTSelectionStyle().Italic; }
bool TextEditor::SelUnderline() const { return UTSelectionStyle().Underline; }
QColor TextEditor::SelTextColor() const { return UTSelectionStyle().TextColor; }

void TextEditor::SetSelBold(bool on)
{
    QTextCharFormat format;
    format.setFontWeight(on ? QFont::Bold : QFont::Normal);
    UTMergeSelection(format);
}

void TextEditor::SetSelItalic(bool on)
{
    QTextCharFormat format;
    format.setFontItalic(on);
    UTMergeSelection(format);
}

void TextEditor::SetSelUnderline(bool on)
{
    QTextCharFormat format;
    format.setFontUnderline(on);
    UTMergeSelection(format);
}

void TextEditor::SetSelTextColor(const QColor &colour)
{
    QTextCharFormat format;
    format.setForeground(colour);
    UTMergeSelection(format);
}

int TextEditor::SelAlignment() const
{
    // Gives the alignment of the paragraph that holds the selection's start, even when the
    // selection spans several paragraphs.
    QTextCursor cursor(document());
    cursor.setPosition(SelStart());
    return StyledText::Paragraph(*document(), cursor.blockNumber()).Alignment;
}

void TextEditor::SetSelAlignment(int alignment)
{
    QTextCursor cursor(document());
    cursor.setPosition(SelStart());
    // No undo step is recorded here; UndoAction calls this to put an alignment back.
    StyledText::SetParagraphAlignment(*document(), cursor.blockNumber(), alignment);
}

void TextEditor::UTSelectionChanged()
{
    // While a scope is open only a flag is set, and the scope's end calls back here once.
    if (pQuiet > 0) {
        pQuietSel = true;
        return;
    }
    // Caret moves that leave the start and length as they were, such as both signals firing for
    // one change, are reported only once.
    if (SelStart() == pLastSelStart && SelLength() == pLastSelLength)
        return;
    Event_SelChange();
}

void TextEditor::Event_SelChange()
{
    // The subclass may move the selection; that move is part of this change.
    if (pInSelChange)
        return;
    pInSelChange = true;
    // The selection is stored before raising, so a nested check during the handler sees no change,
    // and again after, so a move made by the subclass is not reported later.
    pLastSelStart = SelStart();
    pLastSelLength = SelLength();
    RaiseSelChange();
    pLastSelStart = SelStart();
    pLastSelLength = SelLength();
    pInSelChange = false;
}

void TextEditor::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    // Qt's own focus handling runs first, so the owner sees the editor already focused.
    RaiseGotFocus();
}

// ---- Spelling ----

void TextEditor::SetSpellChecking(bool on)
{
    // Marks going on or off change no text, though Qt reports a change: the owner hears nothing.
    const QScopedValueRollback<bool> marking(pMarking, true);
    // Any old highlighter is deleted first, so turning checking on twice never leaves two of them
    // marking the document.
    delete pSpelling.data();
    if (!on)
        return;
    // Without a shared checker, spell checking stays off and nothing is reported.
    if (SpellChecker *checker = SpellChecker::Shared()) {
        // Exclusions are taken from SpellingExclusions, which by default excludes nothing.
        pSpelling = new SpellHighlighter(document(), checker,
                                         [this](const QString &paragraph) { return SpellingExclusions(paragraph); });
        // Now, while nobody listens, rather than at Qt's next turn of the event loop.
        pSpelling->rehighlight();
    }
}

QList<QPair<int, int>> TextEditor::SpellingExclusions(const QString &) const
{
    return {};
}

void TextEditor::AddSpellingSuggestions(QMenu *menu, const QPoint &point)
{
    int start = 0;
    int length = 0;
    // In a read-only editor, or when the click is not on a misspelt word, the menu is left as it
    // was.
    if (!pSpelling || isReadOnly() || !pSpelling->MisspeltWordAt(cursorForPosition(point).position(), start, length))
        return;
    const QString word = GetText().mid(start, length);
    QList<QAction *> actions;
    // Shows at most kMostSuggestions entries. Each '&' is doubled so Qt shows it instead of taking
    // it as a shortcut marker.
    for (const QString &suggestion : pSpelling->Suggestions(word).mid(0, tef::kMostSuggestions)) {
        QString caption = suggestion;
        auto *action = new QAction(caption.replace(QLatin1Char('&'), QLatin1String("&&")), menu);
        connect(action, &QAction::triggered, this,
                [this, start, word, suggestion] { UTReplaceMisspelling(start, word, suggestion); });
        actions << action;
    }
    if (actions.isEmpty()) {
        auto *none = new QAction(QStringLiteral("No Spelling Suggestions"), menu);
        none->setEnabled(false);
        actions << none;
    }
    // Suggestions go above the menu's first entry, followed by a separator unless that entry is
    // already one. An empty menu gets the suggestions with no separator.
    QAction *first = menu->actions().value(0);
    menu->insertActions(first, actions);
    if (first && !first->isSeparator())
        menu->insertSeparator(first);
}

void TextEditor::UTReplaceMisspelling(int start, const QString &word, const QString &replacement)
{
    // The menu ran the event loop: the word may have gone meanwhile.
    if (isReadOnly() || GetText().mid(start, word.size()) != word)
        return;
    Select(start, int(word.size()));
    // Recorded as "Spelling": on undo, UndoAction removes the replacement's length at start and
    // puts the styled original back.
    UTRecord(QStringLiteral("Spelling"), start, UTStyledSelection(), 0, replacement);
    SetSelText(replacement);
}

// ---- Undo ----

UndoController *TextEditor::GetUndoController() const
{
    return pUndo.get();
}

void TextEditor::ResetUndo()
{
    // Also forgets a composition in progress, since its saved position belongs to the old text.
    pComposedAt = -1;
    if (pUndo)
        pUndo->Reset();
}

void TextEditor::UTRecord(const QString &action, int origSelStart, const UndoData &origData, int newSelStart,
                          const UndoData &newData)
{
    if (pUndo)
        pUndo->RecordAction(this, action, 0, origSelStart, origData, 0, newSelStart, newData);
}

UndoData TextEditor::UTStyledCopy(int start, int length)
{
    // A negative start or an empty span gives an empty styled document, so undoing the step
    // inserts nothing.
    if (start < 0 || length <= 0)
        return UndoData(std::make_shared<const QTextDocument>());
    return UndoData(std::shared_ptr<const QTextDocument>(Extensions::SelStyledText(this, start, length)));
}

UndoData TextEditor::UTStyledSelection()
{
    return UTStyledCopy(SelStart(), SelLength());
}

void TextEditor::UTDeleteSelection()
{
    QTextCursor cursor = textCursor();
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void TextEditor::UTInsertData(const UndoData &data)
{
    // Styled data keeps its formats when put back; plain data is inserted as text in the current
    // format.
    if (data.IsStyled())
        Extensions::InsertStyledText(this, data.Styled());
    else
        SetSelText(data.Text());
}

void TextEditor::UTToggle(const QString &action)
{
    // Any action not named Bold or Italic toggles underline. The new state is the opposite of the
    // state at the selection's first character.
    if (tef::Named(action, "Bold"))
        SetSelBold(!SelBold());
    else if (tef::Named(action, "Italic"))
        SetSelItalic(!SelItalic());
    else
        SetSelUnderline(!SelUnderline());
}

// Reverses one recorded step by its action name. Steps that inserted text remove the new data's
// length at the recorded position, and steps that removed text put the styled original back there.
// A negative original start is treated as 0. Everything runs inside one quiet scope, so the owner
// hears a single change. An action name not listed changes nothing.
void TextEditor::UndoAction(const UndoDetails &record)
{
    const QString action = record.GetAction();
    const int origStart = qMax(0, record.GetOrigSelStart());
    const UndoData origData = record.GetOrigData();
    const UndoData newData = record.GetNewData();
    QuietScope quiet(this);
    QTextCharFormat format;
    // A copy drop only added text, so removing it at the drop position is enough.
    if (tef::Named(action, "Drag (Copy)")) {
        Select(record.GetNewSelStart(), newData.Length());
        UTDeleteSelection();
    } else if (tef::Named(action, "Drag (Move)")) {
        // A move removes the dropped text and then puts the original back where it came from.
        Select(record.GetNewSelStart(), newData.Length());
        UTDeleteSelection();
        Select(origStart, 0);
        UTInsertData(origData);
    } else if (tef::Named(action, "Typing") || tef::Named(action, "Paste") || tef::Named(action, "Spelling")
               || tef::Named(action, "Backspace") || tef::Named(action, "Delete")) {
        // For example, typing "ab" over a selected "xyz" at 5 recorded start 5, original "xyz" and
        // new "ab". Undo selects 5 to 7, deletes "ab" and inserts "xyz" at 5.
        Select(origStart, newData.Length());
        UTDeleteSelection();
        UTInsertData(origData);
    } else if (tef::Named(action, "Clear") || tef::Named(action, "Cut")) {
        // Nothing was inserted, so only the removed original goes back.
        Select(origStart, 0);
        UTInsertData(origData);
    } else if (tef::Named(action, "Replace") || tef::Named(action, "Replace All")) {
        // The whole letter as it was, paragraph alignments included.
        if (origData.IsStyled())
            SetData(origData.Styled());
        Select(origStart, 0);
    } else if (tef::Named(action, "Font") || tef::Named(action, "FontSize") || tef::Named(action, "Colour")) {
        // The recorded new data holds the value to restore: a family name, a point size, or a
        // colour name that QColor can parse.
        Select(origStart, origData.Length());
        if (tef::Named(action, "Font"))
            format.setFontFamilies(QStringList{newData.Text()});
        else if (tef::Named(action, "FontSize"))
            format.setFontPointSize(newData.Text().toDouble());
        else
            format.setForeground(QColor(newData.Text()));
        QTextCursor cursor = textCursor();
        cursor.mergeCharFormat(format);
        setTextCursor(cursor);
    } else if (tef::Named(action, "Bold") || tef::Named(action, "Italic") || tef::Named(action, "Underline")) {
        // Toggling the same span again reverses the earlier toggle, since the state at its first
        // character decides the new state.
        Select(origStart, origData.Length());
        UTToggle(action);
    } else if (tef::Named(action, "Alignment")) {
        Select(origStart, 0);
        // The recorded new data holds the alignment code to restore, as a number.
        SetSelAlignment(newData.Text().toInt());
    }
}

// ---- Keys ----

int TextEditor::UTKeyCode(const QKeyEvent *event) const
{
    // Navigation and editing keys map to the editor's own codes first, whatever text they carry;
    // any other key counts only by the text it produces.
    switch (event->key()) {
    case Qt::Key_Home: return tef::kHome;
    case Qt::Key_End: return tef::kEnd;
    case Qt::Key_Help: return tef::kHelp;
    case Qt::Key_PageUp: return tef::kPageUp;
    case Qt::Key_PageDown: return tef::kPageDown;
    case Qt::Key_Left: return tef::kLeft;
    case Qt::Key_Right: return tef::kRight;
    case Qt::Key_Up: return tef::kUp;
    case Qt::Key_Down: return tef::kDown;
    case Qt::Key_Backspace: return tef::kBackspace;
    case Qt::Key_Delete: return tef::kForwardDelete;
    case Qt::Key_Return:
    case Qt::Key_Enter: return tef::kReturn;
    default: break;
    }
    // Only what the text area inserts is typing: a printable character or a tab, and no
    // command key held.
    const QString text = event->text();
    // Control alone marks a command. Control with Alt is let through, since that combination can
    // produce characters on some keyboard layouts.
    if (text.isEmpty() || (event->modifiers() & Qt::ControlModifier && !(event->modifiers() & Qt::AltModifier)))
        return tef::kNoText;
    // A surrogate passes as typing, so characters outside the basic plane count; the code returned
    // is the first UTF-16 unit.
    if (text.at(0) == QLatin1Char('\t') || text.at(0).isPrint() || text.at(0).isSurrogate())
        return text.at(0).unicode();
    return tef::kNoText;
}

void TextEditor::keyPressEvent(QKeyEvent *event)
{
    if (!pOpen) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    // The standard shortcuts go through the same steps as the menu commands.
    if (event->matches(QKeySequence::Cut)) {
        _EditCut_Action();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        _EditPaste_Action();
        return;
    }
    if (event->matches(QKeySequence::Undo)) {
        _EditUndo_Action();
        return;
    }
    // Redo is swallowed, so Qt's own handler never runs for it.
    if (event->matches(QKeySequence::Redo))
        return;
    const int code = UTKeyCode(event);
    const bool writable = !isReadOnly();
    switch (code) {
    case tef::kHome:
        // Moves the caret to the start of the letter; Qt's own Home handling still runs after the
        // switch.
        Select(0, 0);
        break;
    // Navigation keys and keys that produce no text record nothing and go on to Qt.
    case tef::kEnd:
    case tef::kHelp:
    case tef::kPageUp:
    case tef::kPageDown:
    case tef::kLeft:
    case tef::kRight:
    case tef::kUp:
    case tef::kDown:
    case tef::kNoText:
        break;
    case tef::kBackspace:
    case tef::kForwardDelete: {
        // In a read-only editor these keys go to Qt unrecorded.
        if (!writable)
            break;
        RaiseKeyDown(code);
        const int start = SelStart();
        const int length = SelLength();
        const QString text = GetText();
        // With a selection, either key removes the whole selection, which is recorded as the
        // original.
        if (length > 0) {
            UTRecord(code == tef::kBackspace ? QStringLiteral("Backspace") : QStringLiteral("Delete"), start,
                     UTStyledSelection(), 0, QStringLiteral(""));
        } else if (code == tef::kBackspace) {
            // Backspace removes the character before the caret, or both units of a surrogate pair.
            // For example, with the caret at 4 after a pair at 2 and 3, the step records start 2
            // and width 2. At 0 the start is -1, so UTStyledCopy records nothing.
            const int width = start >= 2 && text.at(start - 1).isLowSurrogate() ? 2 : 1;
            UTRecord(QStringLiteral("Backspace"), start - width, UTStyledCopy(start - width, width), 0,
                     QStringLiteral(""));
        } else {
            // Delete removes the character at the caret, or a pair starting with a high surrogate.
            // At the end of the text the recorded span is empty.
            const int width = start + 1 < text.size() && text.at(start).isHighSurrogate() ? 2 : 1;
            UTRecord(QStringLiteral("Delete"), start, UTStyledCopy(start, start < text.size() ? width : 0), 0,
                     QStringLiteral(""));
        }
        // One character at a time: a word deletion would not match the step just recorded.
        QKeyEvent plain(QEvent::KeyPress, event->key(), Qt::NoModifier, event->text());
        QTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    default:
        if (writable) {
            // The step is recorded before Qt inserts the text, with the selection about to be
            // replaced as the original. Return is recorded as kEndOfLine instead of the key's
            // text.
            const QString typed = code == tef::kReturn ? kEndOfLine : event->text();
            UTRecord(QStringLiteral("Typing"), SelStart(), UTStyledSelection(), 0, typed);
        }
        break;
    }
    QTextEdit::keyPressEvent(event);
}

void TextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    if (!pOpen || isReadOnly()) {
        QTextEdit::inputMethodEvent(event);
        return;
    }
    // Qt drops the selection as a composition starts and replaces a span around the caret as
    // it commits; the step covers both, in positions before the change.
    const int start = SelStart();
    const int end = start + SelLength();
    int from = start;
    int to = end;
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        // Maps a position measured after the selection is removed back to one measured before.
        // Positions at or past start shift by the selection's length. For example, with a
        // selection from 5 to 8 and replacementStart -2, replaced is 3 and stays 3, while a
        // position of 6 becomes 9.
        const auto beforeRemoval = [start, end](int position) { return position < start ? position : position + end - start; };
        const int replaced = start + event->replacementStart();
        from = qMin(from, beforeRemoval(replaced));
        to = qMax(to, beforeRemoval(replaced + event->replacementLength()));
    }
    const QString before = GetText();
    from = qBound(0, from, int(before.size()));
    to = qBound(from, to, int(before.size()));
    // The span about to change is copied before Qt touches the text.
    UndoData replacedData = UTStyledCopy(from, to - from);
    QTextEdit::inputMethodEvent(event);
    const QString after = GetText();
    // Characters added are the replaced span plus the growth of the text. For example, replacing 3
    // characters with 5 gives 3 + 2 = 5.
    const int inserted = to - from + int(after.size() - before.size());
    // A change made while a preedit is still showing and with nothing inserted is the selection
    // being dropped as composition starts. It is kept for the commit's step instead of being
    // recorded now.
    if (after != before && inserted <= 0 && !event->preeditString().isEmpty()) {
        // The text comes with the commit; its step puts the selection back.
        pComposedAt = from;
        pComposedOver = replacedData;
        return;
    }
    // A commit at the spot where composition began, replacing an empty span, takes the text
    // dropped at the start as its original data.
    if (pComposedAt >= 0 && pComposedAt == from && replacedData.Text().isEmpty())
        replacedData = pComposedOver;
    const int composedAt = std::exchange(pComposedAt, -1);
    // Preedit updates change no committed text and record nothing, and a pending composition is
    // kept for the commit.
    if (after == before && (composedAt < 0 || !event->preeditString().isEmpty())) {
        pComposedAt = composedAt;
        return;
    }
    // If text was added, the step is Typing. If text only shrank, for example a composition
    // cancelled after dropping the selection, it is recorded as a Clear at the composition's
    // start.
    if (inserted > 0)
        UTRecord(QStringLiteral("Typing"), from, replacedData, 0, after.mid(from, inserted));
    else
        UTRecord(QStringLiteral("Clear"), composedAt >= 0 ? composedAt : from, composedAt >= 0 ? pComposedOver : replacedData, 0,
                 QString());
}

// ---- Clipboard and menus ----

void TextEditor::UTPaste(const QString &text)
{
    // Empty clipboard text records and changes nothing.
    if (text.isEmpty())
        return;
    UTRecord(QStringLiteral("Paste"), SelStart(), UTStyledSelection(), 0, text);
    SetSelText(text);
}

bool TextEditor::canInsertFromMimeData(const QMimeData *source) const
{
    if (!source)
        return false;
    // URLs and the program's own formats are accepted so the drop reaches dropEvent, which hands
    // items that are not text to the subclass.
    if (source->hasUrls())
        return true;
    for (const QString &format : source->formats())
        if (format.startsWith(QLatin1String("application/x-tillerby-")))
            return true;
    return source->hasText();
}

void TextEditor::insertFromMimeData(const QMimeData *source)
{
    // Every way Qt pastes (the selection clipboard too) is a recorded plain paste.
    if (!isReadOnly() && tef::IsTextDrop(source))
        UTPaste(Clipboard::FromSystem(source->text()));
}

bool TextEditor::_EditCut_Action()
{
    // Returns false when read-only or when nothing is selected, and nothing is copied then.
    if (isReadOnly() || SelLength() == 0)
        return false;
    // Only plain text goes to the clipboard, while the undo step keeps the styles.
    Clipboard::SetText(SelText());
    UTRecord(QStringLiteral("Cut"), SelStart(), UTStyledSelection(), 0, QStringLiteral(""));
    UTDeleteSelection();
    return true;
}

bool TextEditor::_EditCopy_Action()
{
    if (SelLength() == 0)
        return false;
    Clipboard::SetText(SelText());
    return true;
}

bool TextEditor::_EditClear_Action()
{
    if (isReadOnly() || SelLength() == 0)
        return false;
    UTRecord(QStringLiteral("Clear"), SelStart(), UTStyledSelection(), 0, QStringLiteral(""));
    UTDeleteSelection();
    return true;
}

bool TextEditor::_EditPaste_Action()
{
    if (isReadOnly())
        return false;
    UTPaste(Clipboard::Text());
    return true;
}

bool TextEditor::_EditUndo_Action()
{
    // Undoes only when the controller offers a step, and reports the command as handled either
    // way.
    if (pUndo && pUndo->GetUndoMenuText() != UndoController::kCantUndo)
        pUndo->UndoAction();
    return true;
}

bool TextEditor::_EditSelectAll_Action()
{
    selectAll();
    return true;
}

bool TextEditor::_FindFind_Action()
{
    UTDisplayFindWindow();
    return true;
}

bool TextEditor::_FindNext_Action()
{
    FindText();
    return true;
}

bool TextEditor::_FindReplaceFind_Action()
{
    ReplaceFindText();
    return true;
}

bool TextEditor::_FindReplaceAll_Action()
{
    ReplaceAllText();
    return true;
}

void TextEditor::Event_EnableMenuItems()
{
    const bool writable = !isReadOnly();
    if (MenuItem *undo = EditUndo()) {
        // Before the editor opens there is no controller, so the item shows the can't-undo caption
        // and is disabled.
        const QString caption = pUndo ? pUndo->GetUndoMenuText() : UndoController::kCantUndo;
        undo->SetText(caption);
        undo->SetEnabled(caption != UndoController::kCantUndo);
    }
    // Copy needs only a selection; Cut and Clear also need writable text.
    if (SelLength() > 0) {
        tef::Enable(EditCopy());
        if (writable) {
            tef::Enable(EditCut());
            tef::Enable(EditClear());
        }
    }
    if (!QGuiApplication::clipboard()->text().isEmpty() && writable)
        tef::Enable(EditPaste());
    if (!GetText().isEmpty()) {
        tef::Enable(FilePageSetup());
        tef::Enable(FilePrint());
        tef::Enable(EditSelectAll());
        tef::Enable(EditFind());
        tef::Enable(FindFind());
        if (pFindDetails && !pFindDetails->GetTargetText().isEmpty()) {
            tef::Enable(FindNext());
            const QString replacement = pFindDetails->GetReplaceText();
            // Replace All needs writable text and a non-empty replacement. Replace and Find also
            // needs the selection to equal the target, ignoring case.
            if (writable && !replacement.isEmpty()) {
                tef::Enable(FindReplaceAll());
                if (SelText().compare(pFindDetails->GetTargetText(), Qt::CaseInsensitive) == 0)
                    tef::Enable(FindReplaceFind());
            }
        }
    } else if (MenuItem *find = EditFind()) {
        find->SetEnabled(false);
    }
    // The owner's handlers run after these settings and may change them.
    RaiseEnableMenuItems();
}

void TextEditor::contextMenuEvent(QContextMenuEvent *event)
{
    // The plain editor offers no contextual menu of its own.
    event->accept();
}

// ---- Find and replace ----

FindDetails *TextEditor::GetFindDetails()
{
    return pFindDetails.get();
}

QString TextEditor::GetSelText()
{
    return SelText();
}

bool TextEditor::IsReadOnly()
{
    return isReadOnly();
}

bool TextEditor::UTSearchText()
{
    setFocus(Qt::OtherFocusReason);
    // FindDetails searches the plain text from the current selection; on a hit, the match is
    // selected using the target's length.
    const int found = pFindDetails->Search(GetText(), SelStart(), SelText());
    if (found < 0)
        return false;
    Select(found, int(pFindDetails->GetTargetText().size()));
    // The line of the match becomes the top line shown.
    verticalScrollBar()->setValue(verticalScrollBar()->value() + cursorRect().top());
    return true;
}

void TextEditor::FindText()
{
    // On a miss the selection saved here is put back and a beep sounds.
    const int start = SelStart();
    const int length = SelLength();
    if (UTSearchText())
        return;
    setFocus(Qt::OtherFocusReason);
    Select(start, length);
    QApplication::beep();
}

void TextEditor::UTReplaceSelection(const QString &text)
{
    QTextCursor cursor = textCursor();
    cursor.insertText(text);
    setTextCursor(cursor);
}

void TextEditor::ReplaceFindText()
{
    // The step keeps the whole letter, so undoing it leaves every older step's offsets true.
    const UndoData before{std::shared_ptr<const QTextDocument>(GetData())};
    const int start = SelStart();
    // The text is replaced before the step is recorded, but the step's data was taken from the
    // document before the change. The search then goes on from the replacement.
    UTReplaceSelection(pFindDetails->GetReplaceText());
    UTRecord(QStringLiteral("Replace"), start, before, 0, pFindDetails->GetReplaceText());
    FindText();
}

void TextEditor::ReplaceAllText()
{
    // Wrapping is turned off so each search moves forward and the loop ends after the last match;
    // the previous setting is restored afterwards.
    const bool wrap = pFindDetails->GetWrapSearch();
    pFindDetails->SetWrapSearch(false);
    const UndoData before{std::shared_ptr<const QTextDocument>(GetData())};
    int first = -1;
    {
        QuietScope quiet(this);
        Select(0, 0);
        // Each search starts from the text just replaced, so matches are taken in order from the
        // top of the letter.
        while (UTSearchText()) {
            if (first < 0)
                first = SelStart();
            UTReplaceSelection(pFindDetails->GetReplaceText());
        }
    }
    pFindDetails->SetWrapSearch(wrap);
    // One step covers all the replacements and holds the whole letter as it was; nothing is
    // recorded when there was no match.
    if (first >= 0)
        UTRecord(QStringLiteral("Replace All"), first, before, 0, pFindDetails->GetReplaceText());
}

void TextEditor::Locate(const QString &text)
{
    pFindDetails->SetTargetText(text);
    FindText();
}

void TextEditor::UTDisplayFindWindow()
{
    // The window deletes itself when closed; Initialise ties it to this editor before ShowModal.
    auto *window = new FindWindow(this->window());
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Initialise(this);
    window->ShowModal();
}

// ---- Text changes and drops ----

void TextEditor::Event_TextChange()
{
    // Spelling marks change formats, which Qt reports as a text change; those reports are dropped
    // here.
    if (pMarking)
        return;
    if (pQuiet > 0) {
        pQuietText = true;
        return;
    }
    // Drop handling runs only while gAllowChange is set, but the owner is told of the change
    // either way.
    if (gAllowChange) {
        // Drag details from an earlier enter plus a selection now present mean text has just been
        // dropped. The details are taken out here, so they serve only one drop.
        if (pDragUndoDetails && SelLength() > 0) {
            const std::unique_ptr<DragUndoDetails> drag = std::move(pDragUndoDetails);
            const bool move = drag->GetDragInternal() && drag->GetDragAction() == DragUndoDetails::kMoveAction;
            const int start = SelStart();
            // When the drop position is refused, the dropped text is removed again and, for a
            // move, put back at its origin inside a quiet scope. Clearing the flag means the owner
            // hears nothing of the round trip.
            if (!AllowDrop(start)) {
                QuietScope quiet(this);
                const UndoData dropped = UTStyledSelection();
                Select(start, int(drag->GetDragText().size()));
                UTDeleteSelection();
                if (move) {
                    Select(drag->GetDragStart(), 0);
                    Extensions::InsertStyledText(this, dropped.Styled());
                }
                pQuietText = false;
                return;
            }
            if (move)
                UTRecord(QStringLiteral("Drag (Move)"), drag->GetDragStart(), UTStyledSelection(), start,
                         drag->GetDragText());
            else
                UTRecord(QStringLiteral("Drag (Copy)"), 0, QStringLiteral(""), start, drag->GetDragText());
            setFocus(Qt::OtherFocusReason);
        }
        // Any other text change ends a pending drag.
        pDragUndoDetails.reset();
    }
    RaiseTextChange();
}

void TextEditor::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *item = event->mimeData();
    // Only the first enter of a text drag creates details; later enters keep them until the drag
    // leaves or a change uses them.
    if (tef::IsTextDrop(item) && !pDragUndoDetails) {
        const QString text = Clipboard::FromSystem(item->text());
        pDragUndoDetails = std::make_unique<DragUndoDetails>(
            SelStart(), text, SelText().compare(text, Qt::CaseInsensitive) == 0,
            event->proposedAction() == Qt::MoveAction ? DragUndoDetails::kMoveAction : 1);
    }
    QTextEdit::dragEnterEvent(event);
}

void TextEditor::dragMoveEvent(QDragMoveEvent *event)
{
    QTextEdit::dragMoveEvent(event);
    RaiseDragOver(event->position().toPoint(), event->mimeData());
}

void TextEditor::dragLeaveEvent(QDragLeaveEvent *event)
{
    // A drag that leaves the editor forgets its details, so a later unrelated change is not taken
    // for a drop.
    pDragUndoDetails.reset();
    QTextEdit::dragLeaveEvent(event);
}

void TextEditor::dropEvent(QDropEvent *event)
{
    const QMimeData *item = event->mimeData();
    // Ends Qt's drop caret; the drop itself is done here.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    // Items that are not text are accepted without changing the text and handed to the subclass
    // through DropObject.
    if (tef::IsTextDrop(item))
        UTDropText(event);
    else
        event->acceptProposedAction();
    RaiseDropObject(item);
}

void TextEditor::UTDropText(QDropEvent *event)
{
    // A read-only editor refuses the drop.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    const QString text = Clipboard::FromSystem(event->mimeData()->text());
    int at = cursorForPosition(event->position().toPoint()).position();
    // A move within the editor deletes the selection and puts it back styled; other drops insert
    // the dragged plain text.
    const bool move = pDragUndoDetails && pDragUndoDetails->GetDragInternal()
        && pDragUndoDetails->GetDragAction() == DragUndoDetails::kMoveAction;
    {
        // When this scope ends, Event_TextChange finds the drag details and the selected dropped
        // text, and records the drop step or takes the drop back.
        QuietScope quiet(this);
        // Text moved within the editor keeps its styles.
        const UndoData moved = move ? UTStyledSelection() : UndoData();
        if (move) {
            const int start = SelStart();
            const int end = start + SelLength();
            // Dropped onto itself: nothing moves.
            if (at >= start && at <= end) {
                event->ignore();
                pDragUndoDetails.reset();
                return;
            }
            UTDeleteSelection();
            // Deleting the selection shifts later positions back. For example, moving 3 characters
            // from 2 to 5 onto position 10 inserts them at 7.
            if (at > end)
                at -= end - start;
        }
        Select(at, 0);
        if (move)
            UTInsertData(moved);
        else
            SetSelText(text);
        // The inserted text ends up selected, using the dragged text's length, which is the same
        // length Event_TextChange removes for a refused drop.
        Select(at, int(text.size()));
    }
    // Moved text is taken out here, not by the drag's source.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}
