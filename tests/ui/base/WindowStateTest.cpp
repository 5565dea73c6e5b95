/*
 * Tests WindowState, which keeps each window's saved place, size and RefCon in an XML preferences
 * file, keyed by window identifier. The constructor reads the file into pWindow and reports an
 * unreadable or invalid file through the error dialog. GetState applies a saved record to a
 * BaseWindow within its size bounds and the screens' areas, or records the window where it stands
 * if no record exists. SaveState updates a record, and Close writes the whole file. The fixture
 * fixes the locale, clock and screen list, captures error dialogs instead of showing them, and
 * removes the file before and after every test.
 */
#include "BuildInfo.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/SystemFolders.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/WindXmlReader.h"
#include "ui/base/WindowState.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <climits>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The title and body of one error dialog, captured instead of shown.
struct Shown {
    QString title;
    QString body;
};

// One stored window record. The fields run height, width, top, left, unlike QRect's left, top,
// width, height: {"Main", 450, 600, 80, 40} is 600 wide and 450 tall with its top-left corner at
// 40, 80.
struct Record {
    QString name;
    qint32 height;
    qint32 width;
    qint32 top;
    qint32 left;
    QString refCon;
};

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The C locale makes the formatting and reading of numbers follow one fixed locale during
        // the test.
        QLocale::setDefault(QLocale::c());
        // A fixed clock keeps any time the envelope writes the same on every run, which the
        // byte-for-byte comparison depends on.
        XMLFileEnvelope::SetClock([] { return QDateTime(QDate(2026, 12, 14), QTime(8, 5, 9)); });
        savedError = gError;
        // Errors go to this test's own Errors object; the previous one is put back in TearDown.
        gError = &errors;
        // A quit handler that does nothing, so a quit request made while reporting an error has no
        // effect on the test.
        Errors::SetQuitHandler([](int) {});
        // Every dialog is answered at once: the texts of its Error_ST and Desc_ST labels are kept
        // as title and body, and the dialog is accepted.
        DialogSeam::SetAnswerer([this](QDialog *dialog) {
            shown.push_back({dialog->findChild<QLabel *>(QStringLiteral("Error_ST"))->text(),
                             dialog->findChild<QLabel *>(QStringLiteral("Desc_ST"))->text()});
            return int(QDialog::Accepted);
        });
        QDir().mkpath(SystemFolders::Preferences());
        QFile::remove(file());
        // A folder at the file's path is removed as well, because
        // UnreadableFileIsReportedWithTheReason creates one there.
        QDir(file()).removeRecursively();
        // The default is one screen whose 1920 x 1080 area is wholly available; tests that need
        // other screens replace it.
        OneScreen(QRect(0, 0, 1920, 1080));
    }
    void TearDown() override
    {
        DialogSeam::ClearAnswerers();
        Errors::SetQuitHandler({});
        gError = savedError;
        // Restoring the default screen source also drops any source lambda that captured values
        // local to the test.
        WindowState::SetScreenSource({});
        XMLFileEnvelope::SetClock({});
        QLocale::setDefault(QLocale::system());
        QFile::remove(file());
        QDir(file()).removeRecursively();
    }

    static QString file()
    {
        return QDir(SystemFolders::Preferences()).filePath(QStringLiteral("Tillerby WindowStatus.xml"));
    }
    static void install(const QString &fixture)
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(TestSupport::ReadFixture(QStringLiteral("errors/windowstate/") + fixture));
    }
    static QByteArray written()
    {
        QFile in(file());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }
    // With no geometry given, the screen's geometry is taken to be its available area.
    static void OneScreen(const QRect &available, const QRect &geometry = QRect())
    {
        WindowState::SetScreenSource([=] {
            return QList<WindowState::ScreenArea>{{geometry.isNull() ? available : geometry, available}};
        });
    }
    // Lists the records in the order pWindow yields them; expectRecords compares them position by
    // position, so each expectation has to follow that order.
    static std::vector<Record> records(const WindowState &state)
    {
        std::vector<Record> result;
        for (const WindowDetails &details : state.pWindow.Values())
            result.push_back({details.GetName(), details.GetHeight(), details.GetWidth(), details.GetTop(),
                              details.GetLeft(), details.GetRefCon()});
        return result;
    }
    static void expectRecords(const WindowState &state, const std::vector<Record> &expected)
    {
        const std::vector<Record> actual = records(state);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].name.toStdString());
            EXPECT_EQ(actual[i].name, expected[i].name);
            EXPECT_EQ(actual[i].height, expected[i].height);
            EXPECT_EQ(actual[i].width, expected[i].width);
            EXPECT_EQ(actual[i].top, expected[i].top);
            EXPECT_EQ(actual[i].left, expected[i].left);
            EXPECT_EQ(actual[i].refCon, expected[i].refCon);
        }
    }
    // Files a record under its name through pWindow.Value, replacing any earlier record with that
    // name.
    static void file(WindowState &state, const Record &record)
    {
        WindowDetails details;
        details.SetName(record.name);
        details.SetHeight(record.height);
        details.SetWidth(record.width);
        details.SetTop(record.top);
        details.SetLeft(record.left);
        details.SetRefCon(record.refCon);
        state.pWindow.Value(record.name, details);
    }
    // A window laid out at a place, as its constructor would leave it before opening.
    static std::unique_ptr<BaseWindow> window(const QString &identifier, const QRect &content,
                                              const QSize &minimum = QSize(0, 0),
                                              const QSize &maximum = QSize(32000, 32000))
    {
        auto made = std::make_unique<BaseWindow>();
        // The unique_ptr owns the window, so delete-on-close is turned off to keep closing from
        // deleting it a second time.
        made->setAttribute(Qt::WA_DeleteOnClose, false);
        made->SetIdentifier(identifier);
        made->SetDesignSize(content.width(), content.height());
        // The default minimum of 0 x 0 and maximum of 32000 x 32000 leave any saved size in these
        // tests within bounds.
        made->SetMinimumContentSize(minimum.width(), minimum.height());
        made->SetMaximumContentSize(maximum.width(), maximum.height());
        made->SetLeft(content.left());
        made->SetTop(content.top());
        return made;
    }
    static QRect placed(const BaseWindow &window)
    {
        // The content rectangle from BaseWindow's accessors, which lies below the bar when a menu
        // bar is inside the window, rather than the frame geometry.
        return QRect(window.Left(), window.Top(), window.Width(), window.Height());
    }

    Errors errors;
    Errors *savedError = nullptr;
    std::vector<Shown> shown;
};

}

