/*
 * Helpers shared by the windows that edit a BASIC script in a FieldEditor. Configure sets up the
 * editor once. AppendCommands and RunCommand handle the contextual menu: the menu items carry the
 * same tags that RunCommand matches, so the two must change together. InsertElement and
 * DropElement put palette elements into the script. HighlightLines, ResetErrors and ShowErrors
 * connect the compilation errors window to the editor's lines and margin. The companion windows
 * are held by the callers in QPointers, which go null when a window is deleted, and IsOpen decides
 * whether such a window is reused or made again.
 */
#include "windows/scripting/ScriptEditing.h"

#include "common/Globals.h"
#include "ui/base/ExtdListbox.h"
#include "ui/dialogs/WindowHandler.h"
#include "scripts/CompileErrors.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/scripting/ScriptCompilationWindow.h"
#include "windows/scripting/ScriptPaletteWindow.h"

#include <QApplication>
#include <QMenu>

namespace ScriptEditingText {

// The statement templates of the editor's contextual menu: caption, tag, text with its line
// ends written as backslash and r, and how far the caret goes into it.
struct StatementTemplate {
    const char *caption;
    const char *tag;
    const char *text;
    int caretOffset;
};
// One table serves both the menu and the command lookup; a seventh row appears in both at once. In
// "If  then" the caret offset 3 falls between the two spaces, where the condition is typed.
constexpr StatementTemplate kTemplates[] = {
    {"Insert If/End If", "IFCommand", "If  then\\r\\rEnd\\r", 3},
    {"Insert For/Next", "ForCommand", "For \\r\\rNext\\r", 4},
    {"Insert While/Wend", "WhileCommand", "While \\r\\rWend\\r", 6},
    {"Insert Do Until/Loop", "DoACommand", "Do Until \\r\\r Loop\\r", 9},
    {"Insert Do/Loop Until", "DoBCommand", "Do\\r\\r Loop Until \\r", 13},
    {"Insert Select/End Select", "SelectCommand", "Select  \\rCase\\r End Select\\r", 7},
};

// Turns each two-character sequence of backslash and r into the editor's line end. Elements
// without it come back unchanged.
QString LineEnds(QString text)
{
    return text.replace(QStringLiteral("\\r"), kEndOfLine);
}

// Both InsertElement and DropElement refuse to change a disabled editor or one set read-only.
bool Editable(FieldEditor *code)
{
    return code->isEnabled() && !code->ReadOnly();
}

}

// Every setting is written on each call, so calling it again on a configured editor resets it. The
// keyword colour, line colour, font, size and tab width are fixed here; only the rule-file prefix,
// the comment colour, the block lines and the margins vary per window.
void ScriptEditing::Configure(FieldEditor *code, const QString &rules, const QColor &commentColour, bool blockLines,
                              int leftMargin, int topMargin)
{
    code->SetMultipleLine(true);
    code->SetReadOnly(false);
    code->SetKeywordDetails(rules + QStringLiteral("Keywords.xml"));
    code->SetCodeFormatDetails(rules + QStringLiteral("CodeFormat.xml"));
    code->SetKeywordColour(QColor(0x00, 0x40, 0x80));
    code->SetCommentColour(commentColour);
    code->SetLineColour(QColor(0xB3, 0xB3, 0xB3));
    code->SetTextColour(Qt::black);
    code->SetDrawBlockLines(blockLines);
    code->SetLeftMarginWidth(leftMargin);
    code->SetTopMarginWidth(topMargin);
    code->SetIgnoreTopBoundary(false);
    code->SetTextFont(QStringLiteral("System"));
    code->SetTextSize(11);
    code->SetTabWidth(20);
    code->SetAcceptTabInput(false);
    code->SetFindEnabled(true);
    code->SetTrimText(true);
    code->SetRemoveInvalidChars(false);
    code->SetBorder(true);
    code->SetPassword(false);
}

// The palette item's caption depends on paletteOpen, which the caller must pass. Its tag
// ("ShowFunctions" or "HideFunctions") is what RunCommand acts on.
void ScriptEditing::AppendCommands(QMenu *base, bool paletteOpen)
{
    base->addSeparator();
    for (const ScriptEditingText::StatementTemplate &entry : ScriptEditingText::kTemplates)
        base->addAction(QString::fromLatin1(entry.caption))->setData(QString::fromLatin1(entry.tag));
    base->addSeparator();
    if (paletteOpen)
        base->addAction(QStringLiteral("Hide Function Pallette"))->setData(QStringLiteral("HideFunctions"));
    else
        base->addAction(QStringLiteral("Show Function Pallette"))->setData(QStringLiteral("ShowFunctions"));
}

