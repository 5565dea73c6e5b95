#include "ScratchHome.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "platform/GuardedApplication.h"
#include "services/SharedServices.h"
#include "ui/dialogs/ErrorWindowBase.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A fixture may put a service of its own in place of a shared one, but gives the shared one back:
// one that did not would leave the later tests of the program without it (or with one that is
// gone) and lose the shared one. Checked after each test against what the main made; the shared
// ones are put back then, so only the test at fault fails.
class SharedServicesKept : public ::testing::EmptyTestEventListener {
public:
    SharedServicesKept() : pStrings(gStringHandler), pReplace(gTextReplace), pDelimiters(kCharDelimiters), pMonths(kMonths) {}

    void OnTestEnd(const ::testing::TestInfo &) override
    {
        EXPECT_EQ(gStringHandler, pStrings) << "the test did not give back the shared string handler";
        EXPECT_EQ(gTextReplace, pReplace) << "the test did not give back the shared replace service";
        EXPECT_TRUE(Same(kCharDelimiters, pDelimiters)) << "the test did not give back the separator-name table";
        EXPECT_TRUE(Same(kMonths, pMonths)) << "the test did not give back the months table";
        gStringHandler = pStrings;
        gTextReplace = pReplace;
        kCharDelimiters = pDelimiters;
        kMonths = pMonths;
    }

private:
    template <typename V>
    static bool Same(const Dictionary<V> &table, const Dictionary<V> &made)
    {
        return table.Keys() == made.Keys() && table.Values() == made.Values();
    }

    StringHandler *const pStrings;
    TextReplace *const pReplace;
    const Dictionary<QString> pDelimiters;
    const Dictionary<int> pMonths;
};

}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The temporary files of the tests and of the programs they start (lock files, local
    // sockets, scratch folders; a killed program leaves its own) go to the run's scratch folder,
    // which the test command removes, not to the system's temporary folder. Open to every user
    // as that one is: some tests run as another.
    const QString scratch = qEnvironmentVariable("TILLERBY_TEST_SCRATCH");
    if (!scratch.isEmpty() && qEnvironmentVariableIsEmpty("TMPDIR")) {
        const QString temporary = scratch + QStringLiteral("/tmp");
        if (QDir().mkpath(temporary) && ::chmod(QFile::encodeName(temporary).constData(), 01777) == 0)
            qputenv("TMPDIR", QFile::encodeName(temporary));
    }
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
    ::testing::UnitTest::GetInstance()->listeners().Append(new SharedServicesKept);
    return RUN_ALL_TESTS();
}
