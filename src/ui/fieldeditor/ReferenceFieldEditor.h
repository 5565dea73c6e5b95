#pragma once

#include "ui/fieldeditor/FieldEditor.h"

// A field whose reference tokens ({VR:…}, {DB:…}, {BS:…(…)}) act as units: clicks and
// selections snap to whole tokens, Backspace and Delete remove whole tokens, and names dragged
// from the name lists become tokens.
class ReferenceFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    using FieldEditor::FieldEditor;

    void SetReference(const QString &reference, const QString &kind, int mode);
    bool AllowDrop(int line, int character) override;
    bool AllowSelectionContraction(int line, int character) override;

    // Where a name dropped on the script reference at position goes: before the closing ")"
    // (length 0), or over the reference that ends the arguments; false when the rest of the
    // line holds no ")}".
    static bool ArgumentEnd(const QString &text, int position, int &start, int &length);

protected:
    void RaiseSelChanged() override;
    void RaiseKeyDown(const QString &key) override;
    void RaiseDropObject(const QMimeData *item, int action) override;

private:
    int UTOffset(int line, int character) const;
    void UTHighLightReference(int start, int length);
    bool UTSelectArgument(int position, int &start, int &length);
    int UTPointInReference(const QString &text, int position) const;
    int UTPointInReference(const QString &text, int position, int &start, int &end) const;
    bool UTPointInPair(const QString &text, int position, QChar open, QChar close, QChar stopBack, QChar stopForward,
                       int &start, int &end) const;
    bool UTPointInArgument(const QString &text, int position, int &start, int &end) const;
    bool UTPointInArray(const QString &text, int position, int &start, int &end) const;
    void UTPreprocessChar(int position, int length);
    void UTSelectFromThrough(int from, int through);
};
