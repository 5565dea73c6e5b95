/*
 * Tests FileStaticText, a label that holds one file or folder, shows its name, and writes and
 * reads it as a descriptor of the form name, tab, location. Each test works in a fresh temporary
 * folder under TestSupport::HomeFolder(), which holds an empty Inbox.mbox and a "Mail Folder"
 * subfolder, so locations written relative to home ("~/") can be checked as well as absolute ones.
 * The tests cover the text and colour shown for empty, unfound and found descriptors, round trips,
 * renamed and deleted items, the tooltip set on mouse enter, and the colour operations. Colours
 * are compared with kGrey, kRed and kBlack.
 */
#include "ColouredTextTestSupport.h"
#include "TestSupport.h"
#include "common/Globals.h"
#include "ui/base/FileStaticText.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The tests expect this to follow the tab in a descriptor written for an item that is not located,
// and to name no item when it is read back.
const QString kMarker = QStringLiteral("??\\/|/\\/??");

// The label's palette colour for WindowText, which the tests compare with the expected colour of
// each state.
QColor colourOf(const QLabel &label)
{
    return label.palette().color(QPalette::WindowText);
}

// A few items inside the scratch home folder, so that descriptors relative to home work too.
class FileStaticTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The XXXXXX template gives each test its own folder. QTemporaryDir deletes it with its
        // contents when the unique_ptr drops it after the test.
        folder = std::make_unique<QTemporaryDir>(TestSupport::HomeFolder() + QStringLiteral("/labelXXXXXX"));
        ASSERT_TRUE(folder->isValid());
        file = make(QStringLiteral("Inbox.mbox"));
        mailFolder = folder->filePath(QStringLiteral("Mail Folder"));
        ASSERT_TRUE(QDir().mkpath(mailFolder));
    }

    // Creating an empty file only needs an open for writing; QFile closes it at the end of scope.
    // EXPECT rather than ASSERT lets the helper return a path even when the open fails.
    QString make(const QString &name)
    {
        const QString path = folder->filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        return path;
    }

    // sendEvent delivers the enter event at once, so the tooltip it sets can be checked on the
    // next line.
    void enter(FileStaticText &label)
    {
        QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(&label, &event);
    }

    std::unique_ptr<QTemporaryDir> folder;
    QString file;
    QString mailFolder;
};

// Descriptors made only of whitespace count as empty. The label first holds a file and the tooltip
// "old" to show that such a descriptor clears both.
TEST_F(FileStaticTextTest, AnEmptyDescriptorShowsNoSelectionAndGivesEmptyBack)
{
    for (const char *descriptor : {"", "   ", " \t \r\n"}) {
        FileStaticText label;
        label.SetFile(file, true);
        label.setToolTip(QStringLiteral("old"));
        label.SetFileDescriptor(QString::fromUtf8(descriptor), true);
        EXPECT_EQ(label.text(), QStringLiteral("< No file/folder Selected >")) << descriptor;
        EXPECT_EQ(colourOf(label), kGrey) << descriptor;
        EXPECT_EQ(label.toolTip(), QString()) << descriptor;
        EXPECT_EQ(label.GetFileDescriptor(), QString()) << descriptor;
        EXPECT_EQ(label.GetFile(), QString()) << descriptor;
        EXPECT_EQ(label.GetFileName(), QString()) << descriptor;
    }
}

// When no item is found, the name before the first tab is shown in red with " - File Not Located".
// The descriptor written back keeps that name and kMarker. A descriptor without a tab is all name,
// and "Mail Folder" without "~/" is not resolved against home.
TEST_F(FileStaticTextTest, ADescriptorWhoseItemIsNotFoundKeepsOnlyItsName)
{
    struct Case {
        QString descriptor;
        QString shown;
        QString written;
    };
    const QString missing = folder->filePath(QStringLiteral("gone.mbox"));
    const Case cases[] = {
        {QStringLiteral("Inbox\t") + kMarker, QStringLiteral("Inbox - File Not Located"), QStringLiteral("Inbox\t") + kMarker},
        {QStringLiteral("No tab at all"), QStringLiteral("No tab at all - File Not Located"),
         QStringLiteral("No tab at all\t") + kMarker},
        {QStringLiteral("Nothing after\t"), QStringLiteral("Nothing after - File Not Located"),
         QStringLiteral("Nothing after\t") + kMarker},
        {QStringLiteral("Gone\t") + missing, QStringLiteral("Gone - File Not Located"), QStringLiteral("Gone\t") + kMarker},
        {QStringLiteral("Relative\tMail Folder"), QStringLiteral("Relative - File Not Located"),
         QStringLiteral("Relative\t") + kMarker},
        {QStringLiteral("R&D\t") + kMarker, QStringLiteral("R&D - File Not Located"), QStringLiteral("R&D\t") + kMarker},
        // The location runs to the end, tabs and all, so this names no item.
        {QStringLiteral("Split\t") + file + QStringLiteral("\textra"), QStringLiteral("Split - File Not Located"),
         QStringLiteral("Split\t") + kMarker},
    };
    for (const Case &c : cases) {
        FileStaticText label;
        label.SetFile(file, true);
        label.setToolTip(QStringLiteral("old"));
        label.SetFileDescriptor(c.descriptor, true);
        const std::string name = c.descriptor.toStdString();
        EXPECT_EQ(label.text(), c.shown) << name;
        EXPECT_EQ(colourOf(label), kRed) << name;
        EXPECT_EQ(label.toolTip(), QString()) << name;
        EXPECT_EQ(label.GetFile(), QString()) << name;
        EXPECT_EQ(label.GetFileName(), QString()) << name;
        EXPECT_FALSE(label.GetFileDirectory()) << name;
        EXPECT_EQ(label.GetFileDescriptor(), c.written) << name;
        EXPECT_EQ(label.GetRelativeFileDescriptor(), c.written) << name;
        // No item is held, so showing it again shows no selection.
        label.DisplayFileName(true);
        EXPECT_EQ(label.text(), QStringLiteral("< No file/folder Selected >")) << name;
    }
}

