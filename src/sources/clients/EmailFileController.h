#pragma once

#include "definitions/IEmailController.h"
#include "sources/clients/MessageDirectory.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

class DefnParams;

// Reads mail kept in files: one chosen file, or every file of a chosen folder tree. A file
// holds one message or several in the mbox layout; messages can be skipped by their
// "X-Mozilla-Status:" flags and are marked read after processing, by changing the one status
// digit in the file itself. The marks of a file are written once the walk leaves it (or ends);
// each message's mark is told then, through TakeConfirmations, as written or not.
class EmailFileController : public IEmailController {
public:
    EmailFileController(DefnParams *group, ActionStatusControl *statusControl);
    ~EmailFileController() override;
    EmailFileController(const EmailFileController &) = delete;
    EmailFileController &operator=(const EmailFileController &) = delete;

    void ConnectServer() override;
    void DisconnectServer() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32 sizeLimit) override;
    qint32 GetNoOfMessagesAvailable() override { return -1; }
    QByteArray GetMessageBody(qint32 messageNo) override;
    std::shared_ptr<Email> GetNextMessageSummary(QString &mailboxName, qint32 &messageNo) override;
    bool TransferMessage(qint32 messageNo, const QString &messageId, const QString &fromMailbox,
                         const QString &toMailbox) override;
    qint32 GetStatus() override { return pServerStatus; }
    void SetProgressControl(ActionStatusControl *control) override { pProgressControl = control; }
    bool HasMoreEmail() override { return true; }
    QString PerformSuccessProcessing(qint32 messageNo) override;
    QString PerformFailureProcessing(qint32) override { return {}; }
    QString GetInputMailboxName() override;
    QString GetHost() override;
    QString GetAccount() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    QString GetListOfMailboxes() override;
    QString GetAccessMode() override;
    void RemoveMessage(qint32 messageNo) override;
    // The next file of the walk, or empty when there is none; writes back the read marks of the
    // file the walk leaves.
    virtual QString GetNextFile();
    void ResetServer() override;
    QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                    const QString &headerBlock) override;
    QList<HeldOutcome> TakeConfirmations() override;

    static const QString kInvalidAction;
    static const QString kWriteTemplate;
    static const QString kMarkedLine;

    // Flags of a message's status value.
    static constexpr int kDeletedFlag = 8;
    static constexpr int kReadFlag = 1;
    // Where a message's status digit stands, or -1 when it has no "X-Mozilla-Status:".
    static qsizetype StatusDigitPosition(const QByteArray &message);
    // The status value of a message: the hexadecimal digit at that place, else 0.
    static int StatusValue(const QByteArray &message);

private:
    struct Folder {
        QString Path;
        QStringList Items;
        qsizetype Next = 0;
    };
    // A status digit changed and the message it marks.
    struct PendingMark {
        char digit = 0;
        qint32 messageNo = 0;
    };

    QString UTGetNextFile();
    // Writes back the read marks of the file the walk stands in, if it holds any.
    void UTLeaveFile();
    bool UTIsEmailFile();
    bool UTIsMultipleEmailFile() const;
    void UTWriteEmailFile();
    bool UTGetNextEmail();
    void UTBuildMessageDirectory();
    // The text of the message taken last, and where it starts in the current file.
    QByteArray UTCurrentMessage(qsizetype &fileOffset) const;
    void UTForgetFile();
    [[noreturn]] static void UTRefuse();
    QString UTChosenName() const;

    QByteArray pMailboxFileEncoding;
    ActionStatusControl *pProgressControl = nullptr;
    // Empty when the descriptor names no item.
    QString pOriginalSelection;
    QString pOriginalName;
    qint32 pServerStatus = 0;
    qint32 pMessageIndex = 0;
    qint32 pMessageCount = 0;
    bool pHasDirectory = false;
    QList<MessageDirectory::Entry> pEmailDirectory;
    QString pCurrentFile;
    // The folders the walk stands in, the chosen one first.
    QList<Folder> pWalk;
    bool pWalkStarted = false;
    // The current file's bytes as read, with the read marks made since.
    QByteArray pCurrentFileData;
    // The size and digest of the file as read: a write-back first checks the file still
    // begins with exactly these bytes.
    qsizetype pCurrentFileSize = 0;
    QByteArray pCurrentFileDigest;
    qsizetype pEmailDirectoryIndex = -1;
    bool pIgnoreDeleted = false;
    bool pIgnoreRead = false;
    bool pMarkAsRead = false;
    // Status digits changed in the current file and not yet written, by position.
    QMap<qsizetype, PendingMark> pPendingMarks;
    bool pMultipleEmailFileType = false;
    // What became of the marks written back or refused since they were last taken: a failed
    // write neither stops a run nor holds it with a window that waits for an answer.
    QList<HeldOutcome> pConfirmations;
};
