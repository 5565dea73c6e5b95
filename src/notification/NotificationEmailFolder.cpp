/*
 * Keeps the notification e-mail store on disk: a root folder, one daily folder per date, and in
 * each day queued, sent and errored subfolders of e-mail files. The constructor and every idle
 * tick rebuild today's folders through UTCheckFolderStructure, so pFolder and the today paths are
 * set before any write. Retention runs at construction and on ticks in minute 0. New files go into
 * today's queued or sent folder under a tick-based name that is free in all three subfolders of
 * the day, and moves go to a sibling subfolder of the same day. Failures become
 * NotificationEmailException with a message built from a template and the folder's name.
 */
#include "notification/NotificationEmailFolder.h"

#include "common/Globals.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "notification/INotificationEmailWindow.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailSender.h"
#include "notification/Ticks.h"
#include "platform/Thread.h"
#include "reports/RetentionDays.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "ui/base/ClassHook.h"
#include "services/Preferences.h"
#include "ui/base/Idle.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Message templates for the store's failures; UTMessage gives each one argument, the name of the
// folder involved.
const char *const kReadMessage =
    "Unable to read notification email;+ is unable to read the notification email contained in the dedicated "
    "application folder '*' contained within your documents folder, within your account area. Please adjust the "
    "access rights and try again.";
const char *const kWriteFolderMessage =
    "Unable to write notification email;+ is unable to write notification email to the dedicated application folder "
    "'*' contained within your documents folder, within your account area. Please adjust the access rights and try "
    "again.";
const char *const kWriteFileMessage =
    "Unable to write notification email;+ is unable to write the notification email to the dedicated application "
    "folder '*' contained within your documents folder, within your account area.";
const char *const kMoveMessage =
    "Unable to move notification email;+ is unable to move the notification email to the dedicated application "
    "folder '*' contained within your documents folder, within your account area.";
// The extension of e-mail files, matched in any case by CheckIfAEmailFile.
const QString kSuffix = QStringLiteral("tyEs");
const QString kRootName = QStringLiteral("Notifications");

using NotificationWindowHook = ClassHook<NotificationEmailFolder, NotificationEmailFolder::WindowFactory>;
using NotificationClockHook = ClassHook<NotificationEmailFolder, NotificationEmailFolder::Clock>;

// The entries of a folder in name order; links are listed too, never followed.
QFileInfoList Entries(const QString &folder)
{
    // Sorted by name in any case, so date-named daily folders come oldest first, and the reverse
    // loops below go newest first.
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name | QDir::IgnoreCase);
}

// A link to a folder counts as no folder, so scanning and deletion never descend through a link.
bool IsRealFolder(const QFileInfo &info)
{
    return info.isDir() && !info.isSymLink();
}

// Some file systems give no creation time; the last change time is used then, so an edited file
// looks younger to retention.
QDateTime Created(const QFileInfo &info)
{
    const QDateTime born = info.birthTime();
    return born.isValid() ? born : info.lastModified();
}

// False when either file cannot be opened; both are read whole into memory and compared byte for
// byte.
bool SameContent(const QString &first, const QString &second)
{
    QFile a(first);
    QFile b(second);
    return a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
}

// Ticks 12345 give "Email 12345.tyEs".
QString EmailFileName(qint64 ticks)
{
    return QStringLiteral("Email ") + QString::number(ticks) + QLatin1Char('.') + kSuffix;
}

} // namespace

void NotificationEmailFolder::SetWindowFactory(WindowFactory factory)
{
    NotificationWindowHook::Set(std::move(factory));
}

void NotificationEmailFolder::SetClock(Clock clock)
{
    NotificationClockHook::Set(std::move(clock));
}

// Today's folder name and the retention age both come from here: the hooked clock when one is set,
// otherwise local time.
QDateTime NotificationEmailFolder::Now()
{
    return NotificationClockHook::IsSet() ? NotificationClockHook::Call() : QDateTime::currentDateTime();
}

// Idle runs first because it sets pFolder and today's folders, which DeleteEmail scans; retention
// thus runs once at start whatever the minute. The timer is made last, so no tick comes before the
// folders exist. A folder that cannot be made throws out of the constructor.
NotificationEmailFolder::NotificationEmailFolder()
{
    pFolderDate = QDateTime::currentDateTime();
    Idle();
    DeleteEmail();
    pTimer = std::make_unique<::Idle>(5000, this);
}

NotificationEmailFolder::~NotificationEmailFolder() = default;

// Needs gError set: it is dereferenced to build the text.
QString NotificationEmailFolder::UTMessage(const char *messageTemplate, const QString &argument) const
{
    return gError->BuildMessage(QString::fromLatin1(messageTemplate), 2, Errors::Arguments({argument}));
}

