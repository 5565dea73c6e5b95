/*
 * Runs a scan over every definition named in the definitions folder's processing list, writing
 * everything it does into one report. For each definition it loads and validates the file,
 * connects the message source and the optional database, and reads messages one at a time. Each
 * selected message gets a database step and, if configured, a queued notification email, then a
 * success or failure action at its source. Event_Run calls UTProcess, which calls
 * UTProcessDefinition and UTRunDefinition; UTRunDefinition calls UTProcessEmail, UTCarryOutOutcome
 * and UTAct. The report builder, the five statistics, the held actions and the actions awaiting
 * confirmation (both keyed by message number) are shared across these calls. Teardown order
 * matters: held actions are settled, then the source session ends, then the report element closes,
 * then the database disconnects.
 */
#include "processing/ProcessingController.h"

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionsFolder.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "email/Email.h"
#include "email/EmailPatternException.h"
#include "errors/ApplicationException.h"
#include "errors/EmailControllerException.h"
#include "errors/EmailMessageExceptions.h"
#include "errors/EmailServerDisconnectionException.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "errors/FileXMLException.h"
#include "notification/MIMEBuilder.h"
#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "platform/CancelException.h"
#include "reports/ReportBuilder.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/BaseWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>

namespace {

// Used only by clause 0 of DefinitionClause, built with no arguments, in place of the exception's
// own text when the source connection drops.
const QString kLostConnection = QStringLiteral(
    "Connection lost to email server;+ has unexpectedly lost its connection to the email server  and therefore "
    "cannot proceed with processing the current scanning definition.");
const QString kAlreadyWritten =
    QStringLiteral("Record already on the database with the same key and values; not added again.");
// UTLoadDefinition fills it with three arguments in this order: the file type, the file name and
// the reason.
const QString kUnreadableDefinition = QStringLiteral(
    "Unable to read scanning definition;+ is unable to read the * file '*' because *.");
const QString kMissingDefinitionReason = QStringLiteral("it does not exist");

// The monotonic clock the durations are taken from, in nanoseconds.
qint64 Now()
{
    // The timer starts on the first call, so the first reading is near zero; only differences
    // between readings are used, in AddElapsed.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed();
}

bool IsTrue(const QString &text)
{
    // Case-insensitive, so "TRUE" counts; any other text, including an empty one, is false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString Text(const std::shared_ptr<DefnParams> &group, const QString &key)
{
    // An absent group reads as an empty string, so optional groups need no check at the caller.
    return group ? group->GetAttribute(key).ToString() : QString();
}

qint32 Number(const std::shared_ptr<DefnParams> &group, const QString &key)
{
    // An absent group reads as 0; the attribute's number is converted to qint32.
    return group ? qint32(group->GetAttribute(key).ToNumber()) : 0;
}

// The clause of the definition's handler that takes the exception, from the given clause on:
// the six classes that end only the current definition, in the order they are tried. -1 when
// none does. entry receives the report text of that clause.
int DefinitionClause(const std::exception_ptr &error, int from, QString &entry)
{
    try {
        // Rethrowing is how the type held by an exception_ptr is examined; anything not derived
        // from ApplicationException falls to the catch-all and gives -1.
        std::rethrow_exception(error);
    } catch (const ApplicationException &exception) {
        // Each flag tests one class. An exception that is several of these sets several flags, and
        // the lowest index at or after from wins.
        const bool matches[] = {
            dynamic_cast<const EmailServerDisconnectionException *>(&exception) != nullptr,
            dynamic_cast<const ScriptException *>(&exception) != nullptr,
            dynamic_cast<const ScriptExecutionException *>(&exception) != nullptr,
            dynamic_cast<const EmailControllerException *>(&exception) != nullptr,
            dynamic_cast<const NoInternetException *>(&exception) != nullptr,
            dynamic_cast<const DatabaseControllerException *>(&exception) != nullptr,
        };
        // Starting at from skips clauses already tried. For example, from = 3 with a plain
        // disconnection exception (flag 0 only) returns -1.
        for (int clause = from; clause < int(std::size(matches)); ++clause) {
            if (!matches[clause])
                continue;
            // Only the disconnection clause swaps the exception's text for the fixed
            // lost-connection message.
            entry = clause == 0 ? gError->BuildMessageText(kLostConnection, QString()) : exception.GetMessageText();
            return clause;
        }
    } catch (...) {
    }
    return -1;
}

// What the report says of a fault that ends the run.
QString FaultText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApplicationException &exception) {
        const QString text = exception.GetMessageText();
        // An ApplicationException with no built message text falls back to its Message field.
        return text.isEmpty() ? exception.Message : text;
    } catch (const RuntimeException &exception) {
        // Adds ": " and the message only when the message is non-empty.
        return gHandleException(exception) + (exception.Message.isEmpty() ? QString() : QStringLiteral(": ") + exception.Message);
    } catch (const std::exception &exception) {
        return gHandleException(exception);
    } catch (...) {
    }
    // Reached for a thrown object that matches none of the three classes.
    return QStringLiteral("Unknown exception");
}

ProcessingController::AppleScriptRunnerFunction &AppleScriptRunner()
{
    // One runner shared by every ProcessingController and set through SetAppleScriptRunner; while
    // it is unset, UTRunDefinition reports every script as failed.
    static ProcessingController::AppleScriptRunnerFunction runner;
    return runner;
}

