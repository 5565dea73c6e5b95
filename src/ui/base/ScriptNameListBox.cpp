/*
 * Rebuilds its rows from a published list. Refresh keeps the current text as the selection and
 * emits ListChanged; Load selects the given entry without emitting.
 */
#include "ui/base/ScriptNameListBox.h"

ScriptNameListBox::ScriptNameListBox(QWidget *parent)
    : BoundListBox(parent)
{
}

void ScriptNameListBox::Refresh(const QString &data, const QString &)
{
    RebuildRows(data, Text());
    emit ListChanged(data, QString());
}

void ScriptNameListBox::Load(const QString &data, const QString &, const QString &selection)
{
    RebuildRows(data, selection);
}
