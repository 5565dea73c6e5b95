#pragma once

#include "ui/base/BoundPopupMenu.h"

// The pop-up of the AppleScript names (application-wide).
// A republished list keeps the chosen name selected while it is still listed.
class AppleScriptPopupMenu : public BoundPopupMenu {
    Q_OBJECT
public:
    explicit AppleScriptPopupMenu(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData() override;

signals:
    // The rows were rebuilt from a republished list; gAllowChange is still false.
    void ListChanged();
};
