/*
 * Builds a run's processing report as a tree of BranchNode and LeafNode elements in memory and
 * writes it through the ReportFolder when the report is closed. OpenReport creates the root and
 * the XML envelope. OpenDefinition and OpenTransaction nest new elements and move the active node
 * down, and the Close methods move it back up; each Add method appends one LeafNode to whatever
 * node is active. Three file-level values are shared by all builders: the builder whose report is
 * open, the path of the last report written, and the sink that echoes error and warning entries to
 * an operator. CloseReport may add statistics, streams the tree into a new file, and shows it when
 * asked or when errors were recorded, while AddToWrittenReport splices one entry into the text of
 * a file already written.
 */
#include "reports/ReportBuilder.h"

#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "database/DatabaseController.h"
#include "definitions/IEmailController.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "reports/BranchNode.h"
#include "reports/LeafNode.h"
#include "reports/ReportFolder.h"
#include "services/Preferences.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace {

// Stands in for each line end inside an entry unless keepLineEnds is set, so an entry's text stays
// on one line in the file.
const QString kPilcrow = QString(QChar(0x00B6));
// Prefix that UTEntryText puts on indented entries (warnings, errors, cancellations).
const QString kErrorIndent = QStringLiteral("   ");

const QString kRootName = QStringLiteral("ProcessingReport");

// Set by OpenReport and cleared by CloseReport or by that builder's destructor, so OpenReportOfRun
// does not hand out a destroyed builder.
ReportBuilder *gOpenReport = nullptr;
// Cleared when any builder opens a report and set only after a successful write.
QString gLastWrittenReport;
ReportBuilder::EntrySink gUnattendedSink;

// A missing preferences service reads as false; the value must be "true" in any letter case.
bool PreferenceIsTrue(const char *key)
{
    return gPreferences
           && gPreferences->GetPreference(QLatin1String(key)).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

ReportBuilder::ReportBuilder(ReportFolder *folder) : pReportFolder(folder) {}

// A builder destroyed with its report still open must stop being reachable through
// OpenReportOfRun.
ReportBuilder::~ReportBuilder()
{
    if (gOpenReport == this)
        gOpenReport = nullptr;
}

ReportBuilder *ReportBuilder::OpenReportOfRun()
{
    return gOpenReport;
}

QString ReportBuilder::LastWrittenReport()
{
    return gLastWrittenReport;
}

void ReportBuilder::SetUnattendedSink(EntrySink sink)
{
    gUnattendedSink = std::move(sink);
}

// Levels 3 and above give FatalError, 2 gives NonFatalError, and anything else (1, 0 or negative)
// gives Warning.
QString ReportBuilder::UTTagForLevel(qint32 level)
{
    return level >= 3 ? QStringLiteral("FatalError") : level == 2 ? QStringLiteral("NonFatalError") : QStringLiteral("Warning");
}

// The entry is always indented, and levels 2 and up mark the report as holding errors, so
// CloseReport shows it.
void ReportBuilder::AddMessage(qint32 level, const QString &text)
{
    UTAddEntry(UTTagForLevel(level), text, true, level >= 2);
}

// Reads the whole file, renders the one element with QXmlStreamWriter into a string, inserts it as
// UTF-8 before the root's end, and writes the result back through QSaveFile. Returns false when
// the file can't be read, has no root of this name, or the write fails.
bool ReportBuilder::AddToWrittenReport(const QString &file, qint32 level, const QString &text)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray document = in.readAll();
    in.close();

    QString entry;
    QXmlStreamWriter writer(&entry);
    // Puts the new element on its own line, indented by two spaces.
    writer.writeCharacters(QStringLiteral("\n  "));
    writer.writeStartElement(UTTagForLevel(level));
    // Indented, with line ends turned into the pilcrow, as UTAddEntry would store an error entry.
    XMLFileEnvelope::WriteSafeValue(writer, UTEntryText(text, true, false));
    writer.writeEndElement();

    // The report's own end, as the envelope wrote it: after its entries, or an empty element.
    const QByteArray end = "</" + kRootName.toUtf8() + ">";
    const qsizetype at = document.lastIndexOf(end);
    // Example: "...</Warning>\n</ProcessingReport>". The entry "\n  <Warning>...</Warning>" goes
    // in before that newline, so the end tag still starts its own line.
    if (at > 0 && document.at(at - 1) == '\n') {
        document.insert(at - 1, entry.toUtf8());
    } else if (at >= 0) {
        document.insert(at, entry.toUtf8() + '\n');
    } else {
        // No end tag means the root was written as an empty element ending in "/>". That "/>"
        // becomes ">", then the entry, a newline and the end tag.
        const qsizetype closed = document.lastIndexOf("/>");
        if (closed < 0 || document.indexOf('<' + kRootName.toUtf8()) < 0)
            return false;
        document.replace(closed, 2, ">" + entry.toUtf8() + '\n' + end);
    }
    QSaveFile out(file);
    // Any short write or failed commit gives false; an uncommitted QSaveFile leaves the existing
    // file as it was.
    return out.open(QIODevice::WriteOnly) && out.write(document) == document.size() && out.commit();
}

