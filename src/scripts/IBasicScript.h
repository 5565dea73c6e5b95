#pragma once

#include <QString>

class FieldEditor;

// A window that edits a BASIC script, as its companion windows (compilation errors, test,
// function palette) know it.
class IBasicScript {
public:
    virtual ~IBasicScript() = default;

    // Inserts a palette element at the insertion point of the script editor.
    virtual void InsertScriptElement(const QString &element) = 0;
    // Compiles and runs the edited script on the input; on success the result editor gets the
    // result and the focus, on failure the compilation errors window shows the errors.
    virtual void ExecuteScript(const QString &input, FieldEditor *result) = 0;
    // Removes the error marks from the script editor's margin.
    virtual void ResetErrors() = 0;
    // Selects the whole lines first to last (counted from 0) and focuses the editor.
    virtual void HighlightLines(qint32 first, qint32 last) = 0;
};
