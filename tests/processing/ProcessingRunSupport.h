/*
 * Sets up end-to-end processing runs for tests. ProcessingRunTestBase installs a file handler, a
 * report folder, a notification store and a reference handler as process-wide globals, each with a
 * fixed clock, and sends unhandled exceptions into pUnhandled. TearDown undoes all of this in
 * reverse order. A test writes definitions from fixtures with WriteDefinition, then calls
 * RunProcessing, which starts a self-deleting ProcessingController under a fresh RunParentWindow
 * and waits for it to be destroyed. ReportOutline then flattens the newest report file into
 * indented text for comparison. WatchedStatusControl forwards each progress text to pOnProgress,
 * so a test can act in the middle of a run.
 */
#pragma once

#include "ProcessingDoubles.h"
#include "ProcessingTestSupport.h"

#include "definitions/DatabaseParams.h"
#include "definitions/Definition.h"
#include "definitions/EmailParams.h"
#include "notification/NotificationEmailFolder.h"
#include "notification/ReferenceHandler.h"
#include "platform/GuardedApplication.h"
#include "services/FileHandler.h"
#include "processing/ProcessingController.h"
#include "reports/ReportFolder.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/BaseWindow.h"

#include <QDirIterator>
#include <QPointer>
#include <QXmlStreamReader>
#include <functional>

// A status line that also hands each progress text to the test, on the run's thread, at the
// moment the run shows it.
class WatchedStatusControl : public ActionStatusControl {
public:
    using ActionStatusControl::ActionStatusControl;
    // The base control shows the text first, so the callback runs with the status line already
    // updated. An empty OnProgress is skipped.
    void ShowProgress(const QString &message) override
    {
        ActionStatusControl::ShowProgress(message);
        if (OnProgress)
            OnProgress(message);
    }
    // Empty by default. RunProcessing copies pOnProgress into it before each run.
    std::function<void(const QString &)> OnProgress;
};

// Stands in for the processing status window: holds the two status lines and counts the
// run's callbacks.
class RunParentWindow : public BaseWindow {
public:
    // Both status lines are created with the window as their parent, so they are destroyed
    // together with it.
    RunParentWindow()
    {
        Operation = new ActionStatusControl(this);
        Progress = new WatchedStatusControl(this);
    }
    // Tests expect Finished to be 1 and Cancelled to be 0 after a normal run. After a cancelled
    // run they expect the reverse.
    void WindowFinishCallback() override { ++Finished; }
    void WindowCancelCallback() override { ++Cancelled; }

    ActionStatusControl *Operation = nullptr;
    WatchedStatusControl *Progress = nullptr;
    // Starts at zero. RunProcessing makes a new window for each run, so the counters cover one run
    // only.
    int Finished = 0;
    int Cancelled = 0;
};

// Runs real processing over the definitions store of the scratch documents folder, with the
// reports folder, the notification store and the reference handler in place.
class ProcessingRunTestBase : public ProcessingTestBase {
protected:
    void SetUp() override
    {
        ProcessingTestBase::SetUp();
        // The previous handler is kept so that TearDown can put it back.
        pSavedFiles = gFileHandler;
        gFileHandler = &pFiles;
        // Both folders get the same fixed time in every run. A test therefore finds today's queued
        // folder at the same path, whenever it runs.
        NotificationEmailFolder::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        ReportFolder::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        // The globals point at objects this fixture owns. TearDown nulls each global before it
        // destroys the object, so no global is left pointing at freed memory.
        pReports = std::make_unique<ReportFolder>();
        gReportFolder = pReports.get();
        pNotifications = std::make_unique<NotificationEmailFolder>();
        gNotificationEmailFolder = pNotifications.get();
        pReferences = std::make_unique<ReferenceHandler>();
        gReferenceHandler = pReferences.get();
        Email::SetCodeReferences(pReferences.get());
        // With statistics off, outlines hold only definitions, transactions and their entries. A
        // test that checks statistic lines turns this preference back on.
        SetPreference("DisplayProcessingStatistics", "false");
        SetPreference("DisplayProcessingReport", "false");
        // Records the text of every exception that reaches the last-resort handler. Tests assert
        // that the list is empty, or that it holds exactly the fault they raised.
        GuardedApplication::SetUnhandledExceptionHandler([this](const std::exception &error) {
            pUnhandled << QString::fromLocal8Bit(error.what());
            return true;
        });
    }
    // Unwinds SetUp in reverse. It also clears the AppleScript runner that some tests install, so
    // the runner cannot leak into later tests.
    void TearDown() override
    {
        GuardedApplication::SetUnhandledExceptionHandler({});
        ProcessingController::SetAppleScriptRunner({});
        Email::SetCodeReferences(nullptr);
        gReferenceHandler = nullptr;
        gNotificationEmailFolder = nullptr;
        gReportFolder = nullptr;
        pNotifications.reset();
        pReports.reset();
        pReferences.reset();
        NotificationEmailFolder::SetClock({});
        ReportFolder::SetClock({});
        gFileHandler = pSavedFiles;
        ProcessingTestBase::TearDown();
    }

