/*
 * Sends the Entourage Get Data event through the test sender when one is set. Otherwise it runs a
 * bundled AppleScript with the folder name and message position and returns the script's output as
 * UTF-8 text.
 */
#include "sources/clients/EntourageAppleEvent.h"

#include "platform/AppleScriptBridge.h"
#include "platform/ResourceFolder.h"

namespace {
EntourageAppleEvent::Sender &senderSlot()
{
    // A single sender serves the whole process; this function-local static is built on first use.
    static EntourageAppleEvent::Sender sender;
    return sender;
}
}

EntourageAppleEvent::Reply EntourageAppleEvent::Send() const
{
    if (senderSlot())
        return senderSlot()(*this);
    Reply reply;
    const QString script = ResourceFolder::FilePath(QStringLiteral("applescripts/Entourage Get Data.applescript"));
    const AppleScriptResult result =
        AppleScriptBridge::RunScriptFile(script, {FolderName, QString::number(MessagePosition)});
    reply.Sent = result.Succeeded;
    if (reply.Sent) {
        reply.Text = result.Output.toUtf8();
        // osascript hands every text over as UTF-8.
        reply.Encoding = "UTF-8";
    }
    return reply;
}

void EntourageAppleEvent::SetSender(Sender sender)
{
    senderSlot() = std::move(sender);
}
