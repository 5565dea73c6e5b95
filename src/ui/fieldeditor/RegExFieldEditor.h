#pragma once

#include "ui/fieldeditor/FieldEditor.h"

// A one-line field for a search pattern: pasted and dropped line ends become the escape "\r",
// so text copied over several lines still stands for its line breaks.
class RegExFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    using FieldEditor::FieldEditor;

    bool _EditPaste_Action() override;
    QString GetDroppedText(const QMimeData *item) override;

private:
    QString UTEscapeLineEnds(QString text) const;
};
