/*
 * Registers each mail-client controller type and the mail-file controller with EmailParams under a
 * kind name. The mail-source group can then create the controller for the kind it is configured
 * with.
 */
#include "sources/clients/ClientSources.h"

#include "definitions/EmailParams.h"
#include "sources/clients/EmailFileController.h"
#include "sources/clients/EntourageEmailClientController.h"
#include "sources/clients/EudoraEmailClientController.h"
#include "sources/clients/OSXMailEmailClientController.h"
#include "sources/clients/OutlookEmailClientController.h"
#include "sources/clients/PowerMailEmailClientController.h"

namespace {
template <typename Source>
void registerSource(const QString &kind)
{
    // The factory captures nothing and builds a new controller on each call. The group and status
    // control are passed straight through, and the result is owned by a std::shared_ptr.
    EmailParams::RegisterController(kind, [](DefnParams *group, ActionStatusControl *statusControl) {
        return std::make_shared<Source>(group, statusControl);
    });
}
}

void ClientSources::Register()
{
    registerSource<EudoraEmailClientController>(QStringLiteral("Eudora (Classic)"));
    registerSource<OSXMailEmailClientController>(QStringLiteral("OSX Mail"));
    registerSource<OutlookEmailClientController>(QStringLiteral("Outlook"));
    registerSource<EntourageEmailClientController>(QStringLiteral("Entourage"));
    registerSource<PowerMailEmailClientController>(QStringLiteral("PowerMail"));
    registerSource<EmailFileController>(EmailParams::kFile);
}
