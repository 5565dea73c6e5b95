#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <functional>

class QIODevice;

class FileImportTargets;

// The one service for whole-file reading and writing and the small file chores around it
// (held in gFileHandler). Files and folders are absolute paths; an empty path is no file.
// Every failure of the four file operations is a FileIOException with the file's display
// name and a lower-case reason.
class FileHandler {
public:
    FileHandler() = default;
    virtual ~FileHandler() = default;
    FileHandler(const FileHandler &) = delete;
    FileHandler &operator=(const FileHandler &) = delete;

    // The whole file decoded: a byte-order mark decides the encoding, else the given one, else
    // a guess, else UTF-8. The mark stays as the first character (U+FEFF); nothing else is
    // changed. When chosenEncoding is given it receives the name of the encoding used.
    virtual QString ReadFile(const QString &file, const QByteArray &encoding,
                             QByteArray *chosenEncoding = nullptr);
    // Replaces the file's whole content with the text as UTF-8, or with the bytes as they
    // stand. The file is replaced in one step: a failed write leaves the old content.
    virtual void WriteFile(const QString &file, const QString &text);
    virtual void WriteFile(const QString &file, const QByteArray &data);
    // The same, the text handed over in pieces by the producer (as UTF-8), so a long text is
    // never held whole.
    using TextPieces = std::function<void(const std::function<void(const QString &piece)> &write)>;
    void WriteTextPieces(const QString &file, const TextPieces &produce);
    // destination is a folder to move or copy into, or the path of the new item.
    virtual void MoveFile(const QString &file, const QString &destination);
    virtual void CopyFile(const QString &file, const QString &destination);
    // Splits at the last "."; both parts are trimmed then. Without a "." the name is kept whole.
    virtual void SplitFileName(const QString &fileName, QString &namePart, QString &extension);
    virtual QString ConvertURLToWinPath(const QString &file);
    virtual QString ConvertURLToMacPath(const QString &file);
    virtual QString CreateFolderItemFromPath(const QString &path);
    virtual QString GetBundleResourceFolder();
    virtual QString GetExampleInstallerPath();
    // Hands a dropped file to its store by suffix, or walks a dropped folder. Shows a store's
    // FileIOException itself; other exceptions reach the caller.
    virtual void ImportFile(const QString &item);
    // An alias of target made inside folder, or empty when none can be found afterwards.
    virtual QString CreateAlias(const QString &target, const QString &folder);
    virtual bool ODBCInstalled();
    virtual QString GetBundleContentsFolder();

    // Whether an item at path lies in folder or below it: the folder and the item's own folder
    // are compared with their links resolved (pass an existing item's canonical path to have
    // a link at path count where it leads).
    static bool Inside(const QString &path, const QString &folder);

    // The stores ImportFile hands items to; none set: items are passed over.
    void SetImportTargets(FileImportTargets *targets) { pImportTargets = targets; }
    FileImportTargets *GetImportTargets() const { return pImportTargets; }

protected:
    // The reason text for one of the platform's file error codes.
    static QString HandleFileError(qint32 code);

private:
    void ImportItem(const QString &item, QSet<QString> &foldersWalked);
    void WriteBytes(const QString &file, const std::function<bool(QIODevice &output)> &write);
    QString ConvertURLToPath(const QString &file, QChar separator);

    FileImportTargets *pImportTargets = nullptr;
};
