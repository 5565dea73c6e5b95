/*
 * Shared fixture for the report tests. ReportTest swaps the global error, file, application-folder
 * and preference services for its own instances, fixes the clock used by ReportFolder and
 * XMLFileEnvelope, answers every dialog, and gives ReportFolder a FakeReportWindow through its
 * factory. TearDown undoes all of it. Tests learn what happened from the window's calls, the
 * dialog titles and the files under reportsFolder.
 */
#pragma once

#include "TestSupport.h"

#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "reports/IReportWindow.h"
#include "reports/ReportFolder.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "services/Preferences.h"

#include <QDialog>
#include <QDir>
#include <QObject>
#include <gtest/gtest.h>
#include <memory>

// Stands in for the Processing Reports window: records what the folder asks of it.
class FakeReportWindow : public QObject, public IReportWindow {
public:
    // Read by IsOpen. Tests clear it to act as a closed window.
    bool open = true;
    QStringList calls;
    bool IsOpen() const override { return open; }
    void DisplayFolderContents() override { calls.append(QStringLiteral("list")); }
    void DisplayReport(const QString &file) override { calls.append(QStringLiteral("show ") + file); }
};

// A scratch documents folder with an empty "Reports", the services the reports use, a fixed
// clock (14 December 2026, 10:30) and a window stand-in; any dialog is counted and closed.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals are saved before they are replaced, and TearDown restores them.
        pSaved = {gError, gFileHandler, gAppFolder, gPreferences};
        // An error that would quit the program reaches a handler that does nothing.
        Errors::SetQuitHandler([](int) {});
        // Records each dialog's title and accepts it at once, so no dialog waits for a user.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            dialogs.append(dialog->windowTitle());
            return int(QDialog::Accepted);
        });
        gError = &pErrors;
        gFileHandler = &pFiles;
        pAppFolder = std::make_unique<ApplicationFolder>();
        gAppFolder = pAppFolder.get();
        pPreferences = std::make_unique<Preferences>();
        gPreferences = pPreferences.get();
        reportsFolder = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Reports"));
        QDir(reportsFolder).removeRecursively();
        // The clock and the window factory are set before the folder is built.
        SetNow(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0)));
        ReportFolder::SetWindowFactory([this](ReportFolder &) { return &window; });
        folder = std::make_unique<ReportFolder>();
    }
    void TearDown() override
    {
        // Destroys the folder first, while the services and seams it was built over still exist.
        folder.reset();
        QDir(reportsFolder).removeRecursively();
        ReportFolder::SetWindowFactory({});
        ReportFolder::SetClock({});
        XMLFileEnvelope::SetClock({});
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        gError = pSaved.error;
        gFileHandler = pSaved.files;
        gAppFolder = pSaved.appFolder;
        gPreferences = pSaved.preferences;
    }

    // Both clocks read pNow through this fixture, so a later SetNow moves both of them.
    void SetNow(const QDateTime &now)
    {
        pNow = now;
        ReportFolder::SetClock([this] { return pNow; });
        XMLFileEnvelope::SetClock([this] { return pNow; });
    }
    // Creates any missing parent folders, writes the bytes and returns the full path. The file
    // closes when the function returns.
    QString Touch(const QString &name, const QByteArray &bytes = "x")
    {
        const QString path = QDir(reportsFolder).filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    QString reportsFolder;
    QDateTime pNow;
    FakeReportWindow window;
    QStringList dialogs;
    std::unique_ptr<ReportFolder> folder;

private:
    struct Saved {
        Errors *error;
        FileHandler *files;
        ApplicationFolder *appFolder;
        Preferences *preferences;
    } pSaved{};
    Errors pErrors;
    FileHandler pFiles;
    std::unique_ptr<ApplicationFolder> pAppFolder;
    std::unique_ptr<Preferences> pPreferences;
};