// The template tags are checked first, so a template tag wins over the palette tags. Returns true
// whenever the tag was one of this file's commands, so the caller can pass unknown tags on.
bool ScriptEditing::RunCommand(FieldEditor *code, const QString &tag, QPointer<ScriptPaletteWindow> &palette,
                               IBasicScript *owner)
{
    for (const ScriptEditingText::StatementTemplate &entry : ScriptEditingText::kTemplates) {
        if (tag.compare(QLatin1String(entry.tag), Qt::CaseInsensitive) == 0) {
            // The template text goes in as it stands in the table, with the caret offset passed
            // along.
            code->InsertText(QString::fromLatin1(entry.text), entry.caretOffset);
            return true;
        }
    }
    // Showing an already open palette leaves it as it is, and hiding a closed one does nothing.
    // Both still count as handled.
    if (tag.compare(QLatin1String("ShowFunctions"), Qt::CaseInsensitive) == 0)
        ShowPalette(palette, owner);
    else if (tag.compare(QLatin1String("HideFunctions"), Qt::CaseInsensitive) == 0)
        CloseIfOpen(palette);
    else
        return false;
    return true;
}

// Replaces the selection with the element and places the caret relative to where the selection
// started.
void ScriptEditing::InsertElement(FieldEditor *code, const QString &element)
{
    if (!ScriptEditingText::Editable(code))
        return;
    // A trailing ')' pulls the caret back by one. For "Abs()", size 5 gives n = 4, so the caret
    // lands between the parentheses; for "Rnd", n = 3 puts it after the name.
    const int n = int(element.size()) - (element.endsWith(QLatin1Char(')')) ? 1 : 0);
    const int start = code->SelStart();
    // The start is read before the replacement, because SetSelText changes the selection.
    code->SetSelText(ScriptEditingText::LineEnds(element));
    code->SetSelStart(start + n);
    code->SetSelLength(0);
    code->setFocus();
}

// Accepts only data carrying the palette's own flavour, so a script name or a file dragged onto
// the editor is ignored here.
void ScriptEditing::DropElement(FieldEditor *code, const QMimeData *item)
{
    const QString paletteFlavour = QString::fromLatin1(ScriptPaletteWindow::kPaletteFlavour);
    if (!item || !ExtdListbox::HasFlavour(item, paletteFlavour) || !ScriptEditingText::Editable(code))
        return;
    const QString element = ExtdListbox::FlavourText(item, paletteFlavour);
    const int drop = code->DropPoint();
    const int start = code->SelStart();
    // A drop inside the selection (both ends included) replaces it.
    if (code->SelLength() == 0 || drop < start || drop > start + code->SelLength()) {
        // With start 5 and length 3, a drop at 8 still replaces the selection; a drop at 9
        // collapses the caret to 9 and inserts there.
        code->SetSelStart(drop);
        code->SetSelLength(0);
    }
    code->SetSelText(ScriptEditingText::LineEnds(element));
    if (element.endsWith(QLatin1Char(')')))
        code->SetSelStart(code->SelStart() - 1);
    // Unlike InsertElement, this steps back one from where SetSelText leaves the selection. So a
    // "()" element still ends with the caret between its parentheses.
    code->SetSelLength(0);
    code->setFocus();
}

// Lines outside 0 through LastLineNo are refused with a beep, and the selection is not touched.
void ScriptEditing::HighlightLines(FieldEditor *code, qint32 first, qint32 last)
{
    // An error may name a line the script no longer has.
    if (first < 0 || last > code->LastLineNo()) {
        QApplication::beep();
        return;
    }
    code->SelectLines(first, last);
    code->setFocus();
}

void ScriptEditing::ResetErrors(FieldEditor *code)
{
    // The margin is narrowed to 3 and its images are cleared, which takes away the marks that
    // CompileErrors::DisplayErrors put there.
    code->SetLeftMarginWidth(3);
    code->ResetMarginImages();
}

bool ScriptEditing::IsOpen(QWidget *window)
{
    // Asks the window handler when one exists; otherwise a window counts as open only if it is
    // non-null and visible. A QPointer whose window was deleted converts to null here.
    return gWindowHandler ? gWindowHandler->WindowExists(window) : window && window->isVisible();
}

void ScriptEditing::CloseIfOpen(QWidget *window)
{
    if (IsOpen(window))
        window->close();
}

void ScriptEditing::ShowErrors(QPointer<ScriptCompilationWindow> &held, IBasicScript *owner, FieldEditor *code,
                               const CompileErrors &errors)
{
    // held is assigned through the reference, so the caller's QPointer points at the new window
    // for later calls.
    if (!IsOpen(held))
        held = new ScriptCompilationWindow(owner);
    // DisplayErrors fills the window's list and is given the editor as well. Initialise runs only
    // after the list is filled.
    errors.DisplayErrors(held->ScriptErrors_LB(), code);
    held->Initialise();
}

void ScriptEditing::ShowPalette(QPointer<ScriptPaletteWindow> &held, IBasicScript *owner)
{
    if (IsOpen(held))
        return;
    // The palette's constructor already shows it; Initialise then focuses its list and selects the
    // first row.
    held = new ScriptPaletteWindow(owner);
    held->Initialise();
}