ProcessingController::StoppedDefinitionSink &StoppedDefinition()
{
    // One sink shared by every instance, set through SetStoppedDefinitionSink.
    static ProcessingController::StoppedDefinitionSink sink;
    return sink;
}

void TellStoppedDefinition()
{
    // Called whenever a definition stops short of a full run; without a sink it does nothing.
    if (StoppedDefinition())
        StoppedDefinition()();
}

} // namespace

void ProcessingController::SetAppleScriptRunner(AppleScriptRunnerFunction runner)
{
    // Replaces the runner for every instance, including one that is already running.
    AppleScriptRunner() = std::move(runner);
}

void ProcessingController::SetStoppedDefinitionSink(StoppedDefinitionSink sink)
{
    StoppedDefinition() = std::move(sink);
}

ProcessingController::ProcessingController(BaseWindow *parentWindow, DefinitionsFolder *definitionsFolder,
                                           ActionStatusControl *operationDisplay,
                                           ActionStatusControl *progressDisplay)
    : pParentWindow(parentWindow)
    , pDefinitionsFolder(definitionsFolder)
    , pOperationDisplay(operationDisplay)
    , pProgressDisplay(progressDisplay)
{
}

ProcessingController::~ProcessingController()
{
    // The fiber's frames refer to this object's members: unwind it while they still exist.
    Kill();
}

void ProcessingController::Event_Run()
{
    try {
        UTProcess();
        UTTerminateSession();
        // The window is told last, after UTTerminateSession has written the report and dropped the
        // connections.
        UTCallBack(Ending::Finished);
    } catch (const CancelException &) {
        try {
            // pReportBuilder is null if the cancel came before UTProcess created it, or after
            // UTTerminateSession had already moved it out.
            if (pReportBuilder) {
                pReportBuilder->CloseTransaction();
                pReportBuilder->AddCancellation(QStringLiteral("Cancelled by user"));
            }
            UTTerminateSession();
            UTCallBack(Ending::Cancelled);
        } catch (const CancelException &) {
            // A second cancel while the first is wound up: the run is over either way.
        }
    } catch (const std::exception &) {
        // Whatever the fault, the report is written and the window leaves its running state (so
        // the program can still be closed); then the fault goes to the last-resort handler.
        const std::exception_ptr error = std::current_exception();
        // The sink is told before any report writing, so it learns of the stop even if writing the
        // report fails.
        TellStoppedDefinition();
        try {
            if (pReportBuilder) {
                pReportBuilder->CloseTransaction();
                pReportBuilder->AddFatalError(FaultText(error));
            }
            UTTerminateSession();
        } catch (const std::exception &) {
        }
        try {
            UTCallBack(Ending::Fault);
        } catch (const std::exception &) {
        }
        // The original exception leaves with its own type once cleanup and the window callback are
        // done.
        std::rethrow_exception(error);
    }
}

void ProcessingController::UTCallBack(Ending ending)
{
    // Without a window, every ending passes silently.
    if (!pParentWindow)
        return;
    switch (ending) {
    case Ending::Finished:
        pParentWindow->WindowFinishCallback();
        break;
    case Ending::Cancelled:
        pParentWindow->WindowCancelCallback();
        break;
    case Ending::Fault:
        pParentWindow->WindowFaultCallback();
        break;
    }
}

void ProcessingController::UTProcess()
{
    // Index-aligned with pStatisticValue and passed together to CloseReport: 0 to 2 are durations
    // in microseconds (total, database, notification) and 3 and 4 count successes and failures.
    pStatisticDesc = {
        QStringLiteral("Total time taken to process definition(s)"),
        QStringLiteral("Total amount of time taken to process database records"),
        QStringLiteral("Total amount of time taken to process notification email"),
        QStringLiteral("Total number of email processed without error"),
        QStringLiteral("Total number of email processed with errors"),
    };
    // Zeroed so values from an earlier run on this controller do not carry over.
    pStatisticValue.fill(0);
    const qint64 start = Now();
    SetPriority(10);
    // A new report per run; every later step writes into it until UTTerminateSession moves it out.
    pReportBuilder = std::make_unique<ReportBuilder>(gReportFolder);
    pReportBuilder->OpenReport();
    pProcessList = pDefinitionsFolder ? pDefinitionsFolder->GetDefinitionProcessingList() : QString();
    // The empty check keeps split from returning a single empty name, which would otherwise be
    // processed as a definition.
    const QStringList names = pProcessList.isEmpty() ? QStringList() : pProcessList.split(kComma);
    for (const QString &name : names) {
        pDefnName = name;
        ShowOperation(QStringLiteral("Processing definition '") + pDefnName + QStringLiteral("' ..."));
        // False covers an unreadable file, failed validation and a definition-level fault handled
        // by UTHandleDefinitionException; a cancel or an unhandled fault leaves the loop by
        // exception instead.
        if (!UTProcessDefinition())
            TellStoppedDefinition();
        Thread::Yield();
    }
    // Measured only when the loop completes; after a cancel or a fault the total time stays 0.
    AddElapsed(pStatisticValue[0], start);
}

bool ProcessingController::UTProcessDefinition()
{
    // The folder pointer is safe to use here because names is empty when there is no folder, so
    // this method is never reached without one.
    const QString file = pDefinitionsFolder->GetDefinitionFile(pDefnName);
    const std::unique_ptr<Definition> definition = UTLoadDefinition(file);
    if (!definition)
        return false;
    ShowProgress(QStringLiteral("Loading and validating definition..."));
    // Cleared so validation counts only this definition's errors.
    gError->Clear();
    try {
        if (!UTLoadAndValidateDefinition(definition.get()))
            return false;
        UTRunDefinition();
        return true;
    } catch (const CancelException &) {
        // A cancel passes through to Event_Run and ends the whole run, not just this definition.
        throw;
    } catch (const std::exception &) {
        // Passed on as an exception_ptr so the handler can retry the exception against later
        // clauses.
        UTHandleDefinitionException(std::current_exception());
        return false;
    }
}

