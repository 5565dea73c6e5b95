#pragma once

#include "ui/base/BoundListBox.h"

// The main window's list of definitions ("DefinitionNames"). It builds no rows: every list it
// receives goes to the host through ListChanged, and the host lays the rows out itself.
class DefinitionListBox : public BoundListBox {
    Q_OBJECT
public:
    explicit DefinitionListBox(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData();
};
