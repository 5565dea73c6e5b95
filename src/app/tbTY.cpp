#include "app/tbTY.h"

#include "BuildInfo.h"
#include "app/Globals.h"
#include "platform/GuardedApplication.h"

namespace {
tbTY *gApplicationObject = nullptr;
}

tbTY *App()
{
    return gApplicationObject;
}

tbTY::tbTY()
{
    gApplicationObject = this;
    GuardedApplication::SetUnhandledExceptionHandler(
        [this](const std::exception &error) { return Event_UnhandledException(error); });
}

tbTY::~tbTY()
{
    GuardedApplication::SetUnhandledExceptionHandler({});
    if (gApplicationObject == this)
        gApplicationObject = nullptr;
}

int tbTY::MajorVersion() const { return BuildInfo::kMajorVersion; }
int tbTY::MinorVersion() const { return BuildInfo::kMinorVersion; }
int tbTY::Revision() const { return BuildInfo::kRevision; }
QString tbTY::ShortVersion() const { return QString::fromLatin1(BuildInfo::kShortVersion); }

void tbTY::Event_OpenDocument(const QString &document)
{
    OpenApplication(document);
}

void tbTY::Event_NewDocument()
{
    OpenApplication(QString());
}

void tbTY::OpenApplication(const QString &)
{
    if (pStarted)
        return;
    pStarted = true;
}

void tbTY::Event_Close()
{
}

bool tbTY::Event_UnhandledException(const std::exception &)
{
    return false;
}