// Names are shown grey in "< >", with " (File)" or " (Folder)" added only when showKind is true.
// Unlike a popup row, "&" is shown as written. An empty path shows the no-selection text, and
// GetFileName then matches QFileInfo's empty name.
TEST_F(FileStaticTextTest, SetFileShowsTheNameAndItsKindOnlyWhenAsked)
{
    struct Case {
        QString item;
        bool showKind;
        QString shown;
        bool directory;
    };
    const QString ampersand = make(QStringLiteral("R&D.mbox"));
    const Case cases[] = {
        {file, true, QStringLiteral("< Inbox.mbox (File) >"), false},
        {file, false, QStringLiteral("< Inbox.mbox >"), false},
        {mailFolder, true, QStringLiteral("< Mail Folder (Folder) >"), true},
        {mailFolder, false, QStringLiteral("< Mail Folder >"), true},
        {ampersand, false, QStringLiteral("< R&D.mbox >"), false},
        {QString(), true, QStringLiteral("< No file/folder Selected >"), false},
    };
    for (const Case &c : cases) {
        FileStaticText label;
        label.SetFile(c.item, c.showKind);
        const std::string name = c.shown.toStdString();
        EXPECT_EQ(label.text(), c.shown) << name;
        EXPECT_EQ(colourOf(label), kGrey) << name;
        EXPECT_EQ(label.GetFile(), c.item) << name;
        EXPECT_EQ(label.GetFileName(), QFileInfo(c.item).fileName()) << name;
        EXPECT_EQ(label.GetFileDirectory(), c.directory) << name;
    }
}

TEST_F(FileStaticTextTest, DescriptorsFindTheSameItemAgain)
{
    // Spaces, a percent sequence and a non-ASCII letter must all come back unchanged through both
    // kinds of descriptor.
    const QString spaced = make(QStringLiteral("My Mail %41 é.mbox"));
    for (const QString &item : {file, mailFolder, spaced}) {
        FileStaticText source;
        source.SetFile(item, true);
        for (bool relative : {false, true}) {
            // Both descriptors start with the name and a tab; the relative one's location starts
            // with "~/". Whichever is read, the label must find the same path and write the same
            // absolute descriptor.
            const QString descriptor = relative ? source.GetRelativeFileDescriptor() : source.GetFileDescriptor();
            const QString name = QFileInfo(item).fileName();
            EXPECT_TRUE(descriptor.startsWith(name + kTab)) << descriptor.toStdString();
            if (relative) {
                EXPECT_TRUE(descriptor.mid(name.size() + 1).startsWith(QStringLiteral("~/"))) << descriptor.toStdString();
            }

            FileStaticText label;
            label.SetFileDescriptor(descriptor, true);
            const std::string what = descriptor.toStdString();
            EXPECT_EQ(label.GetFile(), item) << what;
            EXPECT_EQ(label.GetFileName(), name) << what;
            EXPECT_EQ(label.GetFileDescriptor(), source.GetFileDescriptor()) << what;
            EXPECT_EQ(colourOf(label), kGrey) << what;
            // After reading a descriptor, the tooltip is a file URL, with a trailing slash for a
            // folder.
            QString url = QStringLiteral("file://") + item;
            if (QFileInfo(item).isDir())
                url += QLatin1Char('/');
            EXPECT_EQ(label.toolTip(), url) << what;
        }
    }
}

// The stored name is kept only when it equals the item's name ignoring case. Otherwise "Old Inbox"
// is replaced by "Inbox.mbox" in both the shown text and the rewritten descriptor. Passing false
// keeps the kind suffix out of the text.
TEST_F(FileStaticTextTest, ARenamedItemShowsItsNewNameUnlessOnlyTheCaseDiffers)
{
    struct Case {
        const char *stored;
        const char *kept;
    };
    const Case cases[] = {
        {"Old Inbox", "Inbox.mbox"},
        {"INBOX.MBOX", "INBOX.MBOX"},
        {"inbox.mbox", "inbox.mbox"},
    };
    for (const Case &c : cases) {
        FileStaticText label;
        label.SetFileDescriptor(QString::fromUtf8(c.stored) + kTab + file, false);
        EXPECT_EQ(label.text(), QStringLiteral("< %1 >").arg(QString::fromUtf8(c.kept))) << c.stored;
        EXPECT_EQ(label.GetFileDescriptor(), QString::fromUtf8(c.kept) + kTab + file) << c.stored;
        // The file name itself is always the item's own.
        EXPECT_EQ(label.GetFileName(), QStringLiteral("Inbox.mbox")) << c.stored;
    }
}

