#pragma once

#include "ui/base/ExtdPopupMenu.h"

#include <QStringList>

// The narrow pop-up beside a pattern field that offers the common pattern tokens, each with a
// short explanation. It never keeps a choice: choosing a row hands its token to the host, which
// puts it into its field, and the menu shows no row again, so the same token can be chosen twice.
class RegExOptionsMenu : public ExtdPopupMenu {
    Q_OBJECT
public:
    explicit RegExOptionsMenu(QWidget *parent = nullptr);

    // The rows, in their order: the token, spaces and the explanation in brackets.
    static const QStringList &Items();
    // The token a row inserts: its text up to the first space.
    static QString TokenOf(const QString &item);

signals:
    void TokenChosen(const QString &token);

private:
    void UTRowChosen(int row);
};
