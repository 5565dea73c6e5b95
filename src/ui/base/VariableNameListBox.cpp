/*
 * Rebuilds its rows from a published list and emits ListChanged after both Refresh and Load.
 * Refresh keeps the current text as the selection; Load uses the given one.
 */
#include "ui/base/VariableNameListBox.h"

VariableNameListBox::VariableNameListBox(QWidget *parent)
    : BoundListBox(parent)
{
}

void VariableNameListBox::Refresh(const QString &data, const QString &)
{
    RebuildRows(data, Text());
    emit ListChanged(data, QString());
}

void VariableNameListBox::Load(const QString &data, const QString &, const QString &selection)
{
    RebuildRows(data, selection);
    emit ListChanged(data, QString());
}

QString VariableNameListBox::GetData()
{
    return ListenerData();
}
