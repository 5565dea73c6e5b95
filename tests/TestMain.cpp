#include "ScratchHome.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "platform/GuardedApplication.h"
#include "services/SharedServices.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include <QDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Tests never touch the real home: documents and preferences go to a scratch folder. Under
    // ctest it is kept in the run's folder of homes, for the secrets check at the end.
    const QString keptHomes = qEnvironmentVariable("TILLERBY_TEST_HOMES");
    if (!keptHomes.isEmpty())
        QDir().mkpath(keptHomes);
    const ScratchHome home(keptHomes.isEmpty() ? QDir::tempPath() + QStringLiteral("/tillerby-test-XXXXXX")
                                               : keptHomes + QStringLiteral("/home-XXXXXX"),
                           !keptHomes.isEmpty());
    TestSupport::SetHomeFolder(home.Path());
    if (qEnvironmentVariableIsEmpty("TILLERBY_RESOURCES"))
        qputenv("TILLERBY_RESOURCES", TB_RESOURCES);

    GuardedApplication application(argc, argv);
    // As start-up does: the error collector shows its lists in the error windows.
    ErrorWindowBase::Register();
    // As start-up does: the services every process needs before it handles a message, alive
    // until the process ends.
    SharedServices::Start();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
