#pragma once

#include "windows/pages/TablePickerWindow.h"

// "Database Layout Window": picks the layout of a FileMaker database. It connects and lists
// the layouts while Initialise runs, so a database that cannot be reached is known before the
// modal run; its failures show in a modal error window.
class FMTableWindow : public TablePickerWindow {
    Q_OBJECT
public:
    // Shows the window at once, not modally, so its status line is seen while it loads.
    explicit FMTableWindow(std::shared_ptr<DefnParams> databaseDetails);

    bool Initialise() override;
    // The layout, ";" and its comma-separated field names; empty when nothing was chosen, or
    // when the chosen layout's field list could not be read.
    QString GetResult() override;

    // Opens the picker on the database group, waits for the user's choice and answers it.
    static QString SelectLayout(std::shared_ptr<DefnParams> databaseDetails);

protected:
    void LoadFieldList() override;
    bool TableChangeAllowed() const override;

private:
    void LoadTableList(const QString &wanted);
};