// A file dropped or copied into the folder may hold no readable definition: that fails its own
// definition only, as a failed validation does.
std::unique_ptr<Definition> ProcessingController::UTLoadDefinition(const QString &file)
{
    QString reason;
    try {
        // A definition made for a missing file would be a new, empty one: the run would report
        // what it lacks, not that the file is gone.
        if (file.isEmpty() || !QFileInfo::exists(file))
            reason = kMissingDefinitionReason;
        else
            return std::make_unique<Definition>(file);
    } catch (const FileXMLException &) {
        // The reason is a fixed text supplied by Definition; for an IO failure the exception's own
        // reason is used instead.
        reason = Definition::kInvalidXMLReason;
    } catch (const FileIOException &error) {
        reason = error.GetReason();
    }
    // The element is opened with no database or source so that the error is filed under this
    // definition's name.
    pReportBuilder->OpenDefinition(pDefnName, nullptr, nullptr);
    // Falls back to the definition's name when the folder gave no path.
    const QString fileName = file.isEmpty() ? pDefnName : QFileInfo(file).fileName();
    pReportBuilder->AddFatalError(
        gError->BuildMessageText(kUnreadableDefinition, Errors::Arguments({Definition::kFileType, fileName, reason})));
    return nullptr;
}

void ProcessingController::UTHandleDefinitionException(std::exception_ptr error)
{
    // from only grows, so the loop runs at most six times. For example, a disconnection matches
    // clause 0; if UTTerminateDefinition then throws an EmailControllerException, that is tried
    // from 1 and matched at 3; a further disconnection is tried from 4, no clause matches, and it
    // is rethrown.
    int from = 0;
    while (error) {
        QString entry;
        const int clause = DefinitionClause(error, from, entry);
        // An exception that no clause takes ends the whole run through Event_Run's fault path.
        if (clause < 0)
            std::rethrow_exception(error);
        // Cleared before the clause runs, so a clause that completes ends the loop.
        error = nullptr;
        try {
            if (pReportBuilder)
                pReportBuilder->AddNonFatalError(entry);
            UTTerminateDefinition();
        } catch (const CancelException &) {
            throw;
        } catch (const std::exception &) {
            // A failure of the clause itself is tried against the clauses below it.
            error = std::current_exception();
            from = clause + 1;
        }
    }
}

bool ProcessingController::UTLoadAndValidateDefinition(Definition *definition)
{
    try {
        const auto take = [definition](const QString &name) {
            // An absent group comes back null and validate skips it.
            return definition->GetAttribute(name).ToGroup();
        };
        const auto validate = [definition](const std::shared_ptr<DefnParams> &group) {
            if (group)
                group->Validate(definition);
        };
        // Groups are taken and validated in a fixed order, and each is stored in a member that
        // UTRunDefinition reads later.
        pEmailDetails = take(QStringLiteral("EmailDetails"));
        validate(pEmailDetails);
        pEmailSelectionDetails = take(QStringLiteral("EmailSelectionDetails"));
        validate(pEmailSelectionDetails);
        pVariables = take(QStringLiteral("VariablesDetails"));
        validate(pVariables);
        pDatabaseDetails = take(QStringLiteral("DatabaseDetails"));
        validate(pDatabaseDetails);
        pDatabaseSelectionDetails = take(QStringLiteral("DatabaseSelectionDetails"));
        validate(pDatabaseSelectionDetails);
        pFieldMappings = take(QStringLiteral("DatabaseFieldsDetails"));
        validate(pFieldMappings);
        pNotificationEmailDetails = take(QStringLiteral("NotificationEmailDetails"));
        // The notification group is validated only when sending is switched on, so settings for a
        // disabled notification cannot fail the definition.
        pNotificationEmailToBeSent = IsTrue(Text(pNotificationEmailDetails, QStringLiteral("NotificationSendEmail")));
        if (pNotificationEmailToBeSent)
            validate(pNotificationEmailDetails);
        pAppleScriptDetails = take(QStringLiteral("AppleScriptDetails"));
        validate(pAppleScriptDetails);

        // An error count below zero is taken as no errors, and the definition goes on to run.
        if (gError->GetErrorCount() < 0)
            return true;
        pReportBuilder->OpenDefinition(pDefnName, nullptr, nullptr);
        pReportBuilder->AddFatalError(QStringLiteral("Validation testing failed ..."));
        const std::shared_ptr<ErrorList> list = gError->GetErrorList();
        // The index runs from 0 through GetMessageCount inclusive, and each entry is numbered from
        // 1 in the report.
        for (qint32 i = 0; list && i <= list->GetMessageCount(); ++i) {
            pReportBuilder->AddFatalError(QStringLiteral("   ") + QString::number(i + 1) + QStringLiteral(". ")
                                          + list->GetMessageBody(i));
            Thread::Yield();
        }
        return false;
    } catch (const std::exception &) {
        // The failure is recorded in this definition's element.
        pReportBuilder->OpenDefinition(pDefnName, nullptr, nullptr);
        // The element is opened before rethrowing, so the handler's error and
        // UTTerminateDefinition's close go to this definition.
        throw;
    }
}