// ---- the file ----

TEST_F(WindowStateTest, WritesTheFileByteForByte)
{
    // The third record has an empty name and a RefCon holding "]]>", a carriage return, "&" and
    // angle brackets, so the golden file fixes how each of them is escaped.
    WindowState state;
    file(state, {"Main", 450, 600, 80, 40, "Orders"});
    file(state, {"BASIC Scripts", 510, 776, -12, 300, ""});
    file(state, {"", 200, 100, 0, 0, "a]]>b\rc & <d>"});
    state.Close();

    // The fixture holds @VERSION@ where the build's short version is written.
    const QByteArray golden = TestSupport::ReadFixture(QStringLiteral("errors/windowstate/golden.xml"))
                                  .replace("@VERSION@", BuildInfo::kShortVersion);
    EXPECT_EQ(written(), golden);
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowStateTest, WrittenFileReadsBackTheSameRecords)
{
    // Extreme qint32 values, characters outside the Basic Multilingual Plane and markup in a
    // RefCon all have to survive a write followed by a fresh read.
    const std::vector<Record> kept = {
        {"Main", 450, 600, 80, 40, "Orders"},
        {"Unicode \u00e9\U0001F4E7", -5, 2147483647, -2147483647 - 1, 7, "a]]>b\rc\nd & <e>"},
        {"", 200, 100, 0, 0, ""},
    };
    {
        WindowState state;
        for (const Record &record : kept)
            file(state, record);
        // Close writes the file, and the inner scope ends this state before reread's constructor
        // reads the file back.
        state.Close();
    }
    WindowState reread;
    expectRecords(reread, kept);
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowStateTest, ReadsFilesOfEachShape)
{
    struct Case {
        const char *fixture;
        std::vector<Record> expected;
    };
    const Case cases[] = {
        // As the store writes them: no text between elements.
        {"compact.xml", {{"Main", 450, 600, 80, 40, "Orders"}, {"BASIC Scripts", 510, 776, -12, 300, ""}}},
        // Names in any case, no root attributes, the later of two records wins, a missing top is 0.
        {"case-and-duplicates.xml", {{"Main", 300, 500, 70, 60, "second"}, {"Other", 0, 0, 0, 5, ""}}},
        // White space between elements must not reach the last RefCon; unknown elements are
        // skipped; numbers are read as their leading number.
        {"indented.xml", {{"Report", 13, 300, 0, -30, "2"}}},
        // A WindowDetails root starts no record.
        {"root-details.xml", {}},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.fixture);
        // Each case installs its fixture over the previous one, and a fresh WindowState reads it
        // in its constructor.
        install(QString::fromLatin1(testCase.fixture));
        WindowState state;
        expectRecords(state, testCase.expected);
        EXPECT_TRUE(shown.empty());
    }
}

