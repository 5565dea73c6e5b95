#pragma once

#include <QString>
#include <functional>

class Definition;
class QWidget;

// What a definition asks of the editor window opened on it. The definition editor window
// derives from this class and registers how it is made; a definition only holds the window.
class DefinitionEditor {
public:
    virtual ~DefinitionEditor() = default;

    // Clears the editor's change marks and closes it without asking.
    virtual void ForceClose() = 0;

    // Makes the editor window of a definition with the given title, shows it and returns it.
    using Factory = std::function<QWidget *(Definition *definition, const QString &title)>;
    static void SetFactory(Factory factory);
    // The new window, or nullptr while no editor is registered.
    static QWidget *Make(Definition *definition, const QString &title);
    static bool Available();
};
