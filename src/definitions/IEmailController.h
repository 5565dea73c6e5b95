#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "definitions/ProcessObject.h"
#include "platform/Dictionary.h"

class ActionStatusControl;
class Email;

// What every message source (mail server, desktop mail client, mail files) offers the rest of
// the program. Sources are held by std::shared_ptr: each message keeps its source alive, to
// fetch a body later and to let the source add attachment headers, so a source builds its
// messages with shared_from_this(). The mail-source group hands sources out as ProcessObject.
class IEmailController : public ProcessObject, public std::enable_shared_from_this<IEmailController> {
public:
    virtual ~IEmailController() = default;

    virtual void ConnectServer() = 0;
    virtual void RemoveMessage(qint32 messageNo) = 0;
    virtual void DisconnectServer() = 0;
    // A message of sizeLimit bytes or more comes as its header only.
    virtual std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32 sizeLimit) = 0;
    virtual qint32 GetNoOfMessagesAvailable() = 0;
    // The raw bytes after the header of a message handed out as a summary, in the encoding the
    // source gives its messages.
    virtual QByteArray GetMessageBody(qint32 messageNo) = 0;
    virtual std::shared_ptr<Email> GetNextMessageSummary(QString &mailboxName, qint32 &messageNo) = 0;
    virtual bool TransferMessage(qint32 messageNo, const QString &messageId, const QString &fromMailbox,
                                 const QString &toMailbox) = 0;
    virtual qint32 GetStatus() = 0;
    virtual void SetProgressControl(ActionStatusControl *control) = 0;
    virtual bool HasMoreEmail() = 0;
    virtual QString GetAccessMode() = 0;
    virtual QString PerformSuccessProcessing(qint32 messageNo) = 0;
    // Success actions in sets: the success action of a message whose record is committed may be
    // held by the source, to go later with others in one command; true when it is held.
    virtual bool HoldSuccessProcessing(qint32 messageNo)
    {
        Q_UNUSED(messageNo);
        return false;
    }
    // What became of one held action: its report line, or the refusal that left the message, or
    // why nothing was done with a message another program had removed first (gone).
    struct HeldOutcome {
        qint32 messageNo = 0;
        QString line;
        QString refusal;
        QString gone;
    };
    // Carries out the held success actions when they are due (all of them with all), and says
    // per message, in the order held, what became of it.
    virtual QList<HeldOutcome> SettleHeld(bool all)
    {
        Q_UNUSED(all);
        return {};
    }
    // Success actions that take effect only later (a POP3 deletion at the session's QUIT, a
    // mail file's read mark when the file is written back) report nothing when carried out;
    // their lines come here, per message, once that is known: line when it was done, refusal
    // when not. Taking them clears them.
    virtual QList<HeldOutcome> TakeConfirmations() { return {}; }
    virtual QString PerformFailureProcessing(qint32 messageNo) = 0;
    virtual QString GetInputMailboxName() = 0;
    virtual QString GetHost() = 0;
    virtual QString GetAccount() = 0;
    virtual std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) = 0;
    virtual QString GetListOfMailboxes() = 0;
    virtual void ResetServer() = 0;
    // Called by a message once its body has been walked; returns the header block it keeps.
    // A source may add entries to the headers.
    virtual QString CreateAttachmentHeaders(const QString &body, Dictionary<QString> &headers,
                                            const QString &headerBlock) = 0;
    // Lines for the report once the fetches are done, one for each reason the source stopped
    // short of messages it holds (they are left at the source).
    virtual QStringList GetMessagesLeftNotes() { return {}; }
    // A line for the report once the session has ended, when messages it dealt with stay at the
    // source for a later run to remove; empty otherwise.
    virtual QString GetMessagesAwaitingRemovalNote() { return QString(); }
    // What the server asked to be shown to the user, one report line each; taking them clears them.
    virtual QStringList TakeAlerts() { return {}; }
    // For a window that only reads: the source opens its mailbox so that nothing in it can
    // change (a server mailbox read-only, left without an expunge). Turned off, the next
    // change the window asks for (a deletion) finds the mailbox writable.
    virtual void SetReadOnly(bool) {}
};
