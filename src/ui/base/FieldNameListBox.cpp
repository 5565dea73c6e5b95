/*
 * Rebuilds the bound list from published data. Refresh keeps the current selection's text and then
 * emits ListChanged; Load uses the given selection and emits nothing.
 */
#include "ui/base/FieldNameListBox.h"

FieldNameListBox::FieldNameListBox(QWidget *parent)
    : BoundListBox(parent)
{
}

void FieldNameListBox::Refresh(const QString &data, const QString &)
{
    RebuildRows(data, Text());
    emit ListChanged(data, QString());
}

void FieldNameListBox::Load(const QString &data, const QString &, const QString &selection)
{
    RebuildRows(data, selection);
}

QString FieldNameListBox::GetData()
{
    return ListenerData();
}