TEST_F(WindowStateTest, NumericValueReadsTheLeadingNumber)
{
    // Leading spaces and a sign are accepted, decimals round to the nearest whole number (12.6 to
    // 13, -2.6 to -3), an exponent is applied (1e3 to 1000) and trailing text is ignored. Text
    // that does not start with a number gives 0, and values beyond the qint32 range stop at its
    // limits.
    const std::pair<const char *, qint32> cases[] = {
        {"42", 42}, {"-42", -42}, {"+7", 7}, {"  15", 15}, {"12.4", 12}, {"12.6", 13},
        {"-2.6", -3}, {"300px", 300}, {"1e3", 1000}, {".5e1", 5}, {"", 0}, {"px300", 0},
        {"-", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
    };
    for (const auto &[text, value] : cases)
        EXPECT_EQ(WindXmlReader::NumericValue(QString::fromLatin1(text)), value) << text;
}

TEST_F(WindowStateTest, MissingFileStartsEmptyWithoutMessage)
{
    WindowState state;
    EXPECT_EQ(state.pWindow.Count(), 0);
    // Even with no file, the constructor keeps the path that Close will write to.
    EXPECT_EQ(state.pWindowsFile, file());
    EXPECT_TRUE(shown.empty());
}

TEST_F(WindowStateTest, InvalidXmlIsReportedAndDropsWhatWasRead)
{
    install(QStringLiteral("invalid.xml"));
    WindowState state;
    // Nothing read before the invalid XML was found is kept, and a single dialog reports the
    // problem.
    EXPECT_EQ(state.pWindow.Count(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Unable to retrieve window preferences."));
    EXPECT_TRUE(shown[0].body.startsWith(QStringLiteral(
        "Tillerby has been unable to retrieve the window size and location preferences from the windows "
        "Preference file (Tillerby WindowStatus.xml) because  the file contains invalid XML.")))
        << shown[0].body.toStdString();
    EXPECT_TRUE(shown[0].body.endsWith(QStringLiteral("NB. The default window sizes and locations will be used.")));

    // The file is replaced at quit with this run's records.
    file(state, {"Main", 1, 2, 3, 4, ""});
    state.Close();
    WindowState reread;
    expectRecords(reread, {{"Main", 1, 2, 3, 4, ""}});
}

TEST_F(WindowStateTest, UnreadableFileIsReportedWithTheReason)
{
    // A folder where the file should be cannot be read as a file.
    ASSERT_TRUE(QDir().mkpath(file()));
    WindowState state;
    EXPECT_EQ(state.pWindow.Count(), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Unable to retrieve window preferences."));
    EXPECT_TRUE(shown[0].body.contains(QStringLiteral("(Tillerby WindowStatus.xml) because the file")))
        << shown[0].body.toStdString();
}

TEST_F(WindowStateTest, UnwritableFileIsReportedAndQuittingGoesOn)
{
    WindowState state;
    // A plain file is created and then used as a folder in pWindowsFile, so opening that path for
    // writing fails.
    QFile blocker(QDir(SystemFolders::Preferences()).filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    state.pWindowsFile = blocker.fileName() + QStringLiteral("/Tillerby WindowStatus.xml");
    file(state, {"Main", 1, 2, 3, 4, ""});
    // Close reports the failure in one dialog and then returns.
    state.Close();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Unable to write the windows preferences."));
    EXPECT_TRUE(shown[0].body.startsWith(QStringLiteral(
        "Tillerby has been unable to write the window size and location preferences file (Tillerby WindowStatus.xml) because ")))
        << shown[0].body.toStdString();
    // TearDown removes only the preferences file, so the blocker is removed here.
    QFile::remove(blocker.fileName());
}

// ---- placing and recording windows ----

TEST_F(WindowStateTest, FirstOpenRecordsTheWindowWhereItStands)
{
    WindowState state;
    auto main = window(QStringLiteral("Main"), QRect(100, 120, 400, 300));
    // With no saved record the window keeps its layout place, and the rectangle 100, 120, 400 x
    // 300 is filed as height 300, width 400, top 120, left 100 with an empty RefCon.
    state.GetState(main.get());
    EXPECT_EQ(placed(*main), QRect(100, 120, 400, 300));
    expectRecords(state, {{"Main", 300, 400, 120, 100, ""}});
    EXPECT_EQ(state.GetRefCon(main.get()), QString());
}

TEST_F(WindowStateTest, SavedPlaceAndSizeApplyWithinTheBounds)
{
    struct Case {
        const char *what;
        QSize saved;
        QSize expected;
    };
    // The bounds run from 300 x 200 to 800 x 600. A saved dimension outside them is not clamped
    // but falls back to the design size on its own, so a height of 199 gives 250 and a width of
    // 801 gives 400. The other dimension and the place 70, 90 are still applied.
    const Case cases[] = {
        {"inside the bounds", QSize(500, 350), QSize(500, 350)},
        {"equal to the minimum", QSize(300, 200), QSize(300, 200)},
        {"equal to the maximum", QSize(800, 600), QSize(800, 600)},
        {"height below the minimum", QSize(500, 199), QSize(500, 250)},
        {"width above the maximum", QSize(801, 350), QSize(400, 350)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WindowState state;
        file(state, {"Editor", testCase.saved.height(), testCase.saved.width(), 90, 70, ""});
        auto editor = window(QStringLiteral("Editor"), QRect(10, 20, 400, 250), QSize(300, 200), QSize(800, 600));
        state.GetState(editor.get());
        EXPECT_EQ(placed(*editor), QRect(QPoint(70, 90), testCase.expected));
    }
}

TEST_F(WindowStateTest, SaveStateRecordsPlaceAndRefCon)
{
    WindowState state;
    auto scripts = window(QStringLiteral("BASIC Scripts"), QRect(30, 40, 776, 510));
    state.SaveState(scripts.get(), QStringLiteral("Lookup"));
    EXPECT_EQ(state.GetRefCon(scripts.get()), QStringLiteral("Lookup"));
    scripts->SetLeft(50);
    // An empty RefCon replaces "Lookup", and the record takes the new left of 50.
    state.SaveState(scripts.get(), QString());
    expectRecords(state, {{"BASIC Scripts", 510, 776, 40, 50, ""}});

    // Identifiers are compared as the framework's dictionary does, without regard to case.
    auto other = window(QStringLiteral("basic scripts"), QRect(0, 0, 100, 100));
    state.SaveState(other.get(), QStringLiteral("x"));
    EXPECT_EQ(state.pWindow.Count(), 1);
}

TEST_F(WindowStateTest, WindowsWithoutIdentifierShareOneRecord)
{
    WindowState state;
    auto first = window(QString(), QRect(10, 10, 200, 150));
    auto second = window(QString(), QRect(400, 300, 200, 150));
    // Both windows have an empty identifier and so file under the empty name, which is why the
    // second window takes the first's left of 111.
    first->SetLeft(111);
    state.SaveState(first.get(), QString());
    state.GetState(second.get());
    EXPECT_EQ(second->Left(), 111);
    EXPECT_EQ(state.pWindow.Count(), 1);
}

TEST_F(WindowStateTest, SingleScreenCentresAWindowBeyondTheAvailableArea)
{
    struct Case {
        const char *what;
        QPoint saved;
        QPoint expected;
    };
    // Screen 1000 x 800 available, window 400 x 300.
    const Case cases[] = {
        {"left beyond the width", QPoint(1001, 50), QPoint(300, 50)},
        {"top beyond the height", QPoint(50, 801), QPoint(50, 250)},
        {"both beyond", QPoint(5000, 5000), QPoint(300, 250)},
        {"left just inside: moved in whole", QPoint(900, 50), QPoint(600, 50)},
        {"negative place moved in", QPoint(-10, -5), QPoint(0, 0)},
    };
    // With 1000 x 800 available and a 400 x 300 window, a coordinate past the far edge is centred:
    // (1000 - 400) / 2 = 300 and (800 - 300) / 2 = 250. A left of 900 is inside the area, but the
    // window would end at 1300, so it moves back to 1000 - 400 = 600. A negative place moves to 0.
    OneScreen(QRect(0, 0, 1000, 800));
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WindowState state;
        file(state, {"Main", 300, 400, testCase.saved.y(), testCase.saved.x(), ""});
        auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300));
        state.GetState(main.get());
        EXPECT_EQ(QPoint(main->Left(), main->Top()), testCase.expected);
        EXPECT_EQ(QSize(main->Width(), main->Height()), QSize(400, 300));
    }
}

TEST_F(WindowStateTest, CentringUsesTheScreensOriginAndRoundsTheHalfPixel)
{
    // Available 1001 wide from x 0, the screen itself starting at 10: 10 + floor(601 / 2).
    OneScreen(QRect(0, 0, 1001, 800), QRect(10, 0, 1001, 800));
    WindowState state;
    file(state, {"Main", 300, 400, 40, 2000, ""});
    auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300));
    state.GetState(main.get());
    EXPECT_EQ(main->Left(), 310);
    EXPECT_EQ(main->Top(), 40);
}

TEST_F(WindowStateTest, TwoScreensKeepASavedPlaceOnEitherScreen)
{
    // The second screen lies to the right of the first, so a left of 1500 is on it and is kept.
    WindowState::SetScreenSource([] {
        return QList<WindowState::ScreenArea>{{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800)},
                                              {QRect(1000, 0, 1000, 800), QRect(1000, 0, 1000, 800)}};
    });
    WindowState state;
    file(state, {"Main", 300, 400, 100, 1500, ""});
    auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300));
    state.GetState(main.get());
    EXPECT_EQ(QPoint(main->Left(), main->Top()), QPoint(1500, 100));
}