void ProcessingController::UTRunDefinition()
{
    if (!pEmailDetails)
        throw NilObjectException(QStringLiteral("The definition has no message source group"));
    // The group builds the source and is given the progress display; an object that is not an
    // IEmailController casts to null and fails the definition.
    pEmailController = std::dynamic_pointer_cast<IEmailController>(pEmailDetails->GetProcessObject(pProgressDisplay));
    if (!pEmailController)
        throw NilObjectException(QStringLiteral("The definition's message source could not be made"));
    // Selecting on the body needs full messages; any other field needs only a summary (see the
    // fetch below).
    pBodyType = Text(pEmailSelectionDetails, QStringLiteral("SelectEmailFieldName"))
                    .compare(QLatin1String("body"), Qt::CaseInsensitive) == 0;
    pFieldNames = Text(pDatabaseDetails, QStringLiteral("DatabaseTableFieldNames"));
    pDatabaseMode = Number(pDatabaseDetails, QStringLiteral("DatabaseMode"));
    pKeyField = Text(pDatabaseSelectionDetails, QStringLiteral("KeyFieldName"));
    pKeyVariable = Text(pDatabaseSelectionDetails, QStringLiteral("KeyVariableName"));
    pAllowDuplicates = IsTrue(Text(pDatabaseSelectionDetails, QStringLiteral("KeyAllowDuplicates")));
    pExactMatching = IsTrue(Text(pDatabaseSelectionDetails, QStringLiteral("KeyExactMatching")));
    // Mode 0 or below means no database, and UTProcessEmail then skips its database step.
    if (pDatabaseMode > 0) {
        pDatabaseController =
            std::dynamic_pointer_cast<DatabaseController>(pDatabaseDetails->GetProcessObject(pProgressDisplay));
        if (!pDatabaseController)
            throw NilObjectException(QStringLiteral("The definition's database could not be made"));
        pDatabaseController->Connect();
        // Only a notification reads the record after it is written.
        pDatabaseController->SetRecordRead(pNotificationEmailToBeSent);
    }
    if (pNotificationEmailToBeSent)
        pAttachmentCache = std::make_shared<Dictionary<std::shared_ptr<NotificationAttachment>>>();
    pReportBuilder->OpenDefinition(pDefnName, pDatabaseController.get(), pEmailController.get());
    pEmailController->ConnectServer();
    // Alerts raised while connecting are reported before the first message.
    UTReportAlerts();

    for (;;) {
        // Gives way and takes a cancel before each fetch, without the 10 ms sleep (a wait may
        // end early): sleeping would cap a run at 100 messages a second.
        gDelay(0);
        // Passes false during the loop; the forced settle of all held actions comes after it.
        UTSettleHeld(false);
        // Confirmations that arrived since the last message are written into their own messages'
        // transactions.
        UTSettleConfirmations(*pEmailController);
        std::shared_ptr<Email> email;
        try {
            // The call fills rMailboxName and rMessageNo. They then label the transaction and
            // progress text, are passed to the actions, and key the held and awaited entries.
            email = pBodyType ? pEmailController->GetNextMessage(rMailboxName, rMessageNo)
                              : pEmailController->GetNextMessageSummary(rMailboxName, rMessageNo);
        } catch (const UnreadableEmailException &exception) {
            // Nothing to select or extract: the message fails, and the next one is read.
            pReportBuilder->OpenTransaction(rMailboxName, QString());
            pReportBuilder->AddNonFatalError(exception.GetMessageText());
            UTCarryOutOutcome(false);
            continue;
        }
        // A null message means the source has no more to give.
        if (!email)
            break;
        const QString label = QStringLiteral("message ") + QString::number(rMessageNo) + QStringLiteral(" of '")
            + rMailboxName + QStringLiteral("'");
        ShowProgress(label + QStringLiteral(" : Scanning text "));
        try {
            // A message that is not selected gets no transaction and no action, and stays where it
            // is.
            if (email->IsSelected(pEmailSelectionDetails.get()))
                UTProcessEmail(*email, label);
        } catch (const EmailGoneException &exception) {
            // Another program removed it while its body was read, before anything was written for
            // it: nothing is left to do with it, and the run goes on.
            if (pReportBuilder->OpenedTransaction()) {
                pReportBuilder->AddWarning(exception.GetMessageText());
                pReportBuilder->CloseTransaction();
            }
        }
        UTReportAlerts();
    }
    // Forces every held action that remains before the final alerts and notes.
    UTSettleHeld(true);
    UTReportAlerts();
    // Notes from the source about messages left behind are added at definition level.
    for (const QString &note : pEmailController->GetMessagesLeftNotes())
        pReportBuilder->AddWarning(note);

    if (pAppleScriptDetails) {
        const QString name = Text(pAppleScriptDetails, QStringLiteral("AppleScriptName"));
        // A name that DefnValue reads as none skips the script step entirely.
        if (!DefnValue(name).IsNone()) {
            ShowProgress(QStringLiteral("Executing script/application ") + name);
            // An unset runner counts as a failure, as does a runner returning false.
            if (AppleScriptRunner() && AppleScriptRunner()(name))
                pReportBuilder->AddFunction(QStringLiteral("AppleScript/Application '") + name
                                            + QStringLiteral("' executed successfully."));
            else
                pReportBuilder->AddFunctionError(QStringLiteral("Execution of AppleScript/Application '") + name
                                                 + QStringLiteral("' FAILED."));
        }
    }
    // Also ends the source session and disconnects the database.
    UTTerminateDefinition();
}

