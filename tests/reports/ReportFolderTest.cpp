#include "ReportTestSupport.h"

#include "errors/FileIOException.h"

#include <QFileInfo>

namespace {

using ReportFolderTest = ReportTest;

TEST_F(ReportFolderTest, NumbersReportsPerDayWithoutReplacingAny)
{
    struct Case {
        const char *name;
        QStringList present;
        const char *next;
    };
    // Each case lists the files already present and the name the next report must get. Present
    // files 007 and 003 give 008: the highest index plus one, with gaps left unfilled. Files from
    // another day, files with another suffix and files inside subfolders are not counted, though
    // the .TYRS suffix in a different case still counts.
    const Case cases[] = {
        {"first of the day", {}, "2026-12-14 Report 001.tyRs"},
        {"after the highest, gaps kept",
         {"2026-12-14 Report 007.tyRs", "2026-12-14 Report 003.TYRS", "2026-12-13 Report 050.tyRs"},
         "2026-12-14 Report 008.tyRs"},
        {"other suffixes and folders do not count",
         {"2026-12-14 Report 020.txt", "2026-12-14 Report 030.tyRs/inner.tyRs"}, "2026-12-14 Report 001.tyRs"},
        {"a name ending otherwise counts as 0, and is never replaced",
         {"2026-12-14 Report 012 copy.tyRs", "2026-12-14 Report 001.tyRs"}, "2026-12-14 Report 002.tyRs"},
        {"past 999", {"2026-12-14 Report 999.tyRs", "2026-12-14 Report 1000.tyRs"}, "2026-12-14 Report 1001.tyRs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so files from earlier cases cannot change its
        // numbering.
        QDir(reportsFolder).removeRecursively();
        QDir().mkpath(reportsFolder);
        for (const QString &name : c.present)
            Touch(name, "old");
        const QString file = folder->WriteReport(QStringLiteral("<report/>"));
        EXPECT_EQ(QFileInfo(file).fileName(), QLatin1String(c.next));
        EXPECT_EQ(folder->ReadReport(file), QStringLiteral("<report/>"));
        // Every file that was already there still holds "old", so the write replaced nothing.
        for (const QString &name : c.present)
            EXPECT_EQ(gFileHandler->ReadFile(QDir(reportsFolder).filePath(name), {}), QStringLiteral("old"));
    }
}

TEST_F(ReportFolderTest, ReadsAndRemovesOnlyItsReportFiles)
{
    // A report file in a subfolder of Reports can still be read.
    const QString nested = Touch(QStringLiteral("sub/2026-12-14 Report 001.tyRs"), "nested");
    EXPECT_EQ(folder->ReadReport(nested), QStringLiteral("nested"));
    const QString outside = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("2026-12-14 Report 001.tyRs"));
    gFileHandler->WriteFile(outside, QStringLiteral("outside"));
    const QString text = Touch(QStringLiteral("notes.txt"));
    // Links inside the folder that lead out of it: to a file, and to a folder holding one.
    const QString linkedFile = QDir(reportsFolder).filePath(QStringLiteral("2026-12-14 Report 002.tyRs"));
    ASSERT_TRUE(QFile::link(outside, linkedFile));
    const QString elsewhere = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Elsewhere"));
    QDir().mkpath(elsewhere);
    gFileHandler->WriteFile(QDir(elsewhere).filePath(QStringLiteral("2026-12-14 Report 003.tyRs")), QStringLiteral("elsewhere"));
    ASSERT_TRUE(QFile::link(elsewhere, QDir(reportsFolder).filePath(QStringLiteral("linked"))));
    const QString throughLinkedFolder = QDir(reportsFolder).filePath(QStringLiteral("linked/2026-12-14 Report 003.tyRs"));
    // The rejected paths are a report-named file outside Reports, a .txt file, a missing file, an
    // empty path, a link to an outside file, and a file reached through a linked folder.
    for (const QString &file : {outside, text, QDir(reportsFolder).filePath(QStringLiteral("gone.tyRs")), QString(),
                                linkedFile, throughLinkedFolder}) {
        SCOPED_TRACE(file.toStdString());
        // Tries a read first and then a removal for each path. Both must throw with the same
        // reason.
        for (int remove = 0; remove < 2; ++remove) {
            try {
                // The void cast gives both branches of the conditional the same type.
                remove ? folder->RemoveReport(file) : void(folder->ReadReport(file));
                ADD_FAILURE() << "only report files of the folder may be read or removed";
            } catch (const FileIOException &error) {
                EXPECT_EQ(error.GetReason(), QStringLiteral("is not a report file"));
            }
        }
    }
    // The rejected removals left these files in place.
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(text));
    EXPECT_TRUE(QFileInfo::exists(throughLinkedFolder));
    QDir(elsewhere).removeRecursively();
    QFile::remove(outside);
    folder->RemoveReport(nested);
    EXPECT_FALSE(QFileInfo::exists(nested));
}