TEST_F(WindowStateTest, PlaceOffEveryScreenComesBackOntoTheMainScreen)
{
    // The second screen of the last run is gone: the saved place is beyond every screen.
    const QList<WindowState::ScreenArea> twoScreens = {{QRect(0, 0, 1000, 800), QRect(0, 0, 1000, 800)},
                                                       {QRect(0, 800, 1000, 800), QRect(0, 800, 1000, 800)}};
    struct Case {
        const char *what;
        QList<WindowState::ScreenArea> screens;
        QPoint saved;
        QPoint expected;
    };
    // Both screens span 0 to 1000 across, with the second stacked below the first. A window off
    // every screen is centred on the first screen at 300, 250, and so is one at a top of -295,
    // where only 5 rows of its 300 show. At -380, -280 a 20 x 20 corner shows, and the window is
    // moved in to 0, 0 instead.
    const Case cases[] = {
        {"two screens, far right", twoScreens, QPoint(2500, 100), QPoint(300, 250)},
        {"two screens, far above", twoScreens, QPoint(100, -900), QPoint(300, 250)},
        {"one screen, far left", {twoScreens.first()}, QPoint(-900, 100), QPoint(300, 250)},
        {"one screen, just above", {twoScreens.first()}, QPoint(100, -295), QPoint(300, 250)},
        {"one screen, enough still showing", {twoScreens.first()}, QPoint(-380, -280), QPoint(0, 0)},
        {"two screens, on the lower one", twoScreens, QPoint(100, 900), QPoint(100, 900)},
        // A file may hold any number: the far edge of the window must not run past the end of them.
        {"one screen, the largest place there is", {twoScreens.first()}, QPoint(INT_MAX, INT_MAX), QPoint(300, 250)},
        {"two screens, the smallest place there is", twoScreens, QPoint(INT_MIN, INT_MIN), QPoint(300, 250)},
        {"two screens, far right at the end of the numbers", twoScreens, QPoint(INT_MAX - 100, 100), QPoint(300, 250)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Captures the current case by reference; each pass installs the source again before
        // building its state.
        WindowState::SetScreenSource([&] { return testCase.screens; });
        WindowState state;
        file(state, {"Main", 300, 400, testCase.saved.y(), testCase.saved.x(), ""});
        auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300));
        state.GetState(main.get());
        EXPECT_EQ(QPoint(main->Left(), main->Top()), testCase.expected);
        EXPECT_EQ(QSize(main->Width(), main->Height()), QSize(400, 300));
    }
}