void ProcessingController::UTProcessEmail(Email &email, const QString &label)
{
    // Every variable is extracted afresh for this message, on first use.
    for (int i = 0; pVariables && i < pVariables->Count(); ++i) {
        // Removing Value forces a fresh extraction, so the previous message's value cannot leak
        // into this one.
        const std::shared_ptr<DefnParams> variable = pVariables->GetAttribute(pVariables->Key(i)).ToGroup();
        if (variable && variable->HasKey(QStringLiteral("Value")))
            variable->Remove(QStringLiteral("Value"));
        Thread::Yield();
    }
    pReportBuilder->OpenTransaction(rMailboxName, email.GetMessageId());

    bool success = true;
    // The database now holds this message's change: the message must not be processed again,
    // or a later run writes its record a second time. A notification that cannot be made then
    // is reported, and the message still takes its success action. Without such a change the
    // message fails and stays at its source, so a later run makes its notification.
    bool committed = false;
    // Any exception other than EmailPatternException leaves here with the transaction open, and
    // the handlers above this method deal with it.
    try {
        if (pDatabaseController) {
            const qint64 start = Now();
            success = UTUpdateDatabase(email, label);
            // Only modes 1 to 4 change the database; mode 5 only reads, so it never sets
            // committed.
            committed = success && pDatabaseMode >= 1 && pDatabaseMode <= 4;
            AddElapsed(pStatisticValue[1], start);
        }
        if (success && pNotificationEmailToBeSent) {
            ShowProgress(label + QStringLiteral(" : Creating output email "));
            const qint64 start = Now();
            // For example, a record written in mode 1 followed by a failed notification gives
            // false || true = true. A mode 5 read followed by a failed notification gives false,
            // so the message takes its failure action.
            success = UTCreateNotificationEmail(email) || committed;
            AddElapsed(pStatisticValue[2], start);
        }
    } catch (const EmailPatternException &exception) {
        // A variable whose pattern does not compile has no value: the message fails, and keeps
        // its place at the source, rather than have that value stored empty.
        pReportBuilder->AddNonFatalError(exception.GetMessageText());
        // For example, a pattern error met during the notification after a mode 2 update leaves
        // success true.
        success = committed;
    }
    // Extraction warnings are reported whatever the outcome, before the outcome closes the
    // transaction.
    const QStringList warnings = email.GetExtractionWarnings();
    for (const QString &warning : warnings)
        pReportBuilder->AddWarning(warning);
    UTCarryOutOutcome(success);
}

void ProcessingController::UTCarryOutOutcome(bool success)
{
    // Held only when holding is allowed and the source agrees to defer the action. The transaction
    // is saved so UTSettleHeld can reopen it, and nothing is counted until then.
    if (success && UTMayHoldAction() && pEmailController->HoldSuccessProcessing(rMessageNo)) {
        pHeldActions.append({rMessageNo, pReportBuilder->OpenedTransaction()});
        pReportBuilder->CloseTransaction();
        return;
    }
    // A success action the server refuses turns into a failure action on the same message and
    // counts as a failure.
    if (success && UTAct(&IEmailController::PerformSuccessProcessing, rMessageNo)) {
        ++pStatisticValue[3];
        // Marked as counted, so a later refusal in UTSettleConfirmations can move the count from
        // successes to failures.
        if (const auto awaiting = pAwaitingConfirmation.find(rMessageNo); awaiting != pAwaitingConfirmation.end())
            awaiting->counted = true;
    } else {
        // The failure action's own result is ignored: the message counts as failed either way.
        UTAct(&IEmailController::PerformFailureProcessing, rMessageNo);
        ++pStatisticValue[4];
    }
    pReportBuilder->CloseTransaction();
}

// action is PerformSuccessProcessing or PerformFailureProcessing, called through a member pointer;
// only the success action is tracked for confirmation.
bool ProcessingController::UTAct(QString (IEmailController::*action)(qint32), qint32 messageNo)
{
    // A server that refuses an action leaves the message where it was and the session in step:
    // that message fails, and the run goes on.
    // A success action that reports nothing now is told when its source confirms it, also when
    // the source fails on the way (a QUIT that ends a POP3 session for its deletions).
    const bool confirmable = action == &IEmailController::PerformSuccessProcessing;
    if (confirmable)
        pAwaitingConfirmation.insert(messageNo, {pReportBuilder->OpenedTransaction(), false});
    try {
        const QString line = (pEmailController.get()->*action)(messageNo);
        // A non-empty line means the action is done now; an empty one means its outcome arrives
        // later through TakeConfirmations.
        if (!line.isEmpty()) {
            pAwaitingConfirmation.remove(messageNo);
            pReportBuilder->AddAction(line);
        }
        return true;
    } catch (const EmailRefusedException &exception) {
        pAwaitingConfirmation.remove(messageNo);
        pReportBuilder->AddNonFatalError(exception.GetMessageText());
        return false;
    } catch (const EmailGoneException &exception) {
        // Another program took the message first: nothing is left to act on.
        pAwaitingConfirmation.remove(messageNo);
        pReportBuilder->AddWarning(exception.GetMessageText());
        // A message already gone counts as acted on, so a success action on it still counts as a
        // success.
        return true;
    }
}

