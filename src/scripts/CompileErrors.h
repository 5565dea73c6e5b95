#pragma once

#include <QString>
#include <QStringList>

class ExtdListbox;
class FieldEditor;

// The error texts of one compile or run of a BASIC script, in the order the engine reported
// them. Each text ends in " at line " and the line counted from 1.
class CompileErrors {
public:
    CompileErrors() = default;

    void AddError(const QString &text);
    bool HasErrors() const;
    void ClearErrors();
    QStringList GetErrors() const { return pErrors; }
    // One row of the list per error text, and the error icon in the editor's margin beside
    // each line that an error names; the list itself is not changed.
    void DisplayErrors(ExtdListbox *list, FieldEditor *editor) const;

    // The line counted from 1 that an error text names: the integer after its first "at line ",
    // 0 when there is none (every reader ignores a line of 0 or less).
    static qint32 ErrorLine(const QString &text);

private:
    QStringList pErrors;
};
