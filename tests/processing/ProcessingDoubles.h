/*
 * In-memory doubles of a mail source and a database table for processing tests. MailboxState and
 * TableState hold the data, counters and fault settings, and are shared through shared_ptr with
 * MailboxDouble and TableDouble. A test can therefore seed them, make an operation fail, and read
 * the results after the doubles made for a definition are gone. Failures are thrown as the
 * exceptions the real controllers throw, each with a "2;title;text" message.
 */
#pragma once

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// A POP3-like mailbox held in memory. Messages are handed out from the highest number down,
// as a summary (header only, the body fetched on demand) or whole; a success deletes the
// message, a failure moves it to "Failed". Every operation needs a connection, as a server's
// would, and the mailbox's state outlives the source objects made for one definition.
struct MailboxState {
    QList<QByteArray> messages; // message n is messages[n - 1]
    // These are message numbers removed by a success action or RemoveMessage; Next skips them at
    // every connection.
    QSet<qint32> deleted;
    // This maps a message number to its target mailbox. Next does not skip a moved message.
    QMap<qint32, QString> moved;
    int connects = 0;
    int disconnects = 0;
    // This counts only GetMessageBody calls, so it shows how many summaries later had their body
    // fetched.
    int bodiesFetched = 0;
    // A refused connection throws before anything is counted or connected.
    bool refuseConnection = false;
    // Fetching this message number loses the link.
    std::optional<qint32> dropAtMessage;
    // The success action of this message number fails.
    std::optional<qint32> failSuccessActionOf;
    // Called at each fetch, before the message is handed out.
    std::function<void()> onFetch;
};

class MailboxDouble : public IEmailController {
public:
    explicit MailboxDouble(std::shared_ptr<MailboxState> state) : pState(std::move(state)) {}

    // Each connection starts again from the highest number. Messages appended after it have higher
    // numbers and wait for the next connection.
    void ConnectServer() override
    {
        if (pState->refuseConnection)
            throw EmailControllerException(0, "2;Connection failed;The server pop.example refused the connection.");
        ++pState->connects;
        pConnected = true;
        pOpen = true;
        pNext = qint32(pState->messages.size());
    }
    // Counted for every connection made, also one whose link was lost since.
    void DisconnectServer() override
    {
        // pOpen is tested rather than pConnected, because a dropped link clears only pConnected.
        if (pOpen)
            ++pState->disconnects;
        pOpen = false;
        pConnected = false;
    }
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo) override
    {
        return Next(mailboxName, messageNo, true);
    }
    std::shared_ptr<Email> GetNextMessageSummary(QString &mailboxName, qint32 &messageNo) override
    {
        return Next(mailboxName, messageNo, false);
    }
    // The extra qint32 argument is ignored; a whole message is handed out as with the other
    // overload.
    std::shared_ptr<Email> GetNextMessage(QString &mailboxName, qint32 &messageNo, qint32) override
    {
        return Next(mailboxName, messageNo, true);
    }
    // Returns the text after the first blank line. For "A: b\r\n\r\nText", indexOf gives 4, and
    // mid(8) gives "Text".
    QByteArray GetMessageBody(qint32 messageNo) override
    {
        Require();
        ++pState->bodiesFetched;
        const QByteArray &text = pState->messages.at(messageNo - 1);
        return text.mid(text.indexOf("\r\n\r\n") + 4);
    }
    // An empty optional never equals a number, so this fails only when a number is set. The
    // failing message is not marked deleted and is handed out again at the next connection.
    QString PerformSuccessProcessing(qint32 messageNo) override
    {
        Require();
        if (pState->failSuccessActionOf == messageNo)
            throw EmailControllerException(0, "2;Server error;DELE failed for message.");
        pState->deleted.insert(messageNo);
        return QStringLiteral("Deleted email from the POP3 server");
    }
    // This only records the target mailbox; the message stays fetchable.
    QString PerformFailureProcessing(qint32 messageNo) override
    {
        Require();
        pState->moved.insert(messageNo, QStringLiteral("Failed"));
        return QStringLiteral("Moved email to mailbox Failed");
    }
    QString GetAccessMode() override { return QStringLiteral("POP3 server (pop.example)"); }

    void RemoveMessage(qint32 messageNo) override { pState->deleted.insert(messageNo); }
    qint32 GetNoOfMessagesAvailable() override { return qint32(pState->messages.size()); }
    bool TransferMessage(qint32, const QString &, const QString &, const QString &) override { return false; }
    qint32 GetStatus() override { return pConnected ? 1 : 0; }
    void SetProgressControl(ActionStatusControl *) override {}
    // This can be true while every message left is deleted; Next then returns nullptr.
    bool HasMoreEmail() override { return pNext > 0; }
    QString GetInputMailboxName() override { return QStringLiteral("INBOX"); }
    QString GetHost() override { return QStringLiteral("pop.example"); }
    QString GetAccount() override { return QStringLiteral("orders"); }
    QString GetListOfMailboxes() override { return QStringLiteral("INBOX"); }
    void ResetServer() override {}
    QString CreateAttachmentHeaders(const QString &, Dictionary<QString> &, const QString &headerBlock) override
    {
        return headerBlock;
    }

