#pragma once

#include "ui/base/ExtdPopupMenu.h"

// The pop-up of message field names, with rows given by its host as a comma list.
class EmailFieldNamePopupMenu : public ExtdPopupMenu {
    Q_OBJECT
public:
    explicit EmailFieldNamePopupMenu(QWidget *parent = nullptr);

    // Replaces all rows by the items of the list ("-" a separator) and selects the last item
    // equal to the selection; row 0 when none is.
    void Load(const QString &list, const QString &selection);
};
