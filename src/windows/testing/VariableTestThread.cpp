#include "windows/testing/VariableTestThread.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/CancelException.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/browsing/EmailBrowserList.h"
#include "windows/pages/DefinitionPagesWindow.h"
#include "windows/pages/VariablePanel.h"
#include "windows/testing/VariableTestWindow.h"

namespace VariableTestThreadParts {

const QString kVariableName = QStringLiteral("VariableName");
const QString kValue = QStringLiteral("Value");
const QString kConnectionLost = QStringLiteral(
    "Connection lost to email server;+ has unexpectedly lost its connection to the email server  and therefore "
    "cannot proceed with processing the current scanning definition.");
// The mail-source page names no source the program can read (no mode chosen, or a mail client
// it does not know): there is nothing to test on.
const QString kNoSource = QStringLiteral(
    "No email source defined;+ is unable to test the variable because the scanning definition does not name an "
    "email source that it can read. Please choose the email server, email client or email files on the definition's "
    "email page and try again.");

}

VariableTestThread::VariableTestThread(DefinitionPagesWindow *parentWindow)
    : pParentWindow(parentWindow)
{
    gCancelled = false;
    connect(this, &Thread::Finished, this, [this] { Ended(); });
}

VariableTestThread::~VariableTestThread()
{
    // A test still parked in a wait unwinds while the members it uses are still here.
    Kill();
    if (pEmailController)
        pEmailController->SetProgressControl(nullptr);
}

void VariableTestThread::Run()
{
    Thread::Run();
}

bool VariableTestThread::IsRunning() const
{
    return State() != NotRunning;
}

void VariableTestThread::Close()
{
    if (IsRunning()) {
        // The test's own cancel handling runs now, on its fiber: the source is closed and the
        // window may close again.
        Kill();
        gCancelled = false;
    }
    if (UTDisplayWindowOpen())
        pDisplayWindow->close();
}

bool VariableTestThread::UTDisplayWindowOpen() const
{
    if (!pDisplayWindow)
        return false;
    return gWindowHandler ? gWindowHandler->WindowExists(pDisplayWindow.data()) : pDisplayWindow->isVisible();
}

void VariableTestThread::Event_Run()
{
    Process();
}

void VariableTestThread::Process()
{
    namespace Parts = VariableTestThreadParts;
    if (!pParentWindow)
        return;
    try {
        if (!UTDisplayWindowOpen())
            pDisplayWindow = new VariableTestWindow(this, pParentWindow->GetDefinitionName(), pParentWindow);
        SetPriority(10);
        if (!pEmailController) {
            // The source reads its settings from the group while it lives.
            pEmailDetails = pParentWindow->EmailDetails_PN()->CurrentValues();
            pEmailController = EmailBrowserList::SourceForReading(*pEmailDetails, nullptr);
            if (!pEmailController)
                throw ApplicationException(0, gError->BuildMessage(Parts::kNoSource, 2, QString()));
        }
        pEmailController->SetProgressControl(pDisplayWindow->Progress_ASC());

        pVariables = pParentWindow->Variables_PN()->CurrentValues();
        pEmailSelectionDetails = pParentWindow->EmailSelection_PN()->CurrentValues();
        pVariable = qobject_cast<VariablesPanel *>(pParentWindow->Variables_PN())->SelectedVariable_PN()->CurrentValues();
        const QString name = pVariable->GetAttribute(Parts::kVariableName).ToString();
        pVariables->SetAttribute(name, pVariable);
        // Only the field "body" itself; the page's "Body of Email" fetches each body on demand.
        pBodyType = pEmailSelectionDetails->GetAttribute(QStringLiteral("SelectEmailFieldName"))
                        .ToString()
                        .compare(QStringLiteral("body"), Qt::CaseInsensitive)
                    == 0;

        pDisplayWindow->Reset(name);
        pDisplayWindow->show();
        pDisplayWindow->SetAllowClose(false);
        UTScan(name);
        pEmailController->DisconnectServer();
    } catch (const EmailServerDisconnectionException &) {
        UTCloseSource();
        gError->Display(Parts::kConnectionLost, 1, QString());
    } catch (const ApplicationException &error) {
        UTCloseSource();
        gError->Display(error);
    } catch (const FileIOException &error) {
        // Said on the result window, which the test leaves open.
        UTCloseSource();
        gError->DisplayUnreadableFile(error, pDisplayWindow);
    } catch (const CancelException &) {
        UTCloseSource();
    }
    if (pDisplayWindow)
        pDisplayWindow->TestComplete();
    SetPriority(5);
}

void VariableTestThread::UTScan(const QString &variableName)
{
    pEmailController->ConnectServer();
    const int variables = pVariables->Count();
    while (true) {
        gDelay(0);
        QString mailbox;
        qint32 number = 0;
        const std::shared_ptr<Email> email = pBodyType ? pEmailController->GetNextMessage(mailbox, number)
                                                       : pEmailController->GetNextMessageSummary(mailbox, number);
        if (!email)
            break;
        pDisplayWindow->SetProgress(QStringLiteral("scanning message ") + QString::number(number) + QStringLiteral(" of '")
                                    + mailbox + QStringLiteral("'"));
        if (email->IsSelected(pEmailSelectionDetails.get())) {
            const QString value = email->ExtractVariableValue(*pVariables, variableName);
            pDisplayWindow->AddResult(QStringLiteral("Msg No. ") + QString::number(number) + QStringLiteral(": "), value);
            // No value of this message, a complex variable's inputs included, reaches the next.
            for (int index = 0; index < variables; ++index) {
                if (const std::shared_ptr<DefnParams> variable = pVariables->GetAttribute(pVariables->Key(index)).ToGroup())
                    if (variable->HasKey(VariableTestThreadParts::kValue))
                        variable->Remove(VariableTestThreadParts::kValue);
                gDelay(0);
            }
        }
        gDelay(0);
    }
}

// After a failure: a source that cannot be closed either changes nothing now.
void VariableTestThread::UTCloseSource()
{
    if (!pEmailController)
        return;
    try {
        pEmailController->DisconnectServer();
    } catch (const ApplicationException &) {
    } catch (const CancelException &) {
    }
}