TEST_F(WindowStateTest, RestoredWindowComesUpWhollyOnTheScreenThatHoldsIt)
{
    // The platform's own screen, not a stand-in: a window partly off any edge is moved in, one
    // larger than the screen is shrunk to it, and one that fits keeps its saved place and size.
    WindowState::SetScreenSource({});
    const QRect area = WindowState::Screens().first().available;
    ASSERT_GE(area.width(), 400);
    ASSERT_GE(area.height(), 300);
    // The place where a 400 x 300 window ends flush with the area's right and bottom edges;
    // QRect's right() and bottom() are the last pixel inside the area, hence the + 1.
    const QPoint farCorner(area.right() + 1 - 400, area.bottom() + 1 - 300);
    struct Case {
        const char *what;
        QRect saved;
        QRect expected;
    };
    const Case cases[] = {
        {"a third off the right", QRect(farCorner.x() + 133, area.top() + 40, 400, 300),
         QRect(farCorner.x(), area.top() + 40, 400, 300)},
        {"off the bottom", QRect(area.left() + 30, farCorner.y() + 100, 400, 300),
         QRect(area.left() + 30, farCorner.y(), 400, 300)},
        {"off the left", QRect(area.left() - 150, area.top() + 40, 400, 300),
         QRect(area.left(), area.top() + 40, 400, 300)},
        {"title bar above the top", QRect(area.left() + 30, area.top() - 100, 400, 300),
         QRect(area.left() + 30, area.top(), 400, 300)},
        {"off the bottom right corner", QRect(farCorner + QPoint(90, 60), QSize(400, 300)),
         QRect(farCorner, QSize(400, 300))},
        {"fits: kept as saved", QRect(area.left() + 10, area.top() + 20, 400, 300),
         QRect(area.left() + 10, area.top() + 20, 400, 300)},
        {"fits at the far corner exactly", QRect(farCorner, QSize(400, 300)), QRect(farCorner, QSize(400, 300))},
        {"larger than the screen: shrunk to it", QRect(area.left() + 50, area.top() + 50, area.width() + 200, area.height() + 100),
         area},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WindowState state;
        file(state, {"Browser", testCase.saved.height(), testCase.saved.width(), testCase.saved.top(),
                     testCase.saved.left(), ""});
        // The layout size of 300 x 200 differs from every saved size, so each result shows that
        // the saved size was applied.
        auto browser = window(QStringLiteral("Browser"), QRect(0, 0, 300, 200));
        state.GetState(browser.get());
        EXPECT_EQ(placed(*browser), testCase.expected);
    }
}

