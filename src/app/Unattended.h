#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A program started to process at launch has nobody at its screen: it must end on its own
// whatever goes wrong. While it is so, no window is waited on; what a window would have said
// goes into the run's report and to the standard error output and the system log, and so does
// every error and warning the run's report records.
namespace Unattended {
void SetActive(bool active);
bool IsActive();
// Where Qt's own notices go, decided here alone: the system log where no display could be opened
// or nobody is at the screen, the standard error output where somebody is. Until start-up knows
// whether anybody is (attended not given) they are held, unless there is no display.
void RouteQtMessages(std::optional<bool> attended = std::nullopt);
// The error collector's messages ("level;Title;Body") where the user will find them: the report
// of the run (the one open, else the last one written), the standard error output, the system log.
void Write(const QStringList &messages);
// "Title: Body" of one message, for a line of text.
QString LineOf(const QString &message);
// The exit status of a program that ended without a fatal message: 2 when, while nobody was at
// the screen, a definition of a run stopped before its end because of an error, fatal or not;
// else 0.
int ExitStatus();
}
