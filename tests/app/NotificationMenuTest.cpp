/*
 * Checks how File > Notification Email reacts to the notification store and its window. The
 * fixture saves the global error, file-handler, application-folder and store pointers and replaces
 * them with objects it owns. It also installs a window factory whose windows are shown at once and
 * recorded in made. TearDown restores every saved global after deleting leftover windows, the
 * store and the Notifications folder.
 */
#include "app/tbTY.h"
#include "common/Globals.h"
#include "errors/Errors.h"
#include "notification/INotificationEmailWindow.h"
#include "notification/NotificationEmailFolder.h"
#include "services/ApplicationFolder.h"
#include "services/FileHandler.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"

#include <QDir>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

// File > Notification Email asks the notification store for its window, and is enabled only
// while the store exists and has no window open.
namespace NotificationMenuTesting {

// IsOpen reports widget visibility; the remaining interface methods do nothing.
class StoreWindow : public QWidget, public INotificationEmailWindow {
public:
    bool IsOpen() const override { return isVisible(); }
    void DisplayFolderContents(const QString &) override {}
    void DisplayAndProcess(const QString &) override {}
    void AddFile(const QString &) override {}
};

class NotificationMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before any global is replaced, so TearDown can put back exactly what was there.
        saved = {gError, gFileHandler, gAppFolder, gNotificationEmailFolder};
        gError = &errors;
        gFileHandler = &files;
        appFolder = std::make_unique<ApplicationFolder>();
        gAppFolder = appFolder.get();
        // No store at first, so the opening check sees the item disabled.
        gNotificationEmailFolder = nullptr;
        NotificationEmailFolder::SetWindowFactory([this](NotificationEmailFolder &) -> INotificationEmailWindow * {
            auto *window = new StoreWindow;
            // Closing destroys the window, and its QPointer in made then reads null.
            window->setAttribute(Qt::WA_DeleteOnClose);
            window->show();
            made.append(window);
            return window;
        });
        app = std::make_unique<tbTY>();
        app->SetMenuBar(Menu::Instance());
        app->_ApplicationAddMenuHandlers();
    }
    void TearDown() override
    {
        // Windows already closed are null here, and deleting a null pointer does nothing.
        for (const QPointer<StoreWindow> &window : std::as_const(made))
            delete window.data();
        app.reset();
        Menu::Release();
        delete gNotificationEmailFolder;
        NotificationEmailFolder::SetWindowFactory({});
        QDir(QDir(appFolder->GetFolder()).filePath(QStringLiteral("Notifications"))).removeRecursively();
        gError = saved.error;
        gFileHandler = saved.files;
        gAppFolder = saved.appFolder;
        gNotificationEmailFolder = saved.store;
    }
    bool Enabled()
    {
        Menu::Instance()->UpdateMenuItems();
        // Enabled states are refreshed before reading, since they are not updated on their own
        // when the store or its window changes.
        return FileNotificationEmail()->isEnabled();
    }

    struct {
        Errors *error;
        FileHandler *files;
        ApplicationFolder *appFolder;
        NotificationEmailFolder *store;
    } saved{};
    Errors errors;
    FileHandler files;
    std::unique_ptr<ApplicationFolder> appFolder;
    std::unique_ptr<tbTY> app;
    QList<QPointer<StoreWindow>> made;
};

TEST_F(NotificationMenuTest, TheItemOpensTheStoresOneWindowAndIsOffWhileItIsOpen)
{
    EXPECT_FALSE(Enabled());
    gNotificationEmailFolder = new NotificationEmailFolder();
    ASSERT_TRUE(Enabled());
    FileNotificationEmail()->trigger();
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(gNotificationEmailFolder->HasNotificationEmailWindow());
    EXPECT_FALSE(Enabled());

    // Closing the first window must re-enable the item, and a second trigger creates a new window.
    made.first()->close();
    EXPECT_TRUE(Enabled());
    FileNotificationEmail()->trigger();
    EXPECT_EQ(made.size(), 2);
    EXPECT_FALSE(Enabled());
}

} // namespace NotificationMenuTesting
