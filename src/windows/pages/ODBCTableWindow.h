#pragma once

#include "windows/pages/TablePickerWindow.h"

#include <optional>

class RuntimeException;

// "Database Table Window": picks the table of an ODBC data source and describes its columns.
// Initialise only makes the back end; the first tick of the timer, inside the modal run,
// connects and lists the tables. Every failure shows as a sheet on the picker, which then
// closes.
class ODBCTableWindow : public TablePickerWindow {
    Q_OBJECT
public:
    // Shows the window at once, not modally.
    explicit ODBCTableWindow(std::shared_ptr<DefnParams> databaseDetails);

    bool Initialise() override;
    // Six parts joined by ";": table, column names, type codes, key marks, null marks (each
    // comma-separated in column order) and the encoding code. Empty when nothing was chosen,
    // or when the chosen table's columns could not be read.
    QString GetResult() override;

    // Opens the picker on the database group, waits for the user's choice and answers it.
    static QString SelectTable(std::shared_ptr<DefnParams> databaseDetails);

    // The name shown for a column's type code.
    static QString UTTypeDescription(const QString &type);

    // The code of the text encoding the back end answers in (UTF-8), in the Mac's numbering
    // of text encodings.
    static constexpr int kUTF8EncodingCode = 0x08000100;

protected:
    void LoadFieldList() override;
    void Idle() override;
    void ForgetTable() override;

private:
    void Fields_LB_Open();
    void LoadTableList(const QString &wanted);
    // Shows the back end's message as a sheet on the picker, then closes it.
    void Fail(const RuntimeException &exception);

    QString pFieldTypes;
    QString pFieldKeys;
    QString pFieldNulls;
    std::optional<int> pTextEncoding;
    bool pInitialised = false;
};