// Called again while a report is open, it replaces the old tree and envelope without writing them.
void ReportBuilder::OpenReport()
{
    gOpenReport = this;
    // A failure met from now on belongs to this run, not to the report of a run before it.
    gLastWrittenReport.clear();
    pReport = std::make_shared<BranchNode>(kRootName);
    // The envelope takes the date and time now, when the report is opened.
    pXMLDocument = std::make_unique<XMLFileEnvelope>(kRootName, QStringLiteral("Processing Report"));
    // Nesting state is reset so that a builder reused for a later run starts at the root.
    pDefinitionNode.reset();
    pDefinitionName.clear();
    pTransactionNode.reset();
    pContainsErrors = false;
    pActiveNode = pReport;
}

// database and source are optional; their attributes are added only when they are given.
void ReportBuilder::OpenDefinition(const QString &definitionName, DatabaseController *database,
                                   IEmailController *source)
{
    if (!pReport)
        throw NilObjectException(QStringLiteral("No processing report is open."));
    auto definition = std::make_shared<BranchNode>(QStringLiteral("Definition"));
    definition->AddAttribute(QStringLiteral("DefinitionName"), definitionName);
    if (database)
        definition->AddAttribute(QStringLiteral("DatabaseName"), database->GetDatabaseName());
    if (source)
        definition->AddAttribute(QStringLiteral("EmailType"), source->GetAccessMode());
    // The definition is attached to the root, not to the active node. Opening one while another is
    // open therefore makes it a sibling, and any open transaction stops receiving entries.
    pReport->AddNode(definition);
    pDefinitionNode = definition;
    pDefinitionName = definitionName;
    pTransactionNode.reset();
    pActiveNode = definition;
}

void ReportBuilder::OpenTransaction(const QString &mailboxName, const QString &messageId)
{
    if (!pDefinitionNode)
        throw NilObjectException(QStringLiteral("No definition of the processing report is open."));
    // Attached to the open definition even when a transaction is already open, and it replaces
    // that transaction as the active node.
    auto transaction = std::make_shared<BranchNode>(QStringLiteral("Transaction"));
    transaction->AddAttribute(QStringLiteral("MailboxName"), mailboxName);
    transaction->AddAttribute(QStringLiteral("MessageID"), messageId);
    pDefinitionNode->AddNode(transaction);
    pTransactionNode = transaction;
    pActiveNode = transaction;
}

void ReportBuilder::CloseTransaction()
{
    // Without an open transaction nothing changes; otherwise entries go back to the definition.
    if (!pTransactionNode)
        return;
    pTransactionNode.reset();
    pActiveNode = pDefinitionNode;
}

void ReportBuilder::ReopenTransaction(const Transaction &transaction)
{
    // Ignored when no definition is open or the handle is null. The node is not attached again: it
    // stays a child of the definition it was first opened under, which may not be the one open
    // now.
    if (!pDefinitionNode || !transaction)
        return;
    pTransactionNode = transaction;
    pActiveNode = transaction;
}

void ReportBuilder::CloseDefinition()
{
    // Also drops any open transaction; entries then go to the root.
    if (!pDefinitionNode)
        return;
    pTransactionNode.reset();
    pDefinitionNode.reset();
    pDefinitionName.clear();
    pActiveNode = pReport;
}

QString ReportBuilder::UTFormatSeconds(qint64 microseconds)
{
    // "######.##": the fraction's digits only where they count.
    QString text = QString::number(double(microseconds) / 1000000.0, 'f', 2);
    // Rounds to two decimals, then trims. For example, 1500000 gives "1.50" and then "1.5";
    // 2000000 gives "2.00", then "2.", then "2"; 4999 gives "0.00" and ends as "0".
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("0") : text;
}

