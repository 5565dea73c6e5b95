#pragma once

#include "ui/base/BaseWindow.h"

class ExtdListbox;
class IBasicScript;
class QMimeData;

// "Basic Functions": the script language's built-in functions, put into the opener's script by
// a double-click or dragged into a script editor as a "tyBp" palette element.
class ScriptPaletteWindow : public BaseWindow {
    Q_OBJECT
public:
    explicit ScriptPaletteWindow(IBasicScript *parent);

    ExtdListbox *Function_LB() const;
    bool Function_LB_DragRow(QMimeData *drag, int row);
    void Function_LB_DoubleClick();

    void Initialise();

    static const QStringList kFunctions;
    // The drag flavour of an element: its text, nothing before or after.
    static constexpr const char *kPaletteFlavour = "tyBp";

protected:
    void Event_Open() override;
    void Event_Close() override;

private:
    void Layout();
    void CreateControls();

    IBasicScript *pParentWindow = nullptr;
};
