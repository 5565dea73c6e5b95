#pragma once

#include "ui/base/BoundPopupMenu.h"

// The pop-up of a definition editor's variable names ("VariableNames" of its window).
// A republished list keeps the chosen variable selected while it is still listed.
class VariableNamePopupMenu : public BoundPopupMenu {
    Q_OBJECT
public:
    explicit VariableNamePopupMenu(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData() override;
};
