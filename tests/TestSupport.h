#pragma once

#include <QByteArray>
#include <QString>

// Helpers shared by every test program.
namespace TestSupport {
void SetHomeFolder(const QString &path);
// The scratch home folder the test program runs in.
QString HomeFolder();
// Path of a file under tests/fixtures.
QString FixturePath(const QString &relative);
QByteArray ReadFixture(const QString &relative);
}