    // Writes a definition into the store's folder: the fixture with the edits applied.
    void WriteDefinition(const QString &name, const QString &fixture,
                         const std::function<void(Definition &)> &edit = {})
    {
        // The name becomes "<name>.tyDs" in the scratch folder. For example, "Orders" becomes
        // Orders.tyDs, which the processing list "Orders" refers to.
        const QString file = InFolder(name + QStringLiteral(".tyDs"));
        WriteBytes(file, TestSupport::ReadFixture(QStringLiteral("processing/") + fixture));
        // Without an edit, the file keeps the fixture's exact bytes and is never parsed or saved
        // again.
        if (!edit)
            return;
        // Loads the file just written, applies the edit, and saves the result back over the same
        // path.
        Definition definition(file);
        edit(definition);
        definition.Save(file);
    }
    // Sets one string attribute inside a named group. For example, Set(d, "DatabaseDetails",
    // "DatabaseMode", "2") changes the mode of the database step. The group must already exist in
    // the definition.
    static void Set(Definition &definition, const char *group, const char *key, const QString &value)
    {
        definition.GetAttribute(QString::fromLatin1(group)).ToGroup()->SetAttribute(QString::fromLatin1(key), value);
    }

    // Runs the processing list to its end, within the bound, and returns the report's outline.
    QString RunProcessing(const QString &processingList, int boundMs = TestSupport::kFarTimeoutMs)
    {
        // The controller reads the list from the store. Names separated by commas, such as
        // "Broken,Orders", run in that order.
        Store().SaveDefinitionProcessingList(processingList);
        // Replacing the previous window destroys it, together with its status lines and counters.
        pParent = std::make_unique<RunParentWindow>();
        pParent->Progress->OnProgress = pOnProgress;
        // Created with new because the run deletes itself once it ends (autoDelete). The QPointer
        // becomes null at that point, and that is how the wait below detects the end.
        auto *run = new ProcessingController(pParent.get(), &Store(), pParent->Operation, pParent->Progress);
        QPointer<ProcessingController> watch = run;
        run->setAutoDelete(true);
        run->Run();
        // EXPECT rather than ASSERT, so a run that hangs still returns whatever report exists for
        // the test to print.
        EXPECT_TRUE(TestSupport::WaitFor([&] { return !watch; }, boundMs)) << "the run did not end";
        return ReportOutline();
    }

    // The last report as indented lines: "Element Attr=value ..." for branches and
    // "Element: text" for entries.
    QString ReportOutline()
    {
        // Collects every .tyRs file, sorts the paths by name and reads the last one. An empty
        // folder yields "<no report>".
        QStringList files;
        QDirIterator it(pReports->GetFolder(), {QStringLiteral("*.tyRs")}, QDir::Files);
        while (it.hasNext())
            files << it.next();
        files.sort();
        if (files.isEmpty())
            return QStringLiteral("<no report>");
        pReportFile = files.last();
        QFile file(pReportFile);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("<unreadable report>");
        QXmlStreamReader xml(&file);
        QStringList lines;
        QList<bool> branches; // per open element: a branch (written when opened) or an entry
        QString text;
        // These elements are printed when they open, with their attributes. Every other element is
        // an entry, printed when it closes as "Name: text".
        const QStringList branchNames{"ProcessingReport", "Definition", "Transaction", "Statistics"};
        while (!xml.atEnd()) {
            xml.readNext();
            // Two spaces for each open element beyond the root, measured before the new element is
            // pushed. For example, a Transaction inside ProcessingReport > Definition sees two
            // open elements and gets two spaces.
            const QString indent(2 * qMax(0, int(branches.size()) - 1), QLatin1Char(' '));
            if (xml.isStartElement()) {
                const QString element = xml.name().toString();
                const bool branch = branchNames.contains(element);
                // Cleared on every start, so the whitespace between elements never becomes part of
                // a child entry's text.
                text.clear();
                // The root ProcessingReport is pushed but never printed. Only its attributes are
                // dropped.
                if (branch && !branches.isEmpty()) {
                    QStringList parts{element};
                    for (const QXmlStreamAttribute &attribute : xml.attributes())
                        parts << attribute.name().toString() + QStringLiteral("=") + attribute.value().toString();
                    lines << indent + parts.join(QLatin1Char(' '));
                }
                branches << branch;
            } else if (xml.isCharacters()) {
                // Character data can arrive in several chunks, so the chunks are concatenated.
                text += xml.text();
            } else if (xml.isEndElement()) {
                // The indent is taken after popping. An Action inside a Transaction therefore gets
                // four spaces, and an entry directly under the root gets none.
                const bool branch = branches.takeLast();
                if (!branch)
                    lines << QString(2 * qMax(0, int(branches.size()) - 1), QLatin1Char(' ')) + xml.name().toString()
                            + QStringLiteral(": ") + text;
                text.clear();
            }
        }
        return lines.join(QLatin1Char('\n'));
    }

    // The handler the code under test uses while the fixture is active.
    FileHandler pFiles;
    FileHandler *pSavedFiles = nullptr;
    std::unique_ptr<ReportFolder> pReports;
    std::unique_ptr<NotificationEmailFolder> pNotifications;
    std::unique_ptr<ReferenceHandler> pReferences;
    std::unique_ptr<RunParentWindow> pParent;
    // Called with each progress text of the next runs.
    std::function<void(const QString &)> pOnProgress;
    // Path of the report that ReportOutline read last.
    QString pReportFile;
    // Texts of exceptions caught by the handler set up in SetUp.
    QStringList pUnhandled;
};
