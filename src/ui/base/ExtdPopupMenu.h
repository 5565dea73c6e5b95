#pragma once

#include <QComboBox>
#include <QString>

// The program's pop-up menu. A row holds its name with "!!" turned into "," and every "&"
// doubled; it is shown with single ampersands. A row "-" is a separator the user cannot choose.
// The change of selection is QComboBox::currentIndexChanged; hosts act on it as the user's
// edit only while gAllowChange is true.
class ExtdPopupMenu : public QComboBox {
    Q_OBJECT
public:
    explicit ExtdPopupMenu(QWidget *parent = nullptr);

    // Adds one row for a published name.
    virtual void AddRow(const QString &name);
    // The selected row's name with the doubled "&" undone.
    QString GetText() const;
    // Selects the last row (from row 1) holding the name, "None" when the name is empty;
    // row 0 when none does.
    virtual void SelectItem(const QString &name);

    // The text a row holds ("&" doubled); empty for no row.
    QString RowText(int row) const;
    // The text of the selected row as it is held; empty when no row is selected.
    QString Text() const;
    void AddSeparator();
    void DeleteAllRows();

protected:
    // Adds a row holding exactly this text.
    void AddRowText(const QString &text);
};
