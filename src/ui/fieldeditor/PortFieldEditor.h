#pragma once

#include "ui/fieldeditor/FieldEditor.h"

// A one-line field for a TCP port: it takes digits only, five at the most, whether typed,
// pasted or dropped; everything else typed is swallowed. Whether the number is a port at all
// (1 to 65535) is for its window to check when the value is used.
class PortFieldEditor : public FieldEditor {
    Q_OBJECT
public:
    using FieldEditor::FieldEditor;

    static constexpr int kMaxDigits = 5;
    // True for the text of a port number, 1 to 65535, digits only.
    static bool IsPortNumber(const QString &text);

    bool _EditPaste_Action() override;
    QString GetDroppedText(const QMimeData *item) override;

protected:
    bool Event_KeyDown(const QString &key) override;

private:
    // The digits of the text that fit beside what the field keeps outside its selection.
    QString UTFittingDigits(const QString &text);
};
