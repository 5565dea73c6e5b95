#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The Get Data Apple event that asks Entourage for the source of one message: event "core"
// "getd" to the application "OPIM", requested type "TEXT", direct object the property "mSrc"
// of the element "msg " at a position in the element "cFld" of a name.
struct EntourageAppleEvent {
    QString EventClass = QStringLiteral("core");
    QString EventID = QStringLiteral("getd");
    QString TargetSignature = QStringLiteral("OPIM");
    QString RequestedType = QStringLiteral("TEXT");
    QString FolderClass = QStringLiteral("cFld");
    QString FolderName;
    QString MessageClass = QStringLiteral("msg ");
    qint32 MessagePosition = 0;
    QString Property = QStringLiteral("mSrc");

    struct Reply {
        bool Sent = false;
        // The reply's direct parameter as text.
        QByteArray Text;
        // The encoding the text is known to be in; empty when the receiver declares it.
        QByteArray Encoding;
    };
    using Sender = std::function<Reply(const EntourageAppleEvent &)>;

    // Sends the event and waits for the reply. Where there is no Apple event manager the event
    // goes through osascript, as a fixed script that receives the folder name and position as
    // arguments (never as script text).
    Reply Send() const;
    // Tests answer the event themselves; an empty sender restores the real one.
    static void SetSender(Sender sender);
};