void NotificationEmailFolder::Idle()
{
    const QDateTime now = Now();
    UTCheckFolderStructure();
    // With a 5000 ms tick, every tick inside minute 0 runs retention, about twelve times an hour,
    // not once.
    if (now.time().minute() == 0)
        DeleteEmail();
    // The root's change time is compared with the last one seen. A change refreshes an open window
    // only, none is made, and the new time is taken up even without a window, so a window opened
    // later is not refreshed for this change.
    const QDateTime modified = QFileInfo(pFolder).lastModified();
    if (modified != pFolderDate) {
        if (INotificationEmailWindow *window = pNotificationEmailWindow.Open())
            window->DisplayFolderContents(pFolder);
        pFolderDate = modified;
    }
}

void NotificationEmailFolder::UTCheckFolderStructure()
{
    // The daily name has the form "yyyy-MM-dd Notifications", dated by the store's clock.
    const QString today = Now().date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + kRootName;
    // Called on every tick, so folders removed by retention or by hand come back on the next one.
    pFolder = UTCreateFolder(gAppFolder->GetFolder(), kRootName);
    pTodaysFolder = UTCreateFolder(pFolder, today);
    pTodaysQueuedFolder = UTCreateFolder(pTodaysFolder, kQueuedItems);
    pTodaysSentFolder = UTCreateFolder(pTodaysFolder, kSentItems);
}

// An existing folder is returned unchecked. Otherwise mkpath makes it with any missing parents,
// and the result is judged by the folder's state afterwards: missing or unreadable throws the read
// message, unwritable the write message, each naming the folder.
QString NotificationEmailFolder::UTCreateFolder(const QString &parent, const QString &name)
{
    const QString folder = QDir(parent).filePath(name);
    const QFileInfo info(folder);
    if (info.isDir())
        return folder;
    QDir().mkpath(folder);
    const QFileInfo made(folder);
    if (!made.isDir() || !made.isReadable())
        throw NotificationEmailException(0, UTMessage(kReadMessage, name));
    if (!made.isWritable())
        throw NotificationEmailException(0, UTMessage(kWriteFolderMessage, name));
    return folder;
}

// True for a folder whose word between the first and second blanks is Notifications in any case:
// "x Notifications" and "x Notifications y" match, while "Notifications" alone, with no blank,
// does not.
bool NotificationEmailFolder::CheckIfADailyFolder(const QString &item)
{
    const QFileInfo info(item);
    if (!info.isDir())
        return false;
    const QString name = info.fileName();
    const qsizetype first = name.indexOf(QLatin1Char(' '));
    if (first < 0)
        return false;
    const qsizetype second = name.indexOf(QLatin1Char(' '), first + 1);
    const QString middle = second < 0 ? name.mid(first + 1) : name.mid(first + 1, second - first - 1);
    return middle.compare(kRootName, Qt::CaseInsensitive) == 0;
}

// Goes by the folder's name alone, in any case, wherever the folder lies.
bool NotificationEmailFolder::CheckIfAEmailFolder(const QString &item)
{
    const QFileInfo info(item);
    const QString name = info.fileName();
    return info.isDir() && (name.compare(kQueuedItems, Qt::CaseInsensitive) == 0
                            || name.compare(kSentItems, Qt::CaseInsensitive) == 0);
}

// Only the extension is compared; the item need not exist or be a file.
bool NotificationEmailFolder::CheckIfAEmailFile(const QString &item)
{
    QString base;
    QString extension;
    gFileHandler->SplitFileName(QFileInfo(item).fileName(), base, extension);
    return extension.compare(kSuffix, Qt::CaseInsensitive) == 0;
}

// The day is the parent of the given folder, and a name counts as taken when it exists in any of
// that day's three subfolders or in the folder itself. If ticks 500 is taken in Sent Items and 501
// is free, the file is "Email 501.tyEs".
QString NotificationEmailFolder::UTWriteEmailFile(const QString &text, const QString &folder)
{
    // The tick counter starts again with the computer, so a name may be taken already, here or
    // in a sibling folder the file may later move to: the next free tick is used.
    const QDir daily(QFileInfo(folder).absolutePath());
    qint64 ticks = Ticks::Now();
    auto taken = [&](const QString &name) {
        for (const QString &sibling : {kQueuedItems, kSentItems, kErroredItems}) {
            if (QFileInfo::exists(daily.filePath(sibling + QLatin1Char('/') + name)))
                return true;
        }
        return QFileInfo::exists(QDir(folder).filePath(name));
    };
    while (taken(EmailFileName(ticks)))
        ++ticks;
    const QString file = QDir(folder).filePath(EmailFileName(ticks));
    try {
        // A failed write throws with the target folder's own name, such as Queued Items.
        gFileHandler->WriteFile(file, text);
    } catch (const FileIOException &) {
        throw NotificationEmailException(0, UTMessage(kWriteFileMessage, QFileInfo(folder).fileName()));
    }
    return file;
}