bool ProcessingController::UTMayHoldAction() const
{
    // Holding is allowed only for mode 1 inserts with no notification, a key field set and
    // duplicates disallowed. A later run can then recognise the message by its written record
    // through DBReadRecordAsWritten.
    if (!pDatabaseController || pDatabaseMode != 1 || pNotificationEmailToBeSent)
        return false;
    return !DefnValue(pKeyField).IsNone() && !pAllowDuplicates;
}

void ProcessingController::UTSettleHeld(bool all)
{
    if (pHeldActions.isEmpty() || !pEmailController || !pReportBuilder)
        return;
    // all is passed through to the source; the end of the message loop and UTFinishHeld pass true.
    const QList<IEmailController::HeldOutcome> settled = pEmailController->SettleHeld(all);
    for (const IEmailController::HeldOutcome &outcome : settled) {
        const auto held = std::find_if(pHeldActions.begin(), pHeldActions.end(),
                                       [&](const HeldAction &action) { return action.messageNo == outcome.messageNo; });
        // Outcomes for message numbers that are not held are ignored.
        if (held == pHeldActions.end())
            continue;
        // Reopened so the lines land in the message's own transaction rather than the one
        // currently open.
        pReportBuilder->ReopenTransaction(held->transaction);
        const qint32 messageNo = held->messageNo;
        pHeldActions.erase(held);
        if (!outcome.gone.isEmpty()) {
            // Its record is written; another program took the message before its action.
            pReportBuilder->AddWarning(outcome.gone);
            // Counted as a success because its record is already written.
            ++pStatisticValue[3];
        } else if (outcome.refusal.isEmpty()) {
            // An empty line means the outcome is still to be confirmed; it is registered as
            // already counted, so a later refusal moves it from successes to failures.
            if (!outcome.line.isEmpty())
                pReportBuilder->AddAction(outcome.line);
            else
                pAwaitingConfirmation.insert(messageNo, {held->transaction, true});
            ++pStatisticValue[3];
        } else {
            pReportBuilder->AddNonFatalError(outcome.refusal);
            // A refused held action is followed by the failure action and counted as a failure.
            UTAct(&IEmailController::PerformFailureProcessing, messageNo);
            ++pStatisticValue[4];
        }
        pReportBuilder->CloseTransaction();
    }
}

void ProcessingController::UTReportAlerts()
{
    // Dereferences the source without a check; it is called only while a source is connected.
    const QStringList alerts = pEmailController->TakeAlerts();
    for (const QString &alert : alerts)
        pReportBuilder->AddWarning(alert);
}

void ProcessingController::UTSettleConfirmations(IEmailController &source)
{
    // The confirmations are taken from the source, so each one is handled only once.
    for (const IEmailController::HeldOutcome &outcome : source.TakeConfirmations()) {
        // take removes the entry; a message with no entry yields a default AwaitedAction whose
        // null transaction makes the loop skip it.
        const AwaitedAction awaited = pAwaitingConfirmation.take(outcome.messageNo);
        if (!awaited.transaction || !pReportBuilder)
            continue;
        pReportBuilder->ReopenTransaction(awaited.transaction);
        if (outcome.refusal.isEmpty()) {
            pReportBuilder->AddAction(outcome.line);
        } else {
            // Its record is written, but the message may still be at its source.
            pReportBuilder->AddNonFatalError(outcome.refusal);
            // For example, 5 counted successes become 4, and failures rise by one.
            if (awaited.counted)
                --pStatisticValue[3];
            ++pStatisticValue[4];
        }
        pReportBuilder->CloseTransaction();
    }
}

// The source's session ends before the definition's element closes: what the end confirmed
// goes into the messages' transactions.
void ProcessingController::UTEndSource()
{
    // Returns at once once the source has ended, since UTTerminateDefinition, UTTerminateSession
    // and UTDisconnect all call it.
    if (!pEmailController)
        return;
    // Moved out first so a failing disconnect is not tried again by a later step.
    const std::shared_ptr<IEmailController> source = std::move(pEmailController);
    std::exception_ptr failure;
    try {
        source->DisconnectServer();
    } catch (const std::exception &) {
        // Held back so confirmations are settled and the note written before the failure
        // propagates.
        failure = std::current_exception();
    }
    UTSettleConfirmations(*source);
    // Known only once the session has ended: the definition's, not a message's.
    if (const QString waiting = source->GetMessagesAwaitingRemovalNote(); pReportBuilder && !waiting.isEmpty()) {
        // Any open transaction is closed first so the note attaches to the definition, not to a
        // message.
        pReportBuilder->CloseTransaction();
        pReportBuilder->AddWarning(waiting);
    }
    // Whatever is unconfirmed by now is dropped; those messages keep only the lines already in
    // their transactions.
    pAwaitingConfirmation.clear();
    if (failure)
        std::rethrow_exception(failure);
}

