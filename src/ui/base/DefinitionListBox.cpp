/*
 * Forwards every list the hub sends to the host through ListChanged, without building rows.
 */
#include "ui/base/DefinitionListBox.h"

DefinitionListBox::DefinitionListBox(QWidget *parent)
    : BoundListBox(parent)
{
}

void DefinitionListBox::Refresh(const QString &data, const QString &)
{
    // An empty selection tells the host to keep its current one.
    emit ListChanged(data, QString());
}

void DefinitionListBox::Load(const QString &data, const QString &, const QString &selection)
{
    emit ListChanged(data, selection);
}

QString DefinitionListBox::GetData()
{
    return ListenerData();
}
