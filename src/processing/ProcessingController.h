#pragma once

#include "platform/Dictionary.h"
#include "platform/Thread.h"
#include "reports/ReportBuilder.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ActionStatusControl;
class BaseWindow;
class DatabaseController;
class Definition;
class DefinitionsFolder;
class DefnParams;
class Email;
class IEmailController;
class NotificationAttachment;

// One processing run: takes each definition of the processing list from its message source to
// its database, queues the notification e-mail of each message, and records every step in the
// run's report. A cooperative thread started by the processing status window, which it calls
// back at the end of the run; one object serves one run.
class ProcessingController : public Thread {
    Q_OBJECT
public:
    ProcessingController(BaseWindow *parentWindow, DefinitionsFolder *definitionsFolder,
                         ActionStatusControl *operationDisplay, ActionStatusControl *progressDisplay);
    ~ProcessingController() override;

    static constexpr int kStatisticCount = 5;
    // Runs a completion AppleScript or application of the library by name; true on success. The
    // AppleScript library registers it; without one every completion script fails.
    using AppleScriptRunnerFunction = std::function<bool(const QString &name)>;
    static void SetAppleScriptRunner(AppleScriptRunnerFunction runner);
    // Told each time a definition stops before its end because of an error, whatever level its
    // report gives the error: a file that cannot be read, a failed validation, a failure of its
    // source or database that ends it, or a fault that ends the run. Empty: nobody is told.
    using StoppedDefinitionSink = std::function<void()>;
    static void SetStoppedDefinitionSink(StoppedDefinitionSink sink);
    // The record of the message in hand, field name to value; nullptr before the first record.
    std::shared_ptr<Dictionary<QString>> GetRecord() const;

protected:
    void Event_Run() override;

private:
    void UTProcess();
    // False when the definition stopped before its end because of an error (its report says why).
    bool UTProcessDefinition();
    // The definition built from its file, or nullptr once the reason the file cannot be read
    // is in the definition's report element.
    std::unique_ptr<Definition> UTLoadDefinition(const QString &file);
    // The steps of a definition after its validation; the caller handles their exceptions.
    void UTRunDefinition();
    bool UTLoadAndValidateDefinition(Definition *definition);
    void UTProcessEmail(Email &email, const QString &label);
    // The source's success or failure action for the message in hand, and the close of its
    // transaction.
    void UTCarryOutOutcome(bool success);
    // The message's failure or success action; false when the source refused it, which the
    // report then says.
    bool UTAct(QString (IEmailController::*action)(qint32), qint32 messageNo);
    // Whether the message's success action may wait for a set: only where a run after a crash
    // finds the message done by its record (added under a key without duplicates) and nothing
    // else it caused (a notification) would be made again.
    bool UTMayHoldAction() const;
    // Reports the held actions the source carried out (all that are held, with all) in their
    // messages' transactions, and fails the refused ones as a refused single action does.
    void UTSettleHeld(bool all);
    // Settles every held action before the definition ends, whatever ended it.
    void UTFinishHeld();
    void UTReportAlerts();
    bool UTUpdateDatabase(Email &email, const QString &label);
    void UTBuildDatabaseRecord(const QString &fieldNames, const QString &recordText);
    // Fills the record dictionary from the record given last, if not done yet.
    void UTFillRecord() const;
    // False when the e-mail could not be made or queued (the failure is in the report).
    bool UTCreateNotificationEmail(Email &email);
    // Reports what the source confirmed at the end of its session (or since the last time) in
    // the messages' transactions.
    void UTSettleConfirmations(IEmailController &source);
    // Ends the source's session (its deletions take effect there) and reports what it confirmed.
    void UTEndSource();
    void UTTerminateDefinition();
    void UTTerminateSession();
    void UTDisconnect();
    // Records an exception that ends a definition and terminates it; one that no clause takes
    // (from the given clause on) is thrown again.
    void UTHandleDefinitionException(std::exception_ptr error);
    enum class Ending { Finished, Cancelled, Fault };
    void UTCallBack(Ending ending);
    void ShowOperation(const QString &text);
    void ShowProgress(const QString &text);
    static void AddElapsed(qint64 &statistic, qint64 startNanoseconds);

    QPointer<BaseWindow> pParentWindow;
    DefinitionsFolder *pDefinitionsFolder = nullptr;
    QPointer<ActionStatusControl> pOperationDisplay;
    QPointer<ActionStatusControl> pProgressDisplay;
    QString pProcessList;
    QString pDefnName;
    std::unique_ptr<ReportBuilder> pReportBuilder;
    QStringList pStatisticDesc;
    // Durations in microseconds and counts; 64-bit so long runs do not wrap.
    std::array<qint64, kStatisticCount> pStatisticValue{};

    std::shared_ptr<DefnParams> pEmailDetails;
    std::shared_ptr<DefnParams> pEmailSelectionDetails;
    std::shared_ptr<DefnParams> pVariables;
    std::shared_ptr<DefnParams> pDatabaseDetails;
    std::shared_ptr<DefnParams> pDatabaseSelectionDetails;
    std::shared_ptr<DefnParams> pFieldMappings;
    std::shared_ptr<DefnParams> pNotificationEmailDetails;
    std::shared_ptr<DefnParams> pAppleScriptDetails;
    bool pNotificationEmailToBeSent = false;

    std::shared_ptr<IEmailController> pEmailController;
    std::shared_ptr<DatabaseController> pDatabaseController;
    qint32 pDatabaseMode = 0;
    QString pFieldNames;
    // The database step's settings, read once per definition.
    QString pKeyField;
    QString pKeyVariable;
    bool pAllowDuplicates = false;
    bool pExactMatching = false;
    bool pBodyType = false;
    QString rMailboxName;
    qint32 rMessageNo = 0;
    // Messages whose success actions the source holds, with their report transactions.
    struct HeldAction {
        qint32 messageNo = 0;
        ReportBuilder::Transaction transaction;
    };
    QList<HeldAction> pHeldActions;
    // Messages whose success action is confirmed only when the source's session ends, with
    // their report transactions, and whether they are counted as done without error.
    struct AwaitedAction {
        ReportBuilder::Transaction transaction;
        bool counted = false;
    };
    QHash<qint32, AwaitedAction> pAwaitingConfirmation;

    // The record dictionary is filled from the last record given only when something reads it:
    // most definitions make no notification, and nothing else reads it.
    mutable std::shared_ptr<Dictionary<QString>> pRecord;
    mutable std::optional<std::pair<QString, QString>> pRecordToBuild;
    std::shared_ptr<Dictionary<std::shared_ptr<NotificationAttachment>>> pAttachmentCache;
    QList<std::shared_ptr<NotificationAttachment>> pAttachments;
    QList<std::shared_ptr<NotificationAttachment>> pInlineGraphics;
};