void ReportBuilder::CloseReport(const QStringList &statisticTexts, const QList<qint64> &statisticValues, bool display)
{
    // Without an open report nothing happens, so a second call does nothing.
    if (!pReport)
        return;
    CloseTransaction();
    CloseDefinition();

    // Appended after every definition. Texts or values missing from the lists read as empty or 0
    // through value().
    if (PreferenceIsTrue("DisplayProcessingStatistics")) {
        auto statistics = std::make_shared<BranchNode>(QStringLiteral("Statistics"));
        pReport->AddNode(statistics);
        pActiveNode = statistics;
        const QString equals = QStringLiteral("  =  ");
        // Entries 0 to 2 are shown as seconds. For example, "Total time" with 2500000 gives "Total
        // time  =  2.5 seconds".
        for (int index = 0; index <= 2; ++index)
            AddStatistic(statisticTexts.value(index) + equals + UTFormatSeconds(statisticValues.value(index))
                         + QStringLiteral(" seconds"));
        // A single space rather than empty text, which UTAddEntry would drop; it separates the
        // timings from the counts.
        AddStatistic(QStringLiteral(" "));
        for (int index = 3; index <= 4; ++index)
            AddStatistic(statisticTexts.value(index) + equals + QString::number(statisticValues.value(index)));
        pActiveNode = pReport;
    }

    // The text goes into the file in pieces as the nodes are written: held whole (and once more
    // as UTF-8) beside the nodes it would be most of the run's peak memory.
    const std::shared_ptr<BranchNode> report = std::move(pReport);
    const std::unique_ptr<XMLFileEnvelope> document = std::move(pXMLDocument);
    // Read before the members are emptied. From here on the builder has no open report, even if
    // the write below fails.
    const bool show = display || pContainsErrors;
    pActiveNode.reset();
    if (gOpenReport == this)
        gOpenReport = nullptr;

    try {
        // The envelope is given WriteReport's piece writer as its sink, and the children are
        // written through it. What the envelope's ToString returns is passed as the last piece.
        pLastReportFile = pReportFolder->WriteReport([&](const auto &write) {
            document->SetSink(write);
            report->WriteChildren(*document);
            write(document->ToString());
        });
        // Set only on success, so after a failed write LastWrittenReport stays as OpenReport left
        // it.
        gLastWrittenReport = pLastReportFile;
        if (show)
            pReportFolder->DisplayReport(pLastReportFile);
    } catch (const FileIOException &error) {
        if (gError)
            gError->Display(QStringLiteral("Unable to write processing report file;+ was unable to write the current "
                                           "processing report to the application's report folder because *."),
                            2, Errors::Arguments({error.GetReason()}));
    }
}

QString ReportBuilder::UTEntryText(const QString &text, bool indent, bool keepLineEnds)
{
    // Example: "Disk full" indented becomes "   Disk full". Unless keepLineEnds is set, each
    // kEndOfLine becomes the pilcrow.
    QString stored = indent ? kErrorIndent + text : text;
    if (!keepLineEnds)
        stored.replace(kEndOfLine, kPilcrow);
    return stored;
}

void ReportBuilder::UTAddEntry(const QString &tagName, const QString &text, bool indent, bool isError,
                               bool keepLineEnds)
{
    // Empty text, or no open report, adds nothing; text made only of spaces is still added.
    if (!pActiveNode || text.isEmpty())
        return;
    pActiveNode->AddNode(std::make_shared<LeafNode>(tagName, UTEntryText(text, indent, keepLineEnds)));
    // Only OpenReport clears this flag again, so one error entry is enough to have the report
    // shown at CloseReport.
    if (isError)
        pContainsErrors = true;
}

void ReportBuilder::UTTellOperator(qint32 level, const QString &text)
{
    // Says nothing without a sink, without an open report, or for blank text.
    if (!gUnattendedSink || !pActiveNode || text.trimmed().isEmpty())
        return;
    const QString line = text.trimmed();
    // The trimmed text is prefixed with the open definition's name, for example "Inbox rules:
    // Message too large".
    gUnattendedSink(level, pDefinitionName.isEmpty() ? line : pDefinitionName + QStringLiteral(": ") + line);
}

void ReportBuilder::AddAction(const QString &text) { UTAddEntry(QStringLiteral("Action"), text, false, false); }
void ReportBuilder::AddFunction(const QString &text) { UTAddEntry(QStringLiteral("Function"), text, false, false); }
// Told to the sink as level 2, but stored without indent and without marking the report as holding
// errors.
void ReportBuilder::AddFunctionError(const QString &text)
{
    UTTellOperator(2, text);
    UTAddEntry(QStringLiteral("FunctionError"), text, false, false);
}
// Indented, but does not count as an error.
void ReportBuilder::AddWarning(const QString &text)
{
    UTTellOperator(1, text);
    UTAddEntry(QStringLiteral("Warning"), text, true, false);
}
void ReportBuilder::AddFatalError(const QString &text)
{
    UTTellOperator(3, text);
    UTAddEntry(QStringLiteral("FatalError"), text, true, true);
}
void ReportBuilder::AddNonFatalError(const QString &text)
{
    UTTellOperator(2, text);
    UTAddEntry(QStringLiteral("NonFatalError"), text, true, true);
}
// Counts as an error, so the report is shown when the run ends.
void ReportBuilder::AddCancellation(const QString &text)
{
    UTTellOperator(2, text);
    UTAddEntry(QStringLiteral("Cancellation"), text, true, true);
}
// The only entry kind that keeps its line ends.
void ReportBuilder::AddStatistic(const QString &text)
{
    UTAddEntry(QStringLiteral("Statistic"), text, false, false, true);
}
