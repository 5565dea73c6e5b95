#pragma once

#include "ui/base/BoundListBox.h"

// The list of the field names of a definition editor's chosen table ("FieldNames" of that
// editor's window). Tells its host when the list is republished, not when it is first loaded.
class FieldNameListBox : public BoundListBox {
    Q_OBJECT
public:
    explicit FieldNameListBox(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData();
};
