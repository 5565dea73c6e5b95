/*
 * Tests BannerWindow, the start-up splash that also serves as the About box: its texts, fonts and
 * layout, that status text paints without the event loop, and which clicks, keys or other windows
 * close it. The fixture creates the tbTY application object, points TILLERBY_RESOURCES at the
 * source tree's resources, and releases the Pictures cache before and after each test so that
 * pictures load from there. Windows are held by QPointer, so one that deleted itself after closing
 * reads as null and TearDown's delete does nothing.
 */
#include "TestSupport.h"
#include "app/BannerWindow.h"
#include "app/tbTY.h"
#include "common/Pictures.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

class BannerWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = std::make_unique<tbTY>();
        saved = qgetenv("TILLERBY_RESOURCES");
        // The resources folder is reached relative to the fixtures folder.
        qputenv("TILLERBY_RESOURCES", QFile::encodeName(TestSupport::FixturePath(QStringLiteral("../../resources"))));
        // Drops pictures cached by earlier tests, which may have loaded them from another
        // resources folder.
        Pictures::Release();
    }
    void TearDown() override
    {
        // deleting a null QPointer's data is a no-op, so windows that already went are skipped.
        delete banner.data();
        delete other.data();
        app.reset();
        Pictures::Release();
        // qgetenv gives a null array when the variable was unset, so unset is restored as unset
        // rather than as an empty value.
        if (saved.isNull())
            qunsetenv("TILLERBY_RESOURCES");
        else
            qputenv("TILLERBY_RESOURCES", saved);
    }

    BannerWindow *ShowBanner(bool about)
    {
        banner = new BannerWindow;
        if (about)
            banner->SetAboutMode();
        banner->show();
        // Clicks, keys and another window's activation only mean something once the banner is the
        // active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(banner.data(), TestSupport::kFarTimeoutMs));
        return banner;
    }

    // Waits for a closed window's deferred deletion.
    bool Gone(QPointer<BannerWindow> &window)
    {
        // WaitFor runs the event loop, so the posted deferred delete is processed and the QPointer
        // becomes null.
        return TestSupport::WaitFor([&window] { return window.isNull(); });
    }

    std::unique_ptr<tbTY> app;
    QPointer<BannerWindow> banner;
    QPointer<QWidget> other;
    QByteArray saved;
};

TEST_F(BannerWindowTest, ShowsVersionNoticeAndStatusRightAlignedToOneEdge)
{
    BannerWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Launching ..."));
    // Size, font sizes and geometries here are the fixed values the window is built with.
    EXPECT_EQ(window.size(), QSize(393, 134));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window.Mode(), 0);
    EXPECT_EQ(window.Version_ST()->text(), QStringLiteral("Version ") + app->ShortVersion());
    EXPECT_EQ(window.CopyRight_ST()->text(), BannerWindow::CopyrightNotice());
    EXPECT_TRUE(window.Status_ST()->text().isEmpty());
    EXPECT_TRUE(window.Status_ST()->font().italic());
    EXPECT_EQ(window.Status_ST()->font().pixelSize(), 12);
    EXPECT_EQ(window.CopyRight_ST()->font().pixelSize(), 9);
    EXPECT_EQ(window.Version_ST()->font().pixelSize(), 11);
    window.SetAction(QStringLiteral("creating scanning definitions ..."));
    for (QLabel *label : {window.CopyRight_ST(), window.Status_ST(), window.Version_ST()}) {
        // QRect::right() is one less than x plus width: a label at x 200 with width 166 has
        // right() 365, so 366 is the right edge shared by all three labels.
        EXPECT_EQ(label->geometry().right() + 1, 366) << label->objectName().toStdString();
        EXPECT_TRUE(label->alignment().testFlag(Qt::AlignRight));
        // The longest texts fit their labels, so none is cut off at the left.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    }
    EXPECT_EQ(window.Logo_CV()->geometry(), QRect(20, 16, 159, 100));
    EXPECT_EQ(window.Separator_LN()->geometry(), QRect(21, 67, 345, 2));

    window.SetAction(QStringLiteral("creating global objects ..."));
    EXPECT_EQ(window.Status_ST()->text(), QStringLiteral("creating global objects ..."));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Launching ..."));
    window.SetAboutMode();
    EXPECT_EQ(window.Mode(), 1);
    EXPECT_TRUE(window.Status_ST()->text().isEmpty());
    // The About box launches nothing: a desktop's window list shows the program's name.
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tillerby"));
}

TEST_F(BannerWindowTest, StatusLineShowsAtOnceWithoutTheEventLoop)
{
    ShowBanner(false);
    banner->SetAction(QStringLiteral("initialising global variables ..."));
    // grab() paints the label at once, so images that differ show SetAction repainted without the
    // event loop running.
    const QImage before = banner->Status_ST()->grab().toImage();
    banner->SetAction(QStringLiteral("checking for new version ..."));
    const QImage after = banner->Status_ST()->grab().toImage();
    EXPECT_NE(before, after);
}

TEST_F(BannerWindowTest, ClickOrKeyClosesOnlyTheAboutBox)
{
    // Only the About box closes; the splash ignores both a key and a click.
    const struct {
        bool about;
        bool byKey;
        bool closes;
    } cases[] = {
        {false, false, false},
        {false, true, false},
        {true, false, true},
        {true, true, true},
    };
    for (const auto &c : cases) {
        ShowBanner(c.about);
        if (c.byKey)
            QTest::keyClick(banner.data(), Qt::Key_A);
        else
            QTest::mouseClick(banner->Status_ST(), Qt::LeftButton);
        // A window that closes does so in the click or key itself; it is then freed later.
        if (c.closes) {
            EXPECT_TRUE(Gone(banner)) << "about " << c.about << " key " << c.byKey;
        } else {
            EXPECT_TRUE(banner && banner->isVisible()) << "about " << c.about << " key " << c.byKey;
        }
        // Frees the window left open, or does nothing when it already went, before the next case.
        delete banner.data();
    }
}

TEST_F(BannerWindowTest, AnotherWindowInFrontClosesSplashAndAboutBox)
{
    for (bool about : {false, true}) {
        ShowBanner(about);
        // A plain second window made active takes the front from the banner in both modes.
        other = new QWidget;
        other->show();
        other->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(other.data(), TestSupport::kFarTimeoutMs));
        EXPECT_TRUE(Gone(banner)) << "about " << about;
        // Later status texts of start-up then do nothing.
        delete other.data();
    }
}

TEST_F(BannerWindowTest, LogoIsTheAppLogoPicture)
{
    BannerWindow window;
    const QPixmap logo = window.Logo_CV()->pixmap();
    ASSERT_FALSE(AppLogo().isNull());
    // An equal cache key means the label shows the very pixmap AppLogo gives, not merely one with
    // the same pixels.
    EXPECT_EQ(logo.cacheKey(), AppLogo().cacheKey());
}

}
