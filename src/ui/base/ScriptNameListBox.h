#pragma once

#include "ui/base/BoundListBox.h"

// The list of the BASIC or SQL script names of the script library (an application-wide list).
// Tells its host when the list is republished, not when it is first loaded.
class ScriptNameListBox : public BoundListBox {
    Q_OBJECT
public:
    explicit ScriptNameListBox(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
};
