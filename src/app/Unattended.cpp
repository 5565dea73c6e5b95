#include "app/Unattended.h"

#include "common/Globals.h"
#include "errors/ErrorList.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/QtMessages.h"
#include "platform/SystemLog.h"
#include "platform/WindowSystem.h"
#include "processing/ProcessingController.h"
#include "reports/ReportBuilder.h"

#include <QDialog>
#include <QLabel>

namespace {

bool gActive = false;
bool gDefinitionFailed = false;

// One line on the standard error output and in the system log, a warning at warning priority.
void tell(qint32 level, const QString &line)
{
    SystemLog::Say(line, level <= 1 ? SystemLog::Priority::Warning : SystemLog::Priority::Error);
}

// The report keeps the level of what stopped a definition; the exit status tells of every stop.
void definitionStopped()
{
    gDefinitionFailed = true;
}

// A question nobody can answer is taken as cancelled; its text says what was not done.
void reportDialog(QDialog *dialog)
{
    QStringList texts;
    for (const QLabel *label : dialog->findChildren<QLabel *>()) {
        if (!label->text().trimmed().isEmpty())
            texts << label->text().simplified();
    }
    const QString title = dialog->windowTitle().isEmpty() ? QStringLiteral("Question") : dialog->windowTitle();
    Unattended::Write({QStringLiteral("2;") + title + kSemiColon
                       + QStringLiteral("Nobody was there to answer: ") + texts.join(QLatin1Char(' '))
                       + QStringLiteral(" (cancelled)")});
}

}

namespace Unattended {

void SetActive(bool active)
{
    gActive = active;
    // Somebody at the screen now sees what goes wrong; what an earlier run met was said then.
    if (!active)
        gDefinitionFailed = false;
    Errors::SetUnattendedSink(active ? Errors::UnattendedSink(&Write) : Errors::UnattendedSink());
    // An entry of the run's report, already in the report.
    ReportBuilder::SetUnattendedSink(active ? ReportBuilder::EntrySink(&tell) : ReportBuilder::EntrySink());
    ProcessingController::SetStoppedDefinitionSink(active ? ProcessingController::StoppedDefinitionSink(&definitionStopped)
                                                          : ProcessingController::StoppedDefinitionSink());
    DialogSeam::SetUnattended(active ? DialogSeam::UnattendedReporter(&reportDialog) : DialogSeam::UnattendedReporter());
}

bool IsActive()
{
    return gActive;
}

void RouteQtMessages(std::optional<bool> attended)
{
    if (!WindowSystem::IsAvailable() || attended == false)
        QtMessages::SetRoute(QtMessages::Route::SystemLog);
    else if (attended == true)
        QtMessages::SetRoute(QtMessages::Route::StandardError);
}

int ExitStatus()
{
    return gDefinitionFailed ? 2 : 0;
}

QString LineOf(const QString &message)
{
    const QString title = ErrorList::TitleOf(message).trimmed();
    const QString body = ErrorList::BodyOf(message);
    return title.isEmpty() ? body : title + QStringLiteral(": ") + body;
}

void Write(const QStringList &messages)
{
    for (const QString &message : messages) {
        const qint32 level = ErrorList::LevelOf(message);
        tell(level, LineOf(message));
        if (ReportBuilder *report = ReportBuilder::OpenReportOfRun()) {
            report->AddMessage(level, ErrorList::BodyOf(message));
        } else if (!ReportBuilder::LastWrittenReport().isEmpty()
                   && !ReportBuilder::AddToWrittenReport(ReportBuilder::LastWrittenReport(), level, ErrorList::BodyOf(message))) {
            SystemLog::ToStandardError(QStringLiteral("the message above could not be added to the report ")
                                       + ReportBuilder::LastWrittenReport());
        }
    }
}

}
