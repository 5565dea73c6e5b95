// Find and replace over the whole text, through the field's own find settings.
#include "ui/fieldeditor/FieldEditor.h"

#include "ui/fieldeditor/FindWindow.h"
#include "ui/undo/FindDetails.h"

#include <QApplication>

bool FieldEditor::UTSearchText()
{
    setFocus(Qt::OtherFocusReason);
    // Search gets the whole text, the current start and the selected text, and returns a character
    // index, negative when nothing matches.
    const int found = pFindDetails->Search(Text(), SelStart(), UTSelectionText());
    if (found < 0)
        return false;
    SetSelStart(found);
    // The match is selected over the target text's length.
    SetSelLength(int(pFindDetails->GetTargetText().size()));
    UTScrollToCursor(pSelStrLine, pSelStrChar);
    // Finding only selects: the host must not count it as an edit.
    Repaint(false);
    return true;
}

void FieldEditor::FindText()
{
    // The selection is saved so a failed search restores it before the beep.
    const int start = SelStart();
    const int length = SelLength();
    if (UTSearchText())
        return;
    setFocus(Qt::OtherFocusReason);
    SetSelStart(start);
    SetSelLength(length);
    QApplication::beep();
}

void FieldEditor::ReplaceFindText()
{
    // The current selection is replaced before searching on, so with no selection the replacement
    // is inserted at the caret.
    SetSelText(pFindDetails->GetReplaceText());
    FindText();
}

void FieldEditor::ReplaceAllText()
{
    const bool wrap = pFindDetails->GetWrapSearch();
    // Wrapping is turned off so the loop stops after the last match instead of circling back.
    // Display is held off during the loop.
    pFindDetails->SetWrapSearch(false);
    SetSelStart(0);
    SetSelLength(0);
    mAllowDisplay = false;
    while (UTSearchText())
        SetSelText(pFindDetails->GetReplaceText());
    mAllowDisplay = true;
    pFindDetails->SetWrapSearch(wrap);
    Repaint(false);
}

void FieldEditor::Locate(const QString &text)
{
    pFindDetails->SetTargetText(text);
    FindText();
}

void FieldEditor::UTDisplayFindWindow()
{
    auto *window = new FindWindow(this->window());
    // The window deletes itself when closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->Initialise(this);
    window->ShowModal();
}
