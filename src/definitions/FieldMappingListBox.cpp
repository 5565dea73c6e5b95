/*
 * Keeps a two-column list of database fields and their mapped variables in step with the
 * definition's mapping group, which it edits in place. Refresh with "FieldNames" rebuilds the rows
 * from the group, and with "VariableNames" it unmaps rows whose variable is no longer offered.
 * Every Refresh ends in RebuildMappings, which rewrites the group from the rows only while
 * RowsInStep holds, meaning the rows were last filled from the current group. AddMapping and
 * RemoveMapping edit one row and the group, then emit Changed. SetFieldMappings must come before
 * Refresh for the rows to show stored mappings.
 */
#include "definitions/FieldMappingListBox.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "ui/base/AllowChangeGuard.h"

namespace {
const QString kNoField = QStringLiteral("<None>");
}

FieldMappingListBox::FieldMappingListBox(QWidget *parent)
    : BoundListBox(parent)
{
    SetColumnCount(2);
    SetColumnWidths(QStringLiteral("50%,50%"));
}

bool FieldMappingListBox::IsMapped(const QString &variable)
{
    // An empty cell or exactly "<None>" counts as unmapped; this test is case-sensitive.
    return !variable.isEmpty() && variable != kNoField;
}

void FieldMappingListBox::AddMapping(int row, const QString &variableName)
{
    SetCell(row, 1, variableName);
    const bool mapped = variableName.compare(kNoField, Qt::CaseInsensitive) != 0;
    SetCellBold(row, 1, mapped);
    if (mapped && pFieldMappings)
        pFieldMappings->SetAttribute(Cell(row, 0), variableName);
    emit Changed();
}

void FieldMappingListBox::RemoveMapping(int row)
{
    const QString field = Cell(row, 0);
    ShowUnmapped(row);
    // Only an existing key is removed; a field never mapped just gets its row reset.
    if (pFieldMappings && pFieldMappings->HasKey(field))
        pFieldMappings->Remove(field);
    emit Changed();
}

bool FieldMappingListBox::RenameVariable(const QString &from, const QString &to)
{
    AllowChangeGuard guard;
    bool renamed = false;
    for (int row = 0; row < ListCount(); ++row) {
        // Rows showing no mapping are skipped, so renaming "<None>" changes nothing in the list.
        if (IsMapped(Cell(row, 1)) && Cell(row, 1).compare(from, Qt::CaseInsensitive) == 0) {
            SetCell(row, 1, to);
            renamed = true;
        }
    }
    // The group is renamed on its own as well, so fields not shown in the rows still follow the
    // variable. The result is true if either the rows or the group changed.
    if (pFieldMappings) {
        for (int index = 0; index < pFieldMappings->Count(); ++index) {
            const QString field = pFieldMappings->Key(index);
            if (pFieldMappings->GetAttribute(field).ToString().compare(from, Qt::CaseInsensitive) == 0) {
                pFieldMappings->SetAttribute(field, to);
                renamed = true;
            }
        }
    }
    return renamed;
}

void FieldMappingListBox::ShowUnmapped(int row)
{
    SetCell(row, 1, kNoField);
    SetCellBold(row, 1, false);
}

void FieldMappingListBox::Refresh(const QString &data, const QString &name)
{
    AllowChangeGuard guard;
    if (name.compare(QStringLiteral("FieldNames"), Qt::CaseInsensitive) == 0) {
        DeleteAllRows();
        // The empty check keeps empty data from becoming one empty field, since splitting ""
        // yields [""]; "Id,Name" gives rows Id and Name.
        const QStringList fields = data.isEmpty() ? QStringList() : data.split(kComma);
        for (const QString &field : fields) {
            QString variable = kNoField;
            if (pFieldMappings && pFieldMappings->HasKey(field))
                variable = pFieldMappings->GetAttribute(field).ToString();
            AddRow(QStringList({field, variable}));
            SetCellBold(LastIndex(), 1, variable != kNoField);
        }
        SetListIndex(-1);
        // An empty list means the fields are not known yet (no table, no connection), not
        // that the table lost every field: the group keeps its mappings until a list arrives.
        pRowsGroup = fields.isEmpty() ? std::shared_ptr<DefnParams>() : pFieldMappings;
    } else if (name == QStringLiteral("VariableNames") && !data.isEmpty()) {
        // An empty list likewise means the variables are not known yet.
        const QString enclosed = kComma + data + kComma;
        // A variable must match a whole name, ignoring case. For data "A,B", the text searched is
        // ",A,B,", so "B" is found but "AB" is not.
        for (int row = 0; row < ListCount(); ++row) {
            const QString variable = Cell(row, 1);
            if (!IsMapped(variable) || enclosed.contains(kComma + variable + kComma, Qt::CaseInsensitive))
                continue;
            // Rows that do not show the current group must not unmap its fields.
            if (RowsInStep())
                RemoveMapping(row);
            else
                ShowUnmapped(row);
        }
    }
    // This also runs for any other list name, where the only effect is the rebuild.
    RebuildMappings();
}

void FieldMappingListBox::RebuildMappings()
{
    if (!RowsInStep())
        return;
    // Clearing first means the group ends up holding exactly the mapped rows and nothing else.
    pFieldMappings->Clear();
    for (int row = 0; row < ListCount(); ++row) {
        const QString variable = Cell(row, 1);
        if (IsMapped(variable))
            pFieldMappings->SetAttribute(Cell(row, 0), variable);
    }
}

std::shared_ptr<DefnParams> FieldMappingListBox::GetFieldMappings() const
{
    return pFieldMappings;
}

// Rows come only through Refresh; Load does nothing.
void FieldMappingListBox::Load(const QString &, const QString &, const QString &)
{
}

void FieldMappingListBox::SetFieldMappings(const std::shared_ptr<DefnParams> &mappings)
{
    // The rows are not repainted here, so RowsInStep stays false until a Refresh with a non-empty
    // field list.
    pFieldMappings = mappings;
}

bool FieldMappingListBox::RowsInStep() const
{
    // A group that was replaced or destroyed fails the lock comparison, so no rewrite follows.
    return pFieldMappings && pRowsGroup.lock() == pFieldMappings;
}