// GetFile checks the item when called: once the file is removed it returns empty, while
// GetFileName still gives the held name. From then on the descriptor carries only the name and
// kMarker.
TEST_F(FileStaticTextTest, AnItemThatDisappearsIsShownAsNotLocatedAndKeptByName)
{
    const QString doomed = make(QStringLiteral("R&D.mbox"));
    FileStaticText label;
    label.SetFile(doomed, true);
    ASSERT_EQ(label.GetFile(), doomed);
    ASSERT_TRUE(QFile::remove(doomed));

    EXPECT_EQ(label.GetFile(), QString());
    EXPECT_FALSE(label.GetFileDirectory());
    EXPECT_EQ(label.GetFileName(), QStringLiteral("R&D.mbox"));
    label.DisplayFileName(true);
    EXPECT_EQ(label.text(), QStringLiteral("R&D.mbox - File Not Located"));
    EXPECT_EQ(colourOf(label), kRed);
    EXPECT_EQ(label.GetFileDescriptor(), QStringLiteral("R&D.mbox\t") + kMarker);

    // Stored and read back, the name alone survives.
    FileStaticText later;
    later.SetFileDescriptor(label.GetFileDescriptor(), true);
    EXPECT_EQ(later.text(), QStringLiteral("R&D.mbox - File Not Located"));
    EXPECT_EQ(later.GetFileDescriptor(), label.GetFileDescriptor());
}

// A tab inside the file name must not stop the descriptor from finding the same item again.
TEST_F(FileStaticTextTest, AFileNameWithATabStillComesBack)
{
    const QString tabbed = make(QStringLiteral("Tab\tName.mbox"));
    FileStaticText source;
    source.SetFile(tabbed, false);
    FileStaticText label;
    label.SetFileDescriptor(source.GetFileDescriptor(), false);
    EXPECT_EQ(label.GetFile(), tabbed);
    EXPECT_EQ(label.GetFileName(), QStringLiteral("Tab\tName.mbox"));
}

// A tooltip set by the window stays until the mouse enters while an item is held; SetFile alone
// does not change it. On entering, the tooltip becomes the plain held path, not a URL.
TEST_F(FileStaticTextTest, TheHelpTagNamesTheHeldItemOnMouseEnter)
{
    FileStaticText label;
    label.setToolTip(QStringLiteral("window's own"));
    enter(label);
    EXPECT_EQ(label.toolTip(), QStringLiteral("window's own"));

    label.SetFile(mailFolder, true);
    EXPECT_EQ(label.toolTip(), QStringLiteral("window's own"));
    enter(label);
    EXPECT_EQ(label.toolTip(), mailFolder);

    // Also for an item that has gone.
    ASSERT_TRUE(QDir(mailFolder).removeRecursively());
    label.setToolTip(QString());
    // The tooltip still names the folder after it has been deleted.
    enter(label);
    EXPECT_EQ(label.toolTip(), mailFolder);

    // Holding nothing clears it.
    label.SetFile(QString(), true);
    EXPECT_EQ(label.toolTip(), QString());
}

// RedText, BlackText and GreyText change only the displayed text and colour. GreyText wraps the
// text in "< >". The held file and its descriptor stay as SetFile left them.
TEST_F(FileStaticTextTest, TheTextOperationsChangeOnlyWhatIsShown)
{
    struct Case {
        void (FileStaticText::*operation)(const QString &);
        const char *shown;
        QColor colour;
    };
    const Case cases[] = {
        {&FileStaticText::RedText, "MMMM", kRed},
        {&FileStaticText::BlackText, "MMMM", kBlack},
        {&FileStaticText::GreyText, "< MMMM >", kGrey},
    };
    for (const Case &c : cases) {
        FileStaticText label;
        // The large bold font and the label size give the drawn text enough pixels for
        // StrongestInk to read its colour back.
        QFont font = label.font();
        font.setPixelSize(40);
        font.setBold(true);
        label.setFont(font);
        label.resize(500, 60);
        label.SetFile(file, true);
        (label.*c.operation)(QStringLiteral("MMMM"));
        EXPECT_EQ(label.text(), QString::fromUtf8(c.shown));
        EXPECT_TRUE(NearColour(StrongestInk(&label), c.colour)) << c.shown;
        EXPECT_EQ(label.GetFile(), file);
        EXPECT_EQ(label.GetFileDescriptor(), QStringLiteral("Inbox.mbox\t") + file);
    }
}

}