bool ProcessingController::UTUpdateDatabase(Email &email, const QString &label)
{
    const qint32 mode = pDatabaseMode;
    const QString &keyField = pKeyField;
    const QString &keyVariable = pKeyVariable;
    const bool allowDuplicates = pAllowDuplicates;
    const bool exact = pExactMatching;
    // Safe to dereference, because UTProcessEmail calls this only when a database controller
    // exists.
    DatabaseController &database = *pDatabaseController;
    DefnParams *variables = pVariables.get();
    DefnParams *mappings = pFieldMappings.get();
    // A record that is empty or whitespace only counts as not found.
    const auto found = [](const QString &record) { return !record.trimmed().isEmpty(); };

    try {
        // Modes: 1 insert, 2 update, 3 delete, 4 update or insert, 5 read; any other value fails
        // the message without a report line.
        switch (mode) {
        case 1: {
            ShowProgress(label + QStringLiteral(" : Writing database "));
            const QString record =
                database.DBCreateNewRecord(allowDuplicates, keyField, keyVariable, variables, mappings, &email);
            // An empty result means no record was added.
            if (record.isEmpty()) {
                // This message's own record, written by a run that ended before the message left
                // its source: the message is done, and leaves now.
                const QString written =
                    allowDuplicates ? QString()
                                    : database.DBReadRecordAsWritten(keyField, keyVariable, variables, mappings, &email);
                if (!written.isEmpty()) {
                    // The stored record is kept for GetRecord, just as a new one would be.
                    UTBuildDatabaseRecord(pFieldNames, written);
                    pReportBuilder->AddAction(kAlreadyWritten);
                    return true;
                }
                pReportBuilder->AddNonFatalError(QStringLiteral(
                    "Record NOT added to database because a record with the same key exists and duplicates are NOT allowed."));
                return false;
            }
            UTBuildDatabaseRecord(pFieldNames, record);
            pReportBuilder->AddAction(QStringLiteral("Record added to database."));
            return true;
        }
        case 2: {
            ShowProgress(label + QStringLiteral(" : Updating database "));
            if (!found(database.DBReadRecordByKey(exact, keyField, keyVariable, variables, &email))) {
                pReportBuilder->AddNonFatalError(
                    QStringLiteral("No matching record found on database, record has NOT been updated."));
                return false;
            }
            // The record as it stands after the update is what a notification later sees.
            UTBuildDatabaseRecord(pFieldNames,
                                  database.DBUpdateRecord(exact, keyField, keyVariable, variables, mappings, &email));
            pReportBuilder->AddAction(QStringLiteral("Matching record located and updated on the database."));
            return true;
        }
        case 3: {
            ShowProgress(label + QStringLiteral(" : Deleting database "));
            const QString record = database.DBReadRecordByKey(exact, keyField, keyVariable, variables, &email);
            if (!found(record)) {
                pReportBuilder->AddNonFatalError(
                    QStringLiteral("No matching record found on database, record has NOT been deleted."));
                return false;
            }
            // The record as it was before the delete, for the notification.
            UTBuildDatabaseRecord(Text(pDatabaseDetails, QStringLiteral("DatabaseTableFieldNames")), record);
            database.DBDeleteRecord(exact, keyField, keyVariable, variables, &email);
            pReportBuilder->AddAction(QStringLiteral("Matching record located and deleted from the database"));
            return true;
        }
        case 4: {
            // Both branches return true, so an upsert always counts as a success once its calls
            // return.
            if (found(database.DBReadRecordByKey(exact, keyField, keyVariable, variables, &email))) {
                ShowProgress(label + QStringLiteral(" : Updating database "));
                UTBuildDatabaseRecord(pFieldNames,
                                      database.DBUpdateRecord(exact, keyField, keyVariable, variables, mappings, &email));
                pReportBuilder->AddAction(QStringLiteral("Matching record located and updated on the database."));
            } else {
                ShowProgress(label + QStringLiteral(" : Writing database "));
                UTBuildDatabaseRecord(pFieldNames, database.DBCreateNewRecord(allowDuplicates, keyField, keyVariable,
                                                                              variables, mappings, &email));
                pReportBuilder->AddAction(
                    QStringLiteral("No matching record found on database, a new record has been added;"));
            }
            return true;
        }
        case 5: {
            ShowProgress(label + QStringLiteral(" : Reading database "));
            const QString record = database.DBReadRecordByKey(exact, keyField, keyVariable, variables, &email);
            if (!found(record)) {
                pReportBuilder->AddNonFatalError(QStringLiteral("No matching record found on database."));
                return false;
            }
            UTBuildDatabaseRecord(Text(pDatabaseDetails, QStringLiteral("DatabaseTableFieldNames")), record);
            pReportBuilder->AddAction(QStringLiteral("Matching record located and read from the database"));
            return true;
        }
        default:
            return false;
        }
    } catch (const DatabaseUnavailableException &) {
        // No later record could be written either: the definition ends, its messages untouched.
        throw;
    } catch (const DatabaseControllerException &exception) {
        // Any other database error fails only this message.
        pReportBuilder->AddNonFatalError(exception.GetMessageText());
        return false;
    }
}

void ProcessingController::UTBuildDatabaseRecord(const QString &fieldNames, const QString &recordText)
{
    // Parsing is deferred until the record is read through GetRecord or the notification; a later
    // call replaces an earlier one that was never read.
    pRecordToBuild.emplace(fieldNames, recordText);
}

std::shared_ptr<Dictionary<QString>> ProcessingController::GetRecord() const
{
    // A const accessor that still parses a pending record, which requires the two record members
    // to be mutable.
    UTFillRecord();
    return pRecord;
}

void ProcessingController::UTFillRecord() const
{
    if (!pRecordToBuild)
        return;
    // Moved out and reset first, so later calls reuse the parsed record instead of parsing it
    // again.
    const auto [fieldNames, recordText] = std::move(*pRecordToBuild);
    pRecordToBuild.reset();
    // Cleared rather than replaced, so anyone holding the pointer from GetRecord sees the new
    // record.
    if (pRecord)
        pRecord->Clear();
    else
        pRecord = std::make_shared<Dictionary<QString>>();
    const QStringList names = fieldNames.isEmpty() ? QStringList() : fieldNames.split(kComma);
    // The value for name i comes from segment i + 1, so segment 0 is skipped. For example, names
    // "A,B" with segments ["k","1"] give A = "1" and B = "", because segment 2 is missing.
    const QStringList values = recordText.split(kFieldSeparator);
    for (int i = 0; i < names.size(); ++i) {
        pRecord->Value(names.at(i), i + 1 < values.size() ? values.at(i + 1) : QString());
        Thread::Yield();
    }
}

