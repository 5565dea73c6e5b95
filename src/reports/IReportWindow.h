#pragma once

#include <QString>

// What the reports folder asks of the Processing Reports window, a later part of the program.
class IReportWindow {
public:
    virtual ~IReportWindow() = default;

    virtual bool IsOpen() const = 0;
    // Lists the folder's reports again.
    virtual void DisplayFolderContents() = 0;
    // Lists the folder and shows the report when the file exists.
    virtual void DisplayReport(const QString &file) = 0;
};