private:
    void Require() const
    {
        if (!pConnected)
            throw EmailControllerException(0, "2;Not connected;The source is not connected.");
    }
    // The steps run in order: connection check, onFetch, then skip deleted numbers downward. With
    // three messages and 3 deleted, pNext goes from 3 to 2, message 2 is handed out, and pNext
    // becomes 1. onFetch runs first, so a deletion it makes already counts for this fetch.
    std::shared_ptr<Email> Next(QString &mailboxName, qint32 &messageNo, bool whole)
    {
        Require();
        if (pState->onFetch)
            pState->onFetch();
        while (pNext > 0 && pState->deleted.contains(pNext))
            --pNext;
        if (pNext <= 0)
            return nullptr;
        // The check comes before the decrement, so a reconnect hands out this message again;
        // ConnectServer also resets pNext.
        if (pState->dropAtMessage == pNext) {
            pConnected = false;
            throw EmailServerDisconnectionException(0, "2;Connection lost;The server closed the connection.");
        }
        messageNo = pNext--;
        mailboxName = QStringLiteral("INBOX");
        const QByteArray &text = pState->messages.at(messageNo - 1);
        // A summary keeps the headers through the blank line. shared_from_this needs this double
        // to be owned by a shared_ptr.
        return std::make_shared<Email>(shared_from_this(), messageNo,
                                       whole ? text : text.left(text.indexOf("\r\n\r\n") + 4));
    }

    std::shared_ptr<MailboxState> pState;
    bool pConnected = false;
    bool pOpen = false;
    // This is the next message number to hand out, counting down; 0 means none is left.
    qint32 pNext = 0;
};

// One table held in memory: the first field is the key. A key match is exact or, when not
// exact, a case-insensitive containment; a failing statement is a DatabaseControllerException.
struct TableState {
    QStringList fields{"id", "total", "source"};
    // Each row holds one string per entry of fields, in that order.
    QList<QStringList> rows;
    int connects = 0;
    int disconnects = 0;
    // Connections after this many are refused (-1: none is).
    int connectsAllowed = -1;
    // A statement with this key value fails.
    QString failingKey;
    // A statement with this key value meets a lock held past its time-out.
    QString busyKey;
};

class TableDouble : public DatabaseController {
public:
    explicit TableDouble(std::shared_ptr<TableState> state) : pState(std::move(state))
    {
        pDatabaseName = QStringLiteral("Shop");
        pTableName = QStringLiteral("orders");
    }
    // The qualified call makes the destructor count a still-open connection as disconnected.
    ~TableDouble() override { TableDouble::Disconnect(); }

    // With connectsAllowed at 1, the first Connect passes (0 >= 1 is false) and the second throws.
    void Connect() override
    {
        if (pState->connectsAllowed >= 0 && pState->connects >= pState->connectsAllowed)
            throw DatabaseControllerException(0, "2;ODBC error;Unable to connect to the data source Shop.");
        ++pState->connects;
        pConnected = true;
    }
    // A connection is counted only while connected, so repeated calls and the destructor do not
    // count twice.
    void Disconnect() override
    {
        if (pConnected)
            ++pState->disconnects;
        pConnected = false;
    }
    QString DBGetTableNames() override { return QStringLiteral("orders"); }
    // The sections after the names are left empty, so a caller reading field types from them gets
    // an empty text.
    QString DBGetTableFieldNames() override { return pState->fields.join(kComma) + QStringLiteral(";;;"); }