bool ProcessingController::UTCreateNotificationEmail(Email &email)
{
    const auto text = [this](const char *key) { return Text(pNotificationEmailDetails, QString::fromLatin1(key)); };
    try {
        DefnParams &variables = *pVariables;
        // Parses any pending record so references can use this message's database fields.
        UTFillRecord();
        const RecordDictionary *record = pRecord.get();
        const QString to = gReferenceHandler->ProcessAddressReferences(text("NotificationToAddress"), record, variables,
                                                                       email, QStringLiteral("to"));
        const QString cc = gReferenceHandler->ProcessAddressReferences(text("NotificationCcAddress"), record, variables,
                                                                       email, QStringLiteral("cc"));
        const QString subject =
            gReferenceHandler->ProcessHeaderReferences(text("NotificationSubject"), record, variables, email);
        const QString from = text("NotificationFromAddress");
        // The stored HTML is base64 and is decoded before its references are expanded.
        const QString letter = gStringHandler->DecryptBase64(text("NotificationMessageHTML"));
        // Fills pAttachments and pInlineGraphics, drawing on the definition's attachment cache.
        QString body = gReferenceHandler->ProcessBodyReferences(letter, record, variables, email, true, pAttachments,
                                                                pInlineGraphics, *pAttachmentCache);
        // Line ends become HTML breaks so the text keeps its lines in the HTML body.
        body.replace(kEndOfLine, QStringLiteral("<BR>"));
        const qint32 sendMode = Number(pNotificationEmailDetails, QStringLiteral("NotificationSendMode"));
        std::shared_ptr<NotificationEmail> notification =
            MIMEBuilder::CreateMIMEFromHTML(to, cc, from, subject, body, pAttachments, pInlineGraphics, sendMode);
        // The email is only queued to the notification folder here, not sent.
        gNotificationEmailFolder->WriteQueuedEmailFile(*notification);
        pReportBuilder->AddAction(QStringLiteral("Notification email created and saved for subsequent transmission."));
        return true;
    } catch (const NotificationEmailException &exception) {
        pReportBuilder->AddNonFatalError(exception.GetMessageText());
        return false;
    }
}

void ProcessingController::UTFinishHeld()
{
    // The records of the held messages are committed: their actions go before the session ends,
    // also when it ends early. Where the source cannot carry them out the messages stay, and
    // the next run finds them done by their records.
    try {
        // Failures are swallowed so the session or definition can still end.
        UTSettleHeld(true);
    } catch (const std::exception &) {
    }
    // Emptied so no later settle acts on these messages again.
    pHeldActions.clear();
}

void ProcessingController::UTTerminateDefinition()
{
    // Held actions need the source, so they go first; the source ends before the element closes so
    // confirmations land in their transactions; the database disconnects last.
    UTFinishHeld();
    UTEndSource();
    if (pReportBuilder) {
        pReportBuilder->CloseTransaction();
        pReportBuilder->CloseDefinition();
    }
    UTDisconnect();
}

void ProcessingController::UTTerminateSession()
{
    UTFinishHeld();
    // The report is written whatever the end of the source's session met; what it left
    // unconfirmed is in the messages' transactions.
    try {
        // A failure to end the source is ignored here, so the report is still written.
        UTEndSource();
    } catch (const std::exception &) {
    }
    if (pReportBuilder) {
        // Dropped first, so a failure while it is written is not met again by a later step.
        const std::unique_ptr<ReportBuilder> report = std::move(pReportBuilder);
        report->CloseTransaction();
        report->CloseDefinition();
        // The preference is read as text; without a preferences service the report is not
        // displayed.
        const bool display = gPreferences && IsTrue(gPreferences->GetPreference(QStringLiteral("DisplayProcessingReport")));
        // The values are copied into a QList in the same order as the five descriptions.
        report->CloseReport(pStatisticDesc, QList<qint64>(pStatisticValue.begin(), pStatisticValue.end()), display);
    }
    UTDisconnect();
    SetPriority(2);
    // Override cursors stack, so they are restored until none remains.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Cleared so a later run does not start out cancelled.
    gCancelled = false;
}

// Each reference is dropped before its disconnect, so a disconnect that fails is not tried again.
void ProcessingController::UTDisconnect()
{
    // Ends the source session first, then moves the database reference out before disconnecting
    // it.
    UTEndSource();
    if (pDatabaseController) {
        const std::shared_ptr<DatabaseController> database = std::move(pDatabaseController);
        database->Disconnect();
    }
}

void ProcessingController::ShowOperation(const QString &text)
{
    // A null display is ignored, as in ShowProgress.
    if (pOperationDisplay)
        pOperationDisplay->ShowAction(text);
}

void ProcessingController::ShowProgress(const QString &text)
{
    if (pProgressDisplay)
        pProgressDisplay->ShowProgress(text);
}

void ProcessingController::AddElapsed(qint64 &statistic, qint64 startNanoseconds)
{
    // Nanoseconds become microseconds by integer division: 2,500,000 ns adds 2500, and anything
    // under 1000 ns adds 0.
    statistic += (Now() - startNanoseconds) / 1000;
}
