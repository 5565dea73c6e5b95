#pragma once

#include "ui/base/ExtdListbox.h"

// The list of report files of the Processing Reports window: a row per report file of a
// folder showing its name without the extension, the row's tag holding the file's path.
class FileListbox : public ExtdListbox {
    Q_OBJECT
public:
    explicit FileListbox(QWidget *parent = nullptr);

    // Lists the folder again, keeping the selected file selected (else the first row).
    virtual void Refresh(const QString &folder);
    // The selected row's file when it still is a report file; reports a missing one.
    virtual QString GetSelectedItem();
    virtual void SetSelectedItem(const QString &file);
    // Selects the row near a deleted row's former position.
    virtual void SelectNextItem(qint32 position);
    virtual bool Contains(const QString &name);

    static bool IsReportFile(const QString &path);

private:
    QString RowFile(int row) const;
};
