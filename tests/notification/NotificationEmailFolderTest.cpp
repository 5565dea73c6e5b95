/*
 * Tests the store that keeps notification e-mail in dated daily folders under a "Notifications"
 * root, each with "Queued Items" and "Sent Items" subfolders. The fixture wipes that root before
 * and after each test and fixes the time through the store's static clock hook. TearDown empties
 * both static hooks, the clock and the window factory, so later tests see the defaults. The tests
 * cover how queued files are named, how e-mail is saved and moved between subfolders, the
 * day-count retention pass, and which folder and file names the store recognises.
 */
#include "NotificationTestSupport.h"

#include "notification/INotificationEmailWindow.h"
#include "notification/NotificationEmailFolder.h"

#include <QObject>

namespace {

// Stands in for the notification e-mail window: records what the store asks of it.
class FakeWindow : public QObject, public INotificationEmailWindow {
public:
    // IsOpen returns this, so a test can make the window look closed by setting it false.
    bool open = true;
    // Each override appends "tree", "send" or "add" with its argument, so a test can check which
    // requests came and in what order.
    QStringList calls;
    bool IsOpen() const override { return open; }
    void DisplayFolderContents(const QString &root) override { calls.append(QStringLiteral("tree ") + root); }
    void DisplayAndProcess(const QString &folder) override { calls.append(QStringLiteral("send ") + folder); }
    void AddFile(const QString &file) override { calls.append(QStringLiteral("add ") + file); }
};

class NotificationEmailFolderTest : public NotificationTest {
protected:
    void SetUp() override
    {
        NotificationTest::SetUp();
        // The root lies under the application folder and is removed first, so files from an
        // earlier run cannot change the results.
        root = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("Notifications"));
        QDir(root).removeRecursively();
        // The clock is set before the store exists, so every date the store takes comes from this
        // fixed value; Daily("2026-12-14") relies on it.
        SetNow(QDateTime(QDate(2026, 12, 14), QTime(10, 30, 0)));
        store = std::make_unique<NotificationEmailFolder>();
    }
    void TearDown() override
    {
        // The store is dropped before the root is removed and the hooks are emptied; the clock
        // lambda captures this fixture and must not outlive it.
        store.reset();
        QDir(root).removeRecursively();
        NotificationEmailFolder::SetClock({});
        NotificationEmailFolder::SetWindowFactory({});
        NotificationTest::TearDown();
    }

    void SetNow(const QDateTime &now)
    {
        pNow = now;
        // The lambda reads pNow on each call, so a later SetNow moves the time without installing
        // a new clock.
        NotificationEmailFolder::SetClock([this] { return pNow; });
    }
    // For example, Daily("2026-12-14") gives root + "/2026-12-14 Notifications".
    QString Daily(const char *date) const { return root + QLatin1Char('/') + QLatin1String(date) + QStringLiteral(" Notifications"); }
    static QStringList Names(const QString &folder)
    {
        // Lists files and folders but not "." or "..", sorted by name, so tests can compare whole
        // lists.
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }

    QString root;
    QDateTime pNow;
    std::unique_ptr<NotificationEmailFolder> store;
};