TEST_F(WindowStateTest, WindowLargerThanTheScreenShrinksNoFurtherThanItsMinimum)
{
    // The saved 1200 x 1000 is larger than the 1000 x 800 area, so the window shrinks to the area,
    // but its width stops at the 1100 minimum and 100 pixels stick out on the right, with the
    // window moved to 0, 0.
    OneScreen(QRect(0, 0, 1000, 800));
    WindowState state;
    file(state, {"Main", 1000, 1200, 30, 30, ""});
    auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300), QSize(1100, 500));
    state.GetState(main.get());
    // The minimum still sticks out on the right: the left edge, with the title bar, stays reachable.
    EXPECT_EQ(placed(*main), QRect(0, 0, 1100, 800));
}

TEST_F(WindowStateTest, MenuBarInsideTheWindowComesUpOnTheScreenWithIt)
{
    // The saved top is the content's; the bar above it is part of the window and must show too.
    OneScreen(QRect(0, 0, 1000, 800));
    struct Case {
        const char *what;
        int savedTop;
        int savedHeight;
        int expectedHeight;
    };
    const Case cases[] = {
        {"content at the top, bar above the screen", 5, 300, 300},
        {"content as tall as the screen", 0, 800, -1},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.what);
        WindowState state;
        file(state, {"Main", testCase.savedHeight, 400, testCase.savedTop, 30, ""});
        auto main = window(QStringLiteral("Main"), QRect(0, 0, 400, 300));
        main->SetMenuBarVisible(true);
        // The bar's height is the gap between the content's top and the frame's top.
        const int bar = main->Top() - main->geometry().top();
        ASSERT_GT(bar, 0);
        state.GetState(main.get());
        // Both cases put the frame's top at 0. In the first, a content top of 5 would leave the
        // bar above the screen, so the content sits one bar's height down. In the second, 800 of
        // content plus the bar cannot fit, so the content height becomes 800 less the bar, which
        // the -1 in the table stands for.
        EXPECT_EQ(main->geometry().topLeft(), QPoint(30, 0));
        EXPECT_EQ(main->Height(), testCase.expectedHeight < 0 ? 800 - bar : testCase.expectedHeight);
    }
}