    QString DBReadRecordByKey(bool exact, const QString &keyField, const QString &keyVariable, DefnParams *variables,
                              Email *email) override
    {
        const int row = Find(exact, keyField, Key(keyVariable, variables, email));
        return row < 0 ? QString() : RecordText(row);
    }
    // The duplicate check is always exact, whatever exactness the other statements use. The new
    // row starts empty except for its key.
    QString DBCreateNewRecord(bool allowDuplicates, const QString &keyField, const QString &keyVariable,
                              DefnParams *variables, DefnParams *fieldMap, Email *email) override
    {
        const QString key = Key(keyVariable, variables, email);
        if (!allowDuplicates && Find(true, keyField, key) >= 0)
            return QString();
        QStringList row;
        for (int i = 0; i < pState->fields.size(); ++i)
            row << QString();
        row[Column(keyField)] = key;
        pState->rows.append(row);
        // As the real back ends: no record when a value cannot be had.
        try {
            Fill(int(pState->rows.size()) - 1, variables, fieldMap, email);
        } catch (...) {
            pState->rows.removeLast();
            throw;
        }
        // This returns the first row with an exact key match, which is the earliest such row when
        // duplicates are allowed.
        return RecordText(Find(true, keyField, key));
    }
    // Only the first matching row is filled; an empty result means no row matched.
    QString DBUpdateRecord(bool exact, const QString &keyField, const QString &keyVariable, DefnParams *variables,
                           DefnParams *fieldMap, Email *email) override
    {
        const int row = Find(exact, keyField, Key(keyVariable, variables, email));
        if (row < 0)
            return QString();
        Fill(row, variables, fieldMap, email);
        return RecordText(row);
    }
    void DBDeleteRecord(bool exact, const QString &keyField, const QString &keyVariable, DefnParams *variables,
                        Email *email) override
    {
        const QString key = Key(keyVariable, variables, email);
        // The search restarts after each removal because the indices after it shift; every
        // matching row goes.
        for (int row = Find(exact, keyField, key); row >= 0; row = Find(exact, keyField, key))
            pState->rows.removeAt(row);
    }

private:
    // Throws when not connected, before the key is extracted. A key equal to both fault keys fails
    // as a DatabaseControllerException, because that check comes first.
    QString Key(const QString &keyVariable, DefnParams *variables, Email *email)
    {
        if (!pConnected)
            throw DatabaseControllerException(0, "2;ODBC error;Not connected.");
        const QString key = email->ExtractVariableValue(*variables, keyVariable);
        if (!pState->failingKey.isEmpty() && key == pState->failingKey)
            throw DatabaseControllerException(0, "2;ODBC error;Statement failed for key " + key + ".");
        if (!pState->busyKey.isEmpty() && key == pState->busyKey)
            throw DatabaseBusyException(0, "2;ODBC error;Statement timed out for key " + key + ".");
        return key;
    }
    int Column(const QString &field) const { return int(pState->fields.indexOf(field)); }
    // Returns the first row that matches, or -1 for an unknown key field. With exact off, key
    // "order" matches a stored "Order-1001", and "100" matches "1001".
    int Find(bool exact, const QString &keyField, const QString &key) const
    {
        const int column = Column(keyField);
        for (int row = 0; column >= 0 && row < pState->rows.size(); ++row) {
            const QString &value = pState->rows.at(row).at(column);
            if (exact ? value == key : value.contains(key, Qt::CaseInsensitive))
                return row;
        }
        return -1;
    }
    // Each mapping names a column and the variable whose value fills it. Columns not in fields are
    // skipped, and a null fieldMap changes nothing.
    void Fill(int row, DefnParams *variables, DefnParams *fieldMap, Email *email)
    {
        for (int i = 0; fieldMap && i < fieldMap->Count(); ++i) {
            const QString field = fieldMap->Key(i);
            const int column = Column(field);
            if (column >= 0)
                pState->rows[row][column] =
                    email->ExtractVariableValue(*variables, fieldMap->GetAttribute(field).ToString());
        }
    }
    // The ODBC form: no record id, then one tab-led slot per field.
    QString RecordText(int row) const { return kFieldSeparator + pState->rows.at(row).join(kFieldSeparator); }

    std::shared_ptr<TableState> pState;
};
