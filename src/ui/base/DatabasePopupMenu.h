#pragma once

#include "ui/base/BoundPopupMenu.h"

// The pop-up of the FileMaker database names (application-wide).
// A republished list keeps the chosen name selected while it is still listed.
class DatabasePopupMenu : public BoundPopupMenu {
    Q_OBJECT
public:
    explicit DatabasePopupMenu(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData() override;
    // Selects the first row, from row 0, holding the name; row 0 when none does.
    void SetValue(const QString &name);

signals:
    // The rows were rebuilt from a republished list; gAllowChange is still false.
    void ListChanged();
};