TEST_F(ReportFolderTest, RetentionDeletesOldReportsOnly)
{
    const QString report = folder->WriteReport(QStringLiteral("r"));
    const QString nested = Touch(QStringLiteral("sub/old.tyRs"));
    const QString other = Touch(QStringLiteral("keep.txt"));
    const QFileInfo info(report);
    // Falls back to the modification time where the file system records no birth time.
    const QDateTime written = info.birthTime().isValid() ? info.birthTime() : info.lastModified();
    struct Case {
        const char *setting;
        qint64 secondsLater;
        bool kept;
    };
    // "Never" in either case and a setting that is not a number keep everything. With "7", the
    // file is kept 60 seconds before seven days have passed and deleted 60 seconds after.
    const Case cases[] = {
        {"Never", 400 * 86400, true}, {"never", 400 * 86400, true},
        {"seven", 400 * 86400, true}, // not a number: nothing is deleted
        {"7", 7 * 86400 - 60, true},  {"7", 7 * 86400 + 60, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.setting) + " after " + std::to_string(c.secondsLater));
        gPreferences->SetPreference(QStringLiteral("FilesProcessReportDays"), QLatin1String(c.setting));
        SetNow(written.addSecs(c.secondsLater));
        folder->DeleteReports();
        EXPECT_EQ(QFileInfo::exists(report), c.kept);
    }
    // Both are still there after the case that deleted the report.
    EXPECT_TRUE(QFileInfo::exists(nested));
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(ReportFolderTest, AWindowThatClosedOrWentIsMadeAnew)
{
    int made = 0;
    FakeReportWindow *next = &window;
    // Counts the factory's calls and returns whatever next points to at the time of each call.
    ReportFolder::SetWindowFactory([&](ReportFolder &) {
        ++made;
        return next;
    });
    EXPECT_EQ(folder->GetReportWindow(), &window);
    EXPECT_EQ(folder->GetReportWindow(), &window);
    // The second request reuses the window, so the factory ran only once.
    EXPECT_EQ(made, 1);

    // Closed: not shown to, and asked for again.
    window.open = false;
    EXPECT_FALSE(folder->HasReportWindow());
    Touch(QStringLiteral("new.tyRs"));
    // Called through the Idler base. A new report file arrives while the window is closed.
    static_cast<Idler *>(folder.get())->Idle();
    // A closed window is not asked to list the folder.
    EXPECT_TRUE(window.calls.isEmpty());
    auto gone = std::make_unique<FakeReportWindow>();
    next = gone.get();
    EXPECT_EQ(folder->GetReportWindow(), gone.get());
    EXPECT_EQ(made, 2);

    // Deleted without closing: the store no longer reaches it.
    gone.reset();
    // After the window object is deleted, the folder no longer reports having one.
    EXPECT_FALSE(folder->HasReportWindow());
    next = nullptr;
    // A factory that returns null gives null, and that call is still counted.
    EXPECT_EQ(folder->GetReportWindow(), nullptr);
    EXPECT_EQ(made, 3);
    next = &window;
    window.open = true;
    EXPECT_EQ(folder->GetReportWindow(), &window);
    EXPECT_TRUE(folder->HasReportWindow());
}

TEST_F(ReportFolderTest, WindowFollowsTheFolder)
{
    // No window exists until something asks to display a report.
    EXPECT_FALSE(folder->HasReportWindow());
    const QString report = folder->WriteReport(QStringLiteral("r"));
    folder->DisplayReport(report);
    EXPECT_TRUE(folder->HasReportWindow());
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("show ") + report});

    // A folder deleted while the program runs comes back at the next tick; the window lists it.
    QDir(reportsFolder).removeRecursively();
    // The idle tick recreates the deleted folder and asks the window to list it.
    static_cast<Idler *>(folder.get())->Idle();
    EXPECT_TRUE(QFileInfo(reportsFolder).isDir());
    EXPECT_EQ(window.calls.last(), QStringLiteral("list"));
    // The recreated folder is empty, so numbering starts again at 001.
    EXPECT_EQ(QFileInfo(folder->WriteReport(QStringLiteral("r"))).fileName(), QStringLiteral("2026-12-14 Report 001.tyRs"));
}

} // namespace
