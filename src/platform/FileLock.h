#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The system's exclusive lock on the file a path names, taken without waiting. The system lets go
// of it when the process ends, however it ends; the file may stay behind and then holds nothing.
// While held the file holds the holder's process id, for whoever looks.
class FileLock {
public:
    explicit FileLock(const QString &path);
    // Releases the lock.
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    enum class State {
        Held,
        HeldElsewhere, // by another open of the file: another process, or another FileLock
        Failed,        // the file cannot be opened or locked; Failure says why
    };
    // Opens the file (creating it) and locks it; a file it made and could not lock it removes
    // again. A lock counts only while the path still names the file locked: a holder letting go
    // removes it, perhaps after this open.
    State Lock();
    bool IsHeld() const { return pFile >= 0; }
    // What the last Lock could not do, with the path and the system's reason.
    QString Failure() const { return pFailure; }
    // Removes the file while the path still names the file locked (a file put in its place
    // meanwhile is someone else's), then lets go.
    void Release();

    QString Path() const { return pPath; }

    // The user the program runs as: what its locks in a shared folder are named after.
    static QByteArray UserId();

    // Tests run between the open and the lock, to change the file under it; an answer other than
    // 0 is taken as the lock's error, as a file system without locks gives it. Empty restores.
    using BeforeLock = std::function<int(const QString &path)>;
    static void SetBeforeLock(BeforeLock hook);

private:
    QString pPath;
    // The open file while it is locked, else -1.
    int pFile = -1;
    QString pFailure;
};