// ---- the cascade ----

TEST_F(WindowStateTest, CascadeMovesPastEveryTakenTopAndLeft)
{
    // CheckTopPosition and CheckLeftPosition are called directly, against the tops and lefts of
    // the windows on screen.
    WindowState state;
    auto a = window(QStringLiteral("A"), QRect(100, 100, 200, 150));
    auto b = window(QStringLiteral("B"), QRect(140, 120, 200, 150));
    auto c = window(QStringLiteral("C"), QRect(500, 140, 200, 150));
    // Alone on screen, nothing moves.
    a->show();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return a->isVisible(); }));
    EXPECT_EQ(state.CheckTopPosition(100), 100);
    EXPECT_EQ(state.CheckLeftPosition(100), 100);

    b->show();
    c->show();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return c->isVisible(); }));
    // If the platform placed B anywhere else, the taken positions would differ and every later
    // expectation would be wrong, so this is asserted first.
    ASSERT_EQ(placed(*b).topLeft(), QPoint(140, 120)) << "the platform moved the window";
    // Tops 100, 120, 140 are taken: 100 -> 160; 110 is free; lefts 100 and 140 are taken
    // but 120 is not, so 100 -> 120.
    EXPECT_EQ(state.CheckTopPosition(100), 160);
    EXPECT_EQ(state.CheckTopPosition(140), 160);
    EXPECT_EQ(state.CheckTopPosition(110), 110);
    EXPECT_EQ(state.CheckLeftPosition(100), 120);
    // Steps are 20 pixels: 500 is taken by C, and 520 is free.
    EXPECT_EQ(state.CheckLeftPosition(500), 520);
    // A left of -20 matches no window and comes back unchanged.
    EXPECT_EQ(state.CheckLeftPosition(-20), -20);
}

TEST_F(WindowStateTest, OpeningOnAnotherWindowsPlaceCascades)
{
    WindowState state;
    // Second's saved place of 100, 100 is exactly where First stands.
    file(state, {"Second", 150, 200, 100, 100, ""});
    auto first = window(QStringLiteral("First"), QRect(100, 100, 200, 150));
    first->show();
    // The window being placed counts too, where its layout put it.
    auto second = window(QStringLiteral("Second"), QRect(120, 300, 200, 150));
    second->show();
    ASSERT_TRUE(TestSupport::WaitFor([&] { return second->isVisible(); }));
    state.GetState(second.get());
    // The taken tops are 100 from First and 300 from Second's own layout, so 100 moves to the free
    // 120. The taken lefts are 100 and 120, so 100 moves past both to 140.
    EXPECT_EQ(QPoint(second->Left(), second->Top()), QPoint(140, 120));
}
