#pragma once

#include "ui/undo/IFindControl.h"
#include "ui/undo/IUndoControl.h"
#include "ui/undo/UndoData.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QTextEdit>
#include <memory>

class DragUndoDetails;
class StyleRun;
class FindDetails;
class QMenu;
class QMimeData;
class QTextDocument;
class SpellHighlighter;
class UndoController;

// The styled, multi-line text area in which notification letters are written. It keeps its
// own undo stack (Qt's is off) with one step for every key, cut, clear, paste, drop, font and
// size change; finds and replaces through the find window; enables the Edit, Find and File
// menu items while it has the focus; and gives its text as plain text, styled text, style
// data, paragraph alignments and HTML. Positions are 0-based character offsets; a paragraph
// end counts as one character and reads as kEndOfLine.
//
// The events of the control go first to the virtual Raise… hooks, which a subclass replaces
// to act before the owner hears of them; by default each hook tells the owner by the signal
// of the same name.
class TextEditor : public QTextEdit, public IUndoControl, public IFindControl {
    Q_OBJECT
public:
    explicit TextEditor(QWidget *parent = nullptr);
    ~TextEditor() override;
    TextEditor(const TextEditor &) = delete;
    TextEditor &operator=(const TextEditor &) = delete;

    // Sets the editor up: accepted drops, the default font and size of the preferences, the
    // undo stack and the find settings. Runs when the editor is first shown; a window that
    // loads the editor before it is shown calls it first. A second call does nothing.
    void Event_Open();
    // Drops the undo stack and the find settings; the holding window calls it as it closes.
    void Event_Close();
    bool IsOpen() const;

    void Initialise(const QString &text);
    void Initialise(const QTextDocument *styledText);
    QString GetText() const;
    void SetData(const QString &text);
    std::unique_ptr<QTextDocument> GetData() const;
    // Replaces the styled contents; nullptr raises NilObjectException.
    void SetData(const QTextDocument *styledText);
    // The style runs as bytes, and the text given back together with them; loading a letter
    // this way empties the undo stack.
    QByteArray GetStyleData() const;
    void SetStyledText(const QString &text, const QByteArray &styleData);
    // "start,code" per paragraph joined by ";"; codes 1 left, 2 centre, 3 right, 0 none.
    QString GetAlignments() const;
    void SetAlignments(const QString &alignments);
    void Append(const QString &text, int indent, int lineEnds, bool bold, bool underline, bool italic, int size,
                const QColor &colour);
    void DefaultFontAndSize(const QString &fontName, int size);
    void SetTextFont(const QString &fontName);
    void SetTextSize(int points);
    QString GetHTML() const;
    // Whether text dropped at the position may stay; a plain editor keeps none.
    virtual bool AllowDrop(int position);
    // Underlines misspelt words as the user types, with the system's dictionary for the user's
    // language; without a dictionary nothing is marked and nothing is offered.
    void SetSpellChecking(bool on);
    UndoController *GetUndoController() const;
    void ResetUndo();
    void UndoAction(const UndoDetails &record) override;

    // The framework's selection properties.
    int SelStart() const;
    int SelLength() const;
    QString SelText() const;
    // Selects length characters from start, both kept inside the text.
    void Select(int start, int length);
    void SetSelText(const QString &text);
    // The selection's styles as the template window's toolbar reads and sets them: those of the
    // first selected character, or at an insertion point those that typing would take.
    bool SelBold() const;
    bool SelItalic() const;
    bool SelUnderline() const;
    QColor SelTextColor() const;
    void SetSelBold(bool on);
    void SetSelItalic(bool on);
    void SetSelUnderline(bool on);
    void SetSelTextColor(const QColor &colour);
    // The alignment of the paragraph the selection starts in (0 default, 1 left, 2 centre,
    // 3 right); setting it changes that paragraph alone, the one an "Alignment" step puts back.
    int SelAlignment() const;
    void SetSelAlignment(int alignment);

    // Find and replace.
    void FindText() override;
    FindDetails *GetFindDetails() override;
    void ReplaceAllText() override;
    void ReplaceFindText() override;
    QString GetSelText() override;
    bool IsReadOnly() override;
    void Locate(const QString &text) override;

