#pragma once

#include "ui/base/BoundListBox.h"

// The list of a definition editor's variable names ("VariableNames" of that editor's window).
// Tells its host after every filling, so that a host can take a name out again.
class VariableNameListBox : public BoundListBox {
    Q_OBJECT
public:
    explicit VariableNameListBox(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData();
};
