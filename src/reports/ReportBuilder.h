#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class BranchNode;
class DatabaseController;
class IEmailController;
class ReportFolder;
class XMLFileEnvelope;

// The processing report of one run, kept as a tree in memory and written as one XML file into
// the reports folder at CloseReport. Entries go to the active element: the root, the open
// definition or the open transaction. Line ends inside entries are stored as "¶".
class ReportBuilder {
public:
    explicit ReportBuilder(ReportFolder *folder);
    virtual ~ReportBuilder();
    ReportBuilder(const ReportBuilder &) = delete;
    ReportBuilder &operator=(const ReportBuilder &) = delete;

    // Starts the report; its date and time are taken now.
    virtual void OpenReport();
    // Throws NilObjectException without an open report.
    virtual void OpenDefinition(const QString &definitionName, DatabaseController *database, IEmailController *source);
    // Throws NilObjectException without an open definition.
    virtual void OpenTransaction(const QString &mailboxName, const QString &messageId);
    virtual void CloseTransaction();
    // A transaction closed before its last entries were known (a source action carried out
    // later, with others): taken while it is open, and opened again to add them.
    using Transaction = std::shared_ptr<BranchNode>;
    Transaction OpenedTransaction() const { return pTransactionNode; }
    void ReopenTransaction(const Transaction &transaction);
    virtual void CloseDefinition();
    // Writes the report file (statistics when DisplayProcessingStatistics is "true": entries 0
    // to 2 are microseconds, 3 and 4 counts) and shows it when display is set or it holds
    // errors. A write failure is shown to the user. Afterwards no report is open.
    virtual void CloseReport(const QStringList &statisticTexts, const QList<qint64> &statisticValues, bool display);

    virtual void AddAction(const QString &text);
    virtual void AddFunction(const QString &text);
    virtual void AddFunctionError(const QString &text);
    virtual void AddWarning(const QString &text);
    virtual void AddFatalError(const QString &text);
    virtual void AddNonFatalError(const QString &text);
    virtual void AddCancellation(const QString &text);
    virtual void AddStatistic(const QString &text);
    virtual bool ContainsErrors() const { return pContainsErrors; }

    // The file the last CloseReport wrote (empty when none).
    QString LastReportFile() const { return pLastReportFile; }

    // Where a message met outside the run's own steps belongs when nobody is at the screen:
    // the report a run has open now (nullptr when none), else the last one this program wrote.
    static ReportBuilder *OpenReportOfRun();
    static QString LastWrittenReport();
    // An entry for a message of the error collector's level: fatal, non-fatal or a warning.
    void AddMessage(qint32 level, const QString &text);
    // Adds such an entry at the end of a report already written, as the builder would have;
    // false when the file cannot be read or written.
    static bool AddToWrittenReport(const QString &file, qint32 level, const QString &text);

    // With nobody at the screen each error and warning entry is said where an operator looks as
    // well: its level as the error collector counts (1 a warning, 2 an error, 3 fatal) and a line
    // naming the definition. An empty sink says nothing more.
    using EntrySink = std::function<void(qint32 level, const QString &line)>;
    static void SetUnattendedSink(EntrySink sink);

private:
    static QString UTTagForLevel(qint32 level);
    static QString UTEntryText(const QString &text, bool indent, bool keepLineEnds);
    void UTAddEntry(const QString &tagName, const QString &text, bool indent, bool isError, bool keepLineEnds = false);
    // Hands an error or warning entry to the unattended sink, when one is set.
    void UTTellOperator(qint32 level, const QString &text);
    static QString UTFormatSeconds(qint64 microseconds);

    ReportFolder *pReportFolder = nullptr;
    std::shared_ptr<BranchNode> pReport;
    std::unique_ptr<XMLFileEnvelope> pXMLDocument;
    std::shared_ptr<BranchNode> pDefinitionNode;
    QString pDefinitionName;
    std::shared_ptr<BranchNode> pTransactionNode;
    std::shared_ptr<BranchNode> pActiveNode;
    bool pContainsErrors = false;
    QString pLastReportFile;
};
