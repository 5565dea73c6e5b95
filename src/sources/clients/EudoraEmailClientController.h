#pragma once

#include "sources/clients/EmailClientController.h"
#include "sources/clients/MessageDirectory.h"

#include <QDateTime>
#include <QSet>

// The messages of one Eudora mailbox, read from the client's mailbox file on disk; the client
// itself is asked only to close the mailbox window, count, list mailboxes and move messages.
class EudoraEmailClientController : public EmailClientController {
public:
    EudoraEmailClientController(DefnParams *group, ActionStatusControl *statusControl);

    void ConnectServer() override;
    qint32 GetNoOfMessagesAvailable() override;
    QString GetListOfMailboxes() override;
    bool TransferMessage(qint32 messageNo, const QString &messageId, const QString &fromMailbox,
                         const QString &toMailbox) override;
    QString PerformSuccessProcessing(qint32 messageNo) override;
    QString PerformFailureProcessing(qint32 messageNo) override;
    QString GetClientName() override;
    void ResetServer() override;
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override;
    using EmailClientController::GetNextMessage;
    QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                    const QString &headerBlock) override;

    virtual void OpenInputMailbox();
    // The mailbox file of that name directly inside the Eudora folder's "Mail Folder".
    virtual QString GetMailboxLocation(const QString &mailboxName);

    static const QString kSeparator;

private:
    // The position the client gives the message of this entry: its place among the messages of
    // the file (the text before the first separator is none), less the ones moved away since.
    qint32 UTClientPosition(const MessageDirectory::Entry &entry) const;
    QString UTMoveCurrent(const QString &target);

    QList<MessageDirectory::Entry> pDirectory;
    QString pDirectoryMailboxFile;
    // Size and modification time of the file the directory was built from.
    qint64 pDirectorySize = -1;
    QDateTime pDirectoryModified;
    QString pInputMailboxFile;
    QString pMessageID;
    // Pieces of the directory's messages moved out of the mailbox since the build.
    QSet<qint32> pMovedPieces;
};