TEST_F(NotificationEmailFolderTest, QueuedFilesNeverOverwriteEachOther)
{
    // Asking for today's queued folder also leaves today's "Sent Items" in place as a folder.
    EXPECT_EQ(store->TodaysQueuedFolder(), Daily("2026-12-14") + QStringLiteral("/Queued Items"));
    EXPECT_TRUE(QFileInfo(Daily("2026-12-14") + QStringLiteral("/Sent Items")).isDir());

    // The tick counter is fixed: every write falls in the same tick.
    const QString first = store->WriteQueuedEmailFile(QStringLiteral("one"));
    // Every write falls in the same tick, 1234567 as the expected names show, so the second write
    // takes the next free number, 1234568.
    const QString second = store->WriteQueuedEmailFile(QStringLiteral("two"));
    // An existing "Email 1234569" in "Sent Items" makes the third write skip that number too and
    // take 1234570, so names stay unique across both subfolders.
    QFile taken(store->TodaysSentFolder() + QStringLiteral("/Email 1234569.tyEs"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    const QString third = store->WriteQueuedEmailFile(QStringLiteral("three"));
    EXPECT_EQ(Names(store->TodaysQueuedFolder()),
              (QStringList{QStringLiteral("Email 1234567.tyEs"), QStringLiteral("Email 1234568.tyEs"),
                           QStringLiteral("Email 1234570.tyEs")}));
    EXPECT_EQ(gFileHandler->ReadFile(first, {}), QStringLiteral("one"));
    EXPECT_EQ(gFileHandler->ReadFile(second, {}), QStringLiteral("two"));
    EXPECT_EQ(gFileHandler->ReadFile(third, {}), QStringLiteral("three"));
}

TEST_F(NotificationEmailFolderTest, QueuedEmailIsSavedInPlaceAndMovesToItsOwnDay)
{
    FakeWindow window;
    // The factory hands back the fake, so the store uses it in place of a real window.
    NotificationEmailFolder::SetWindowFactory([&window](NotificationEmailFolder &) { return &window; });
    ASSERT_EQ(store->GetNotificationEmailWindow(), &window);

    NotificationEmail email(Lines("To: a@x.com\nSubject: s\n\nbody"));
    // Writing a NotificationEmail sets its File and asks the window to add that file.
    store->WriteQueuedEmailFile(email);
    const QString queued = email.File;
    EXPECT_EQ(QFileInfo(queued).absolutePath(), store->TodaysQueuedFolder());
    EXPECT_EQ(window.calls, QStringList{QStringLiteral("add ") + queued});
    // After an error header is added, the rewrite keeps the same path and still only one file, and
    // the header comes first in the file.
    email.AddErrorHeader(QStringLiteral("EmailFormatError"), QStringLiteral("bad"));
    store->WriteQueuedEmailFile(email);
    EXPECT_EQ(email.File, queued);
    EXPECT_EQ(Names(store->TodaysQueuedFolder()).size(), 1);
    EXPECT_TRUE(gFileHandler->ReadFile(queued, {}).startsWith(QLatin1String("X-Tillerby-EmailFormatError")));

    // Sent a day later: it goes to "Sent Items" of the day it was queued.
    SetNow(pNow.addDays(1));
    // With the clock a day on, ForceUpdate makes a new today. HasEmailToSend still finds the older
    // day's queue, and the window is asked to send that older "Queued Items".
    store->ForceUpdate();
    EXPECT_TRUE(store->HasEmailToSend());
    store->DisplayAndProcessEmail();
    EXPECT_EQ(window.calls.last(), QStringLiteral("send ") + Daily("2026-12-14") + QStringLiteral("/Queued Items"));
    // The move goes to "Sent Items" of 2026-12-14, the day it was queued, not to the new today.
    store->MoveQueuedToSentEmailFile(queued);
    EXPECT_TRUE(QFileInfo::exists(Daily("2026-12-14") + QStringLiteral("/Sent Items/") + QFileInfo(queued).fileName()));
    EXPECT_FALSE(store->HasEmailToSend());
}

TEST_F(NotificationEmailFolderTest, MovesKeepEveryDifferentEmail)
{
    const QString sent = store->TodaysSentFolder();
    const QString same = store->WriteQueuedEmailFile(QStringLiteral("same"));
    // A file of the same name and the same text already in "Sent Items" is kept alone: the queued
    // copy goes and one file remains.
    gFileHandler->WriteFile(sent + QLatin1Char('/') + QFileInfo(same).fileName(), QStringLiteral("same"));
    store->MoveQueuedToSentEmailFile(same);
    EXPECT_FALSE(QFileInfo::exists(same));
    EXPECT_EQ(Names(sent).size(), 1);

    const QString other = store->WriteQueuedEmailFile(QStringLiteral("other"));
    // With different text both copies are kept, so "Sent Items" grows from 1 to 3 files.
    gFileHandler->WriteFile(sent + QLatin1Char('/') + QFileInfo(other).fileName(), QStringLiteral("not the same"));
    store->MoveQueuedToSentEmailFile(other);
    EXPECT_FALSE(QFileInfo::exists(other));
    EXPECT_EQ(Names(sent).size(), 3);

    struct Case {
        const char *name;
        QString file;
        // A pointer to a member function, so each case calls its own move through ->*.
        void (NotificationEmailFolder::*move)(const QString &);
        const char *folder;
    };
    const QString queued = store->WriteQueuedEmailFile(QStringLiteral("x"));
    // "Email 1.tyEs" was never written, and no "Errored Items" folder was made, so each move must
    // throw.
    const Case cases[] = {
        {"file gone", store->TodaysQueuedFolder() + QStringLiteral("/Email 1.tyEs"),
         &NotificationEmailFolder::MoveQueuedToSentEmailFile, "Sent Items"},
        {"no errored folder", queued, &NotificationEmailFolder::MoveQueuedToErroredEmailFile, "Errored Items"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (store.get()->*c.move)(c.file);
            FAIL() << "the move must fail";
        } catch (const NotificationEmailException &error) {
            // The message takes the form "2;title;text" with the target subfolder's name put in
            // place of %1.
            EXPECT_EQ(error.GetErrorMessage(),
                      QStringLiteral("2;Unable to move notification email;Tillerby is unable to move the notification "
                                     "email to the dedicated application folder '%1' contained within your documents "
                                     "folder, within your account area.").arg(QLatin1String(c.folder)));
        }
    }
}

TEST_F(NotificationEmailFolderTest, RetentionDeletesOnlyOldSentEmailOfDailyFolders)
{
    // Written to today's "Sent Items"; whether it survives depends on each case's setting and
    // time.
    const QString oldFile = store->WriteSentEmailFile(QStringLiteral("old"));
    // E-mail that has not gone out yet is kept however old, and so is its day.
    const QString queued = store->WriteQueuedEmailFile(QStringLiteral("waiting"));
    const QString queuedDay = Daily("2026-12-10");
    QDir().mkpath(queuedDay + QStringLiteral("/Queued Items"));
    // The queued file is moved into a queued folder four days older, which must survive every
    // case.
    ASSERT_TRUE(QFile::rename(queued, queuedDay + QStringLiteral("/Queued Items/Email 7.tyEs")));
    const QString erroredDay = Daily("2026-12-11");
    QDir().mkpath(erroredDay + QStringLiteral("/Errored Items"));
    gFileHandler->WriteFile(erroredDay + QStringLiteral("/Errored Items/Email 8.tyEs"), QStringLiteral("refused"));
    // A daily folder holding only an empty "Queued Items" is removed by any pass that deletes by
    // day count.
    const QString emptyDay = Daily("2026-12-01");
    QDir().mkpath(emptyDay + QStringLiteral("/Queued Items"));
    // A folder under the root without the daily name pattern, which retention must leave alone.
    const QString userFolder = root + QStringLiteral("/Keep me");
    QDir().mkpath(userFolder);
    gFileHandler->WriteFile(userFolder + QStringLiteral("/note.txt"), QStringLiteral("mine"));
    // A link inside the tree must never lead a deletion outside it.
    const QString outside = WriteScratch(QStringLiteral("outside/precious.tyEs"), "precious");
    QFile::link(QFileInfo(outside).absolutePath(), Daily("2026-12-14") + QStringLiteral("/Sent Items/linked"));
    QFile::link(outside, Daily("2026-12-14") + QStringLiteral("/Sent Items/Email 9.tyEs"));

    struct Case {
        const char *setting;
        qint64 secondsLater;
        bool oldKept;
        bool emptyDayKept;
    };
    // Text that starts with a number counts as that many days ("1 day" deletes after a day and a
    // minute); "Never" in any case and text with no number delete nothing; "0" deletes at once.
    const Case cases[] = {
        {"Never", 400 * 86400, true, true},
        {"NEVER", 400 * 86400, true, true},
        {"a week", 400 * 86400, true, true}, // not a number: nothing is deleted
        {"1", 86400 - 60, true, false},
        {"1 day", 86400 + 60, false, false},
        {"0", 400 * 86400, false, false},
    };
    // Ages are measured from the birth time when the file system records one, otherwise from the
    // last modification.
    const QDateTime written = QFileInfo(oldFile).birthTime().isValid() ? QFileInfo(oldFile).birthTime()
                                                                       : QFileInfo(oldFile).lastModified();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        gPreferences->SetPreference(QStringLiteral("FilesNotificationEmailDays"), QLatin1String(c.setting));
        SetNow(written.addSecs(c.secondsLater));
        store->DeleteEmail();
        EXPECT_EQ(QFileInfo::exists(oldFile), c.oldKept);
        EXPECT_EQ(QFileInfo::exists(emptyDay), c.emptyDayKept);
        EXPECT_TRUE(QFileInfo::exists(queuedDay + QStringLiteral("/Queued Items/Email 7.tyEs")));
        EXPECT_TRUE(QFileInfo::exists(erroredDay + QStringLiteral("/Errored Items/Email 8.tyEs")));
    }
    EXPECT_TRUE(QFileInfo::exists(userFolder + QStringLiteral("/note.txt")));
    EXPECT_EQ(gFileHandler->ReadFile(outside, {}), QStringLiteral("precious"));
    // The day's folder went with its last e-mail; the next tick makes today's folders again.
    EXPECT_FALSE(QFileInfo::exists(Daily("2026-12-14")));
    store->ForceUpdate();
    EXPECT_TRUE(QFileInfo(store->TodaysQueuedFolder()).isDir());
    // A tick on the hour runs the retention pass right after making today's folders: they stay,
    // empty as they are, for the e-mail written before the next tick.
    SetNow(QDateTime(written.date().addDays(401), QTime(9, 0)));
    store->ForceUpdate();
    EXPECT_TRUE(QFileInfo(store->TodaysQueuedFolder()).isDir());
    EXPECT_TRUE(QFileInfo(store->TodaysSentFolder()).isDir());
    // The queued e-mail is still there to be sent.
    EXPECT_TRUE(store->HasEmailToSend());
}

TEST_F(NotificationEmailFolderTest, RecognisesItsFoldersAndFiles)
{
    struct Case {
        const char *path;
        bool folder;
        bool daily;
        bool emailFolder;
        bool emailFile;
    };
    // A daily folder is a folder whose name has "notifications" in any case alongside other words,
    // not the word alone. "Queued Items" and "Sent Items" in any case are e-mail folders, but
    // "Errored Items" is not. E-mail files end in ".tyEs" in any case, even with a trailing space.
    const Case cases[] = {
        {"2026-12-14 Notifications", true, true, false, false},
        {"anything NOTIFICATIONS more words", true, true, false, false},
        {"Notifications", true, false, false, false},
        {"2026-12-14 Reports", true, false, false, false},
        {"d/Queued Items", true, false, true, false},
        {"d/sent items", true, false, true, false},
        {"d/Errored Items", true, false, false, false},
        {"d/Email 1.tyEs", false, false, false, true},
        {"d/Email 1.tyes ", false, false, false, true},
        {"d/Email 1.txt", false, false, false, false},
    };
    const QString base = QDir(gAppFolder->GetFolder()).filePath(QStringLiteral("recognise"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = base + QLatin1Char('/') + QLatin1String(c.path);
        // Folders are made with mkpath, files through WriteScratch, so each path exists before it
        // is checked.
        if (c.folder)
            QDir().mkpath(path);
        else
            WriteScratch(QStringLiteral("recognise/") + QLatin1String(c.path), "x");
        EXPECT_EQ(store->CheckIfADailyFolder(path), c.daily);
        EXPECT_EQ(store->CheckIfAEmailFolder(path), c.emailFolder);
        EXPECT_EQ(store->CheckIfAEmailFile(path), c.emailFile);
    }
    QDir(base).removeRecursively();
}

} // namespace