QString NotificationEmailFolder::WriteQueuedEmailFile(const QString &text)
{
    // The retention may have taken today's folders since the last tick.
    UTCheckFolderStructure();
    const QString file = UTWriteEmailFile(text, pTodaysQueuedFolder);
    // Only an open window is told; none is made for it.
    if (INotificationEmailWindow *window = pNotificationEmailWindow.Open())
        window->AddFile(file);
    return file;
}

void NotificationEmailFolder::WriteQueuedEmailFile(NotificationEmail &email)
{
    // Only the parent folder's name is tested, so a file in any day's queued folder is saved where
    // it lies, and Save throws on a failed write. Anything else gets a new file and File then
    // points at it, so the next call saves in place.
    if (!email.File.isEmpty()
        && QFileInfo(QFileInfo(email.File).absolutePath()).fileName().compare(kQueuedItems, Qt::CaseInsensitive) == 0) {
        email.Save();
        return;
    }
    email.File = WriteQueuedEmailFile(email.GetMime());
}

// Like the queued writer, but no window is told.
QString NotificationEmailFolder::WriteSentEmailFile(const QString &text)
{
    UTCheckFolderStructure();
    return UTWriteEmailFile(text, pTodaysSentFolder);
}

void NotificationEmailFolder::MoveQueuedToSentEmailFile(const QString &file)
{
    UTMoveQueuedEmailFile(file, kSentItems);
}

void NotificationEmailFolder::MoveQueuedToErroredEmailFile(const QString &file)
{
    UTMoveQueuedEmailFile(file, kErroredItems);
}

void NotificationEmailFolder::UTMoveQueuedEmailFile(const QString &file, const QString &folderName)
{
    // An empty path, or one that is no file, fails with the move message naming the target folder.
    const QFileInfo info(file);
    if (file.isEmpty() || !info.isFile())
        throw NotificationEmailException(0, UTMessage(kMoveMessage, folderName));
    // The target is the sibling of the file's folder in the same day: "<day>/Queued Items/Email
    // 5.tyEs" moves to "<day>/Sent Items". It is not made here; when it is missing, the move
    // fails.
    const QString target = QFileInfo(info.absolutePath()).dir().filePath(folderName);
    if (!QFileInfo(target).isDir())
        throw NotificationEmailException(0, UTMessage(kMoveMessage, folderName));
    QString destination = QDir(target).filePath(info.fileName());
    // A file sent again from "Sent Items" is already where it belongs: it is the only copy.
    if (QFileInfo(destination).canonicalFilePath() == info.canonicalFilePath())
        return;
    if (QFileInfo::exists(destination)) {
        // The same e-mail already there: the queued copy goes. Another e-mail of the same name
        // is kept beside it under a free name.
        if (SameContent(file, destination)) {
            DeleteFile(file);
            return;
        }
        // The free name is looked for in the target folder only, starting from the current tick.
        qint64 ticks = Ticks::Now();
        while (QFileInfo::exists(QDir(target).filePath(EmailFileName(ticks))))
            ++ticks;
        destination = QDir(target).filePath(EmailFileName(ticks));
    }
    // Failures of the move itself come from the file handler and pass through unchanged.
    gFileHandler->MoveFile(file, destination);
}

void NotificationEmailFolder::DeleteFile(const QString &item)
{
    const QFileInfo info(item);
    // exists follows links, so a link whose target is gone is still caught by isSymLink and
    // removed. A folder is removed only when empty, and any failure is ignored.
    if (info.exists() || info.isSymLink()) {
        if (info.isDir() && !info.isSymLink())
            QDir().rmdir(item);
        else
            QFile::remove(item);
    }
}

void NotificationEmailFolder::DeleteFolder(const QString &item)
{
    const QFileInfo info(item);
    if (!IsRealFolder(info)) {
        // A file, or a link (removed itself; what it points to is never touched).
        DeleteFile(item);
        return;
    }
    // Children go in reverse name order with subfolders emptied first, so the folder is empty when
    // it is removed last.
    const QFileInfoList entries = Entries(item);
    for (qsizetype at = entries.size() - 1; at >= 0; --at) {
        if (IsRealFolder(entries.at(at)))
            DeleteFolder(entries.at(at).absoluteFilePath());
        else
            DeleteFile(entries.at(at).absoluteFilePath());
        Thread::Yield();
    }
    DeleteFile(item);
}

