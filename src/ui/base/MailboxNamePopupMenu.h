#pragma once

#include "ui/base/BoundPopupMenu.h"

// The pop-up of a mail source's mailboxes, per definition editor window. Names are trimmed,
// blank ones dropped; it starts with the one row "None".
class MailboxNamePopupMenu : public BoundPopupMenu {
    Q_OBJECT
public:
    explicit MailboxNamePopupMenu(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData() override;
    QStringList SplitMenuNames(const QString &data) const;

private:
    void Rebuild(const QString &data, const QString &target, bool byRowText);
};
