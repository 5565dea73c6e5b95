#pragma once

#include <QColor>
#include <QPointer>
#include <QString>

class CompileErrors;
class FieldEditor;
class IBasicScript;
class ScriptCompilationWindow;
class ScriptPaletteWindow;
class QMenu;
class QMimeData;
class QWidget;

// What the windows that edit a BASIC script in a syntax-coloured editor share: the editor's
// settings, the insert commands of its contextual menu, palette elements put in by a
// double-click or a drop, and the marks and lines of the compilation errors window.
namespace ScriptEditing {

// The editor's settings, syntax-coloured by "<rules>Keywords.xml" and "<rules>CodeFormat.xml".
void Configure(FieldEditor *code, const QString &rules, const QColor &commentColour, bool blockLines, int leftMargin,
               int topMargin);

// Appends a separator, the six insert commands, a separator and "Show Function Pallette" or,
// while the palette is open, "Hide Function Pallette"; each item's data is its command name.
void AppendCommands(QMenu *base, bool paletteOpen);
// Carries out the command of the item's tag (letter case ignored): an insert command puts its
// skeleton in, "ShowFunctions" and "HideFunctions" open and close the palette held for the
// owner. False for any other tag.
bool RunCommand(FieldEditor *code, const QString &tag, QPointer<ScriptPaletteWindow> &palette, IBasicScript *owner);

// A palette element or a reference in place of the selection; the caret goes between the
// parentheses of a function name, after anything else.
void InsertElement(FieldEditor *code, const QString &element);
// A palette element dropped at the drop point, or on the selection in place of it.
void DropElement(FieldEditor *code, const QMimeData *item);

// Selects the lines (counted from 0) and focuses the editor; beeps for a line it lacks.
void HighlightLines(FieldEditor *code, qint32 first, qint32 last);
// Takes the error marks away.
void ResetErrors(FieldEditor *code);

// A companion window (palette, errors, test) counts only while it is open.
bool IsOpen(QWidget *window);
void CloseIfOpen(QWidget *window);
// The errors in the window held, a new one for the owner when none is open; the editor's
// lines that they name are marked.
void ShowErrors(QPointer<ScriptCompilationWindow> &held, IBasicScript *owner, FieldEditor *code,
                const CompileErrors &errors);
// The palette held, a new one for the owner when none is open; an open one stays as it is.
void ShowPalette(QPointer<ScriptPaletteWindow> &held, IBasicScript *owner);

}
