#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class EmailGoneException;
class EmailRefusedException;

// One blocking session with a mail server (POP3 or IMAP) over one connection: every call
// returns once the server has answered, or raises. Messages are handed out newest first.
// Message texts are the raw bytes the server sent.
class IExtdServer {
public:
    virtual ~IExtdServer() = default;

    // POP3 ignores the mailbox name.
    virtual void ConnectServer(const QString &mailboxName) = 0;
    virtual void DisconnectServer() = 0;
    // Names separated by ","; always empty for POP3.
    virtual QString GetListOfMailboxes() = 0;
    // The bytes after the header of a message handed out earlier.
    virtual QByteArray GetMessageBody(qint32 messageNo) = 0;
    // The next message whole; empty when none is left (messageNo then -1) or not logged in.
    virtual QByteArray GetNextMessage(qint32 &messageNo) = 0;
    // A message of sizeLimit bytes or more comes as its header only.
    virtual QByteArray GetNextMessage(qint32 &messageNo, qint32 sizeLimit) = 0;
    virtual QByteArray GetNextMessageSummary(qint32 &messageNo) = 0;
    // The count found at connect; removals do not lower it.
    virtual qint32 GetNoOfMessagesAvailable() = 0;
    // 0 not connected, 1 connecting, 2 logged in.
    virtual qint32 GetStatus() = 0;
    virtual bool HasMoreEmail() = 0;
    virtual void RemoveMessage(qint32 messageNo) = 0;
    // SSL is on when sslSwitch is "True" in any case.
    virtual void SetSocketDetails(const QString &sslSwitch, const QString &host, const QString &account,
                                  const QString &password) = 0;
    virtual void ResetServer() = 0;
    virtual void DropConnection() = 0;
    virtual void ResetConnection() = 0;
    virtual void ConnectServer() = 0;
    virtual bool IsConnected() = 0;
    virtual void MoveMessage(const QString &mailboxName, qint32 messageNo) = 0;
    // Actions in sets: the success action of a message whose record is committed (an IMAP move to
    // the mailbox, a POP3 deletion; POP3 ignores the name) may wait here, to go with others in
    // one command or one pipeline. False when it cannot wait (the session cannot name it in a set,
    // or a set for another mailbox waits): the caller then carries it out alone.
    virtual bool HoldAction(const QString &mailboxName, qint32 messageNo)
    {
        Q_UNUSED(mailboxName);
        Q_UNUSED(messageNo);
        return false;
    }
    // Whether the held actions should go now: the messages read ahead are all handed out, or the
    // set is full.
    virtual bool HeldActionsDue() { return false; }
    // The outcome of one held action: refused holds the server's refusal when the message stayed;
    // gone says why nothing was done when another client had removed the message first.
    struct ActionOutcome {
        qint32 messageNo = 0;
        std::shared_ptr<const EmailRefusedException> refused;
        std::shared_ptr<const EmailGoneException> gone;
    };
    // Sends the held actions, and says per message, in the order they were held, what became of
    // it (a POP3 deletion the server refused too). Raises when the link fails (the messages are
    // then left for the next run to find done).
    virtual QList<ActionOutcome> CarryOutHeld() { return {}; }
    // Removals that take effect only when the session ends (POP3 applies its deletions at QUIT):
    // per message, once that end is known, whether the server confirmed it (refused: why not).
    // Taking them clears them.
    virtual QList<ActionOutcome> TakeRemovalOutcomes() { return {}; }
    virtual qint32 GetMessageIndex() = 0;
    // Messages the session stopped short of handing out, left for a later run, because the
    // mailbox changed under it in a way it could not follow.
    virtual qint32 GetNoOfMessagesLeft() { return 0; }
    // Lines of the server's message listings that name no message the session could read (as a
    // message may quote them): any message such a line stands for is never handed out.
    virtual QStringList GetUnreadableListLines() { return {}; }
    // Messages the sessions removed that stay in the mailbox, flagged, after DisconnectServer:
    // the server cannot expunge them alone (IMAP without UIDPLUS) and another message flagged
    // deleted, not ours, keeps the mailbox from being expunged.
    virtual qint32 GetNoOfMessagesAwaitingExpunge() { return 0; }
    // Reading only: a mailbox is opened so that nothing in it can change, and left without
    // expunging; turned off while connected, an open mailbox becomes writable at once. Only IMAP
    // has such a mode: a POP3 session changes nothing unless told to delete.
    virtual void SetReadOnly(bool) {}
    // Whether RemoveMessage takes a message out of the mailbox at once rather than at
    // DisconnectServer; as the last login found the server.
    virtual bool RemovesAtOnce() const { return false; }
    // What the server asked to be shown to the user since the last call.
    virtual QStringList TakeAlerts() { return {}; }
};