    // Menu enabling and the menu handlers; a handler answers whether it took the command.
    void Event_EnableMenuItems();
    bool _EditCut_Action();
    bool _EditCopy_Action();
    bool _EditClear_Action();
    bool _EditPaste_Action();
    bool _EditUndo_Action();
    bool _EditSelectAll_Action();
    bool _FindFind_Action();
    bool _FindNext_Action();
    bool _FindReplaceFind_Action();
    bool _FindReplaceAll_Action();

signals:
    void Open();
    void Close();
    void GotFocus();
    void SelChanged();
    void TextChanged();
    void EnableMenuItems();
    void DropObject(const QMimeData *item);

protected:
    // The events as the subclass receives them.
    virtual void RaiseOpen();
    virtual void RaiseClose();
    virtual void RaiseGotFocus();
    virtual void RaiseSelChange();
    virtual void RaiseTextChange();
    virtual void RaiseEnableMenuItems();
    // Backspace (8) and forward delete (127) only, before their undo step is recorded.
    virtual void RaiseKeyDown(int code);
    virtual void RaiseDropObject(const QMimeData *item);
    // Every move of a drag over the editor, with the point in viewport coordinates.
    virtual void RaiseDragOver(const QPoint &point, const QMimeData *item);

    void Event_SelChange();
    void Event_TextChange();
    // Puts the suggestions for the misspelt word under the viewport point at the top of the
    // menu; choosing one replaces the word as one "Spelling" step.
    void AddSpellingSuggestions(QMenu *menu, const QPoint &point);
    // (start, length) spans of a paragraph that spell checking leaves alone; a plain editor has none.
    virtual QList<QPair<int, int>> SpellingExclusions(const QString &paragraph) const;
    // Records one step with the editor as target.
    void UTRecord(const QString &action, int origSelStart, const UndoData &origData, int newSelStart,
                  const UndoData &newData);
    // A styled copy of length characters from start.
    UndoData UTStyledCopy(int start, int length);
    UndoData UTStyledSelection();

    void keyPressEvent(QKeyEvent *event) override;
    // Text from an input method (dead keys, compose, CJK, emoji) is a "Typing" step as a key's.
    void inputMethodEvent(QInputMethodEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

    // While it lives, the editor's own changes of text and selection are told to the subclass
    // and owner once, at its end, instead of at every step.
    class QuietScope {
    public:
        explicit QuietScope(TextEditor *editor);
        ~QuietScope();
        QuietScope(const QuietScope &) = delete;
        QuietScope &operator=(const QuietScope &) = delete;

    private:
        TextEditor *pEditor;
    };

    std::unique_ptr<UndoController> pUndo;

private:
    bool UTSearchText();
    void UTDisplayFindWindow();
    // Inserts plain text at the selection after recording a "Paste" step.
    void UTPaste(const QString &text);
    void UTDropText(QDropEvent *event);
    void UTReplaceSelection(const QString &text);
    void UTSelectionChanged();
    int UTKeyCode(const QKeyEvent *event) const;
    QTextCharFormat UTFormatAt(int position) const;
    StyleRun UTSelectionStyle() const;
    void UTMergeSelection(const QTextCharFormat &format);
    void UTToggle(const QString &action);
    void UTInsertData(const UndoData &data);
    void UTDeleteSelection();
    void UTReplaceMisspelling(int start, const QString &word, const QString &replacement);

    std::unique_ptr<FindDetails> pFindDetails;
    std::unique_ptr<DragUndoDetails> pDragUndoDetails;
    QPointer<SpellHighlighter> pSpelling;
    bool pMarking = false;
    bool pOpen = false;
    int pQuiet = 0;
    bool pQuietText = false;
    bool pQuietSel = false;
    bool pInSelChange = false;
    int pLastSelStart = -1;
    int pLastSelLength = -1;
    // The selection a composition removed as it began, kept for the step of its committed text.
    int pComposedAt = -1;
    UndoData pComposedOver;
};
