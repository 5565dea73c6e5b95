#pragma once

#include "ui/base/BoundPopupMenu.h"

// The pop-up of a definition editor's field names ("FieldNames" of its window). Its rows are
// compared as held, with "&" doubled: the form in which its host stores the chosen key field.
// A republished list keeps the chosen field selected while it is still listed.
class FieldNamePopupMenu : public BoundPopupMenu {
    Q_OBJECT
public:
    explicit FieldNamePopupMenu(QWidget *parent = nullptr);

    void Refresh(const QString &data, const QString &name) override;
    void Load(const QString &data, const QString &name, const QString &selection) override;
    QString GetData() override;
    void SelectItem(const QString &name) override;
};
