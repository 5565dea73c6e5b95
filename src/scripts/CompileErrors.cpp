/*
 * Collects the error texts of one compile or run and shows them. DisplayErrors empties the list
 * and the editor's margin images, then adds one row per text and puts the error icon beside the
 * line that ErrorLine reads from that text, turning its count from 1 into the editor's count from
 * 0.
 */
#include "scripts/CompileErrors.h"

#include "common/Pictures.h"
#include "platform/Thread.h"
#include "ui/base/ExtdListbox.h"
#include "ui/fieldeditor/FieldEditor.h"

void CompileErrors::AddError(const QString &text)
{
    pErrors.append(text);
}

bool CompileErrors::HasErrors() const
{
    return !pErrors.isEmpty();
}

void CompileErrors::ClearErrors()
{
    pErrors.clear();
}

qint32 CompileErrors::ErrorLine(const QString &text)
{
    static const QString kAtLine = QStringLiteral("at line ");
    const qsizetype at = text.indexOf(kAtLine);
    if (at < 0)
        return 0;
    // Up to a second "at line ", if any; only the leading digits count.
    qsizetype k = at + kAtLine.size();
    const bool negative = k < text.size() && text[k] == u'-';
    if (negative)
        ++k;
    qint64 line = 0;
    bool digits = false;
    for (; k < text.size() && text[k].isDigit() && line < 1'000'000'000; ++k) {
        line = line * 10 + text[k].digitValue();
        digits = true;
    }
    if (!digits)
        return 0;
    return static_cast<qint32>(negative ? -line : line);
}

void CompileErrors::DisplayErrors(ExtdListbox *list, FieldEditor *editor) const
{
    list->DeleteAllRows();
    editor->ResetMarginImages();
    // Room for the icon.
    editor->SetLeftMarginWidth(18);
    const QImage icon = erroricon().toImage();
    for (const QString &text : pErrors) {
        list->AddRow(text);
        const qint32 line = ErrorLine(text);
        // A line past the script's end has no margin to mark.
        if (line > 0 && line - 1 <= editor->LastLineNo())
            editor->SetMarginImage(line - 1, icon);
        Thread::Yield();
    }
    list->SetListIndex(-1);
}
