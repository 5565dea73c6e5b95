#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTest>

namespace {
QString gHome;
}

namespace TestSupport {

void SetHomeFolder(const QString &path)
{
    gHome = path;
}

QString HomeFolder()
{
    return gHome;
}

QString FixturePath(const QString &relative)
{
    return QStringLiteral(TB_FIXTURES "/") + relative;
}

QByteArray ReadFixture(const QString &relative)
{
    QFile file(FixturePath(relative));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool WaitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

}
