#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Helpers shared by every test program.
namespace TestSupport {
void SetHomeFolder(const QString &path);
// The scratch home folder the test program runs in.
QString HomeFolder();
// Path of a file under tests/fixtures.
QString FixturePath(const QString &relative);
QByteArray ReadFixture(const QString &relative);
// Runs the event loop until the condition holds or the time is up; returns the condition.
// (Qt's QTRY_ macros return silently from a GoogleTest body, so they are not used.)
bool WaitFor(const std::function<bool()> &condition, int timeoutMs = 5000);
}