void NotificationEmailFolder::DeleteEmail()
{
    // With no value nothing is deleted; without preferences an empty setting is passed.
    const std::optional<qint64> kept =
        RetentionDays(gPreferences ? gPreferences->GetPreference(QStringLiteral("FilesNotificationEmailDays")) : QString());
    if (!kept)
        return;
    const qint64 days = *kept;
    const QDateTime now = Now();
    // Today's folder stays however empty: new e-mail is written there before the next tick
    // would make it again.
    const QString today = now.date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + kRootName;

    const QFileInfoList roots = Entries(pFolder);
    for (qsizetype at = roots.size() - 1; at >= 0; --at) {
        const QFileInfo &daily = roots.at(at);
        Thread::Yield();
        // Only daily folders are the store's own: anything else in the root is left alone.
        if (!IsRealFolder(daily) || !CheckIfADailyFolder(daily.absoluteFilePath()))
            continue;
        // Counts the e-mail files left in the day's subfolders. Queued and errored ones always
        // count, so a day with undelivered e-mail is never removed.
        int kept = 0;
        const QFileInfoList folders = Entries(daily.absoluteFilePath());
        for (qsizetype f = folders.size() - 1; f >= 0; --f) {
            const QString name = folders.at(f).fileName();
            // Only sent e-mail ages out: a queued or errored one has not been delivered yet, and
            // its daily folder stays with it.
            const bool sent = name.compare(kSentItems, Qt::CaseInsensitive) == 0;
            if (!IsRealFolder(folders.at(f))
                || (!sent && name.compare(kQueuedItems, Qt::CaseInsensitive) != 0
                    && name.compare(kErroredItems, Qt::CaseInsensitive) != 0))
                continue;
            const QFileInfoList files = Entries(folders.at(f).absoluteFilePath());
            for (qsizetype e = files.size() - 1; e >= 0; --e) {
                const QFileInfo &file = files.at(e);
                if (!file.isFile() || file.isSymLink() || !CheckIfAEmailFile(file.absoluteFilePath()))
                    continue;
                // A sent file goes once its creation time plus the days has passed: with 7 days, a
                // file made at time T goes after T plus 604800 seconds.
                if (sent && Created(file).addSecs(days * 86400) < now)
                    DeleteFile(file.absoluteFilePath());
                else
                    ++kept;
                Thread::Yield();
            }
        }
        // A past day with no e-mail file left is removed whole, along with any other files or
        // folders inside it.
        if (kept == 0 && daily.fileName() != today)
            DeleteFolder(daily.absoluteFilePath());
    }
}

void NotificationEmailFolder::ForceUpdate()
{
    // Moving the remembered time back one second makes it differ from the folder's, so this Idle
    // refreshes an open window; the rest of Idle runs as well.
    pFolderDate = pFolderDate.addSecs(-1);
    Idle();
}

QStringList NotificationEmailFolder::GetQueuedFolders()
{
    QStringList folders;
    // A day's queued folder is listed once, as soon as it holds one e-mail file; links and entries
    // that are no daily folder are skipped.
    for (const QFileInfo &daily : Entries(pFolder)) {
        if (!IsRealFolder(daily) || !CheckIfADailyFolder(daily.absoluteFilePath()))
            continue;
        const QFileInfo queued(QDir(daily.absoluteFilePath()).filePath(kQueuedItems));
        if (!IsRealFolder(queued))
            continue;
        for (const QFileInfo &entry : Entries(queued.absoluteFilePath())) {
            Thread::Yield();
            if (entry.isFile() && CheckIfAEmailFile(entry.absoluteFilePath())) {
                folders.append(queued.absoluteFilePath());
                break;
            }
        }
    }
    return folders;
}

bool NotificationEmailFolder::HasEmailToSend()
{
    return !GetQueuedFolders().isEmpty();
}

void NotificationEmailFolder::DisplayAndProcessEmail()
{
    // The sender made here is kept in pSender and reused for later folders and later calls.
    for (const QString &folder : GetQueuedFolders()) {
        // Asked again for each folder: the sending of the one before waits, and the window may
        // have been closed meanwhile (a new one is then made).
        if (INotificationEmailWindow *window = GetNotificationEmailWindow()) {
            window->DisplayAndProcess(folder);
            continue;
        }
        if (!pSender)
            pSender = std::make_unique<NotificationEmailSender>(nullptr, nullptr);
        NotificationEmailSender::FolderRows rows(*this, folder);
        pSender->SendAll(rows);
    }
}

bool NotificationEmailFolder::HasNotificationEmailWindow()
{
    return pNotificationEmailWindow.Open() != nullptr;
}

INotificationEmailWindow *NotificationEmailFolder::GetNotificationEmailWindow()
{
    return pNotificationEmailWindow.Get([this] { return NotificationWindowHook::Call(*this); });
}
