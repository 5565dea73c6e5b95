/*
 * Tests DialogSeam, which sends each modal dialog either to an answerer callback installed by a
 * test or to the real dialog. The generic answerer receives the QDialog itself, with no event loop
 * started and the dialog never shown. Its return value becomes both the dialog's result and Exec's
 * answer. Specialised answerers for files, colours and printing get a plain request struct and
 * take priority. When none of them is installed, the higher-level calls build the matching Qt
 * dialog and pass it through Exec, so the generic answerer can still drive it.
 */
#include "platform/DialogSeam.h"

#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Every test leaves the seam as it found it: no answerer at all.
class DialogSeamTest : public ::testing::Test {
protected:
    void TearDown() override { DialogSeam::ClearAnswerers(); }
};
}

// The answerer runs at the caller's loop level on a hidden dialog. It can edit the dialog's child
// widgets, and those edits are still there after Exec returns.
TEST_F(DialogSeamTest, AnswererReceivesTheDialogWithoutANestedLoop)
{
    QDialog dialog;
    auto *field = new QLineEdit(&dialog);
    const int levelBefore = QThread::currentThread()->loopLevel();
    int levelInside = -1;
    bool visibleInside = true;
    QDialog *seen = nullptr;
    DialogSeam::SetAnswerer([&](QDialog *shown) {
        seen = shown;
        levelInside = QThread::currentThread()->loopLevel();
        visibleInside = shown->isVisible();
        shown->findChild<QLineEdit *>()->setText(QStringLiteral("typed"));
        return 7;
    });
    ASSERT_TRUE(DialogSeam::HasAnswerer());

    EXPECT_EQ(DialogSeam::Exec(&dialog), 7);
    EXPECT_EQ(seen, &dialog);
    EXPECT_EQ(levelInside, levelBefore);
    EXPECT_FALSE(visibleInside);
    EXPECT_EQ(dialog.result(), 7);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
}

TEST_F(DialogSeamTest, WithoutAnAnswererTheDialogRunsForReal)
{
    ASSERT_FALSE(DialogSeam::HasAnswerer());
    QDialog dialog;
    bool visibleWhileRunning = false;
    int levelWhileRunning = -1;
    // The dialog is the timer's context, and the zero-delay timer can only fire once Exec's loop
    // runs. The lambda therefore sees the dialog shown inside a nested loop and ends it with
    // done(5).
    QTimer::singleShot(0, &dialog, [&dialog, &visibleWhileRunning, &levelWhileRunning] {
        visibleWhileRunning = dialog.isVisible();
        levelWhileRunning = QThread::currentThread()->loopLevel();
        dialog.done(5);
    });
    EXPECT_EQ(DialogSeam::Exec(&dialog), 5);
    EXPECT_TRUE(visibleWhileRunning);
    EXPECT_GE(levelWhileRunning, 1);
    EXPECT_FALSE(dialog.isVisible());

    QTimer::singleShot(0, &dialog, &QDialog::accept);
    EXPECT_EQ(DialogSeam::Exec(&dialog), int(QDialog::Accepted));
    // A null dialog gives Rejected and runs nothing.
    EXPECT_EQ(DialogSeam::Exec(nullptr), int(QDialog::Rejected));
}

TEST_F(DialogSeamTest, FileAnswererGetsTheRequestAndItsAnswerIsTheChoice)
{
    QWidget parent;
    std::vector<FileDialogRequest> requests;
    // The answer is returned in cleaned form: "some folder/.." cancels out, giving
    // /tmp/chosen.tyDs.
    QString answer = QStringLiteral("/tmp/some folder/../chosen.tyDs");
    DialogSeam::SetFileAnswerer([&](const FileDialogRequest &request) {
        requests.push_back(request);
        return answer;
    });
    bool plainAnswererCalled = false;
    DialogSeam::SetAnswerer([&](QDialog *) {
        plainAnswererCalled = true;
        return int(QDialog::Accepted);
    });

    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::SaveFile;
    request.parent = &parent;
    request.title = QStringLiteral("Export");
    request.prompt = QStringLiteral("Save the definition as:");
    request.filter = QStringLiteral("Definitions (*.tyDs)");
    request.startPath = QStringLiteral("/tmp");
    request.suggestedName = QStringLiteral("Orders.tyDs");
    EXPECT_EQ(DialogSeam::ChooseFile(request), QStringLiteral("/tmp/chosen.tyDs"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, FileDialogRequest::Kind::SaveFile);
    EXPECT_EQ(requests[0].parent, &parent);
    EXPECT_EQ(requests[0].title, request.title);
    EXPECT_EQ(requests[0].prompt, request.prompt);
    EXPECT_EQ(requests[0].filter, request.filter);
    EXPECT_EQ(requests[0].suggestedName, request.suggestedName);

    answer.clear();
    // An empty answer means the choice was cancelled. The plain answerer stays unused because the
    // file answerer takes the request first.
    EXPECT_TRUE(DialogSeam::ChooseFile(request).isEmpty());
    EXPECT_FALSE(plainAnswererCalled);
}

TEST_F(DialogSeamTest, WithoutAFileAnswererTheFileDialogGoesThroughExec)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Orders.tyDs"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(dir.filePath(QStringLiteral("Mail")));

    struct Case {
        FileDialogRequest::Kind kind;
        QString select;
        int answer;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
        QString expected;
    };
    // Each row pairs a request kind with the file mode and accept mode the built QFileDialog must
    // have. The last row rejects, which has to produce an empty path even though a file was
    // selected.
    const std::vector<Case> cases{
        {FileDialogRequest::Kind::OpenFile, file, QDialog::Accepted, QFileDialog::ExistingFile,
         QFileDialog::AcceptOpen, file},
        {FileDialogRequest::Kind::SaveFile, dir.filePath(QStringLiteral("New.tyRs")), QDialog::Accepted,
         QFileDialog::AnyFile, QFileDialog::AcceptSave, dir.filePath(QStringLiteral("New.tyRs"))},
        {FileDialogRequest::Kind::ChooseFolder, dir.filePath(QStringLiteral("Mail")), QDialog::Accepted,
         QFileDialog::Directory, QFileDialog::AcceptOpen, dir.filePath(QStringLiteral("Mail"))},
        {FileDialogRequest::Kind::OpenFile, file, QDialog::Rejected, QFileDialog::ExistingFile,
         QFileDialog::AcceptOpen, QString()},
    };
    for (const Case &c : cases) {
        QFileDialog *seen = nullptr;
        QString caption;
        DialogSeam::SetAnswerer([&](QDialog *shown) {
            seen = qobject_cast<QFileDialog *>(shown);
            if (!seen)
                return int(QDialog::Rejected);
            EXPECT_EQ(seen->fileMode(), c.mode);
            EXPECT_EQ(seen->acceptMode(), c.accept);
            caption = seen->labelText(QFileDialog::Accept);
            // Selecting a path before returning stands in for the user's choice, and ChooseFile
            // reads the selection only when the answer is Accepted.
            seen->selectFile(c.select);
            return c.answer;
        });
        FileDialogRequest request;
        request.kind = c.kind;
        request.startPath = dir.path();
        request.actionCaption = QStringLiteral("Select Folder");
        EXPECT_EQ(DialogSeam::ChooseFile(request), c.expected) << c.select.toStdString();
        ASSERT_NE(seen, nullptr);
        // The request's actionCaption becomes the label on the dialog's accept button.
        EXPECT_EQ(caption, QStringLiteral("Select Folder"));
    }
}

TEST_F(DialogSeamTest, ColourPickerAnswers)
{
    ColourRequest seen;
    std::optional<QColor> answer = QColor(10, 20, 30);
    DialogSeam::SetColourAnswerer([&](const ColourRequest &request) {
        seen = request;
        return answer;
    });
    // SelectColour changes the colour passed in only on a confirmed answer and returns whether one
    // came. The answerer sees the prompt and the starting colour.
    QColor colour(200, 0, 0);
    EXPECT_TRUE(DialogSeam::SelectColour(colour, QStringLiteral("Select a text colour")));
    EXPECT_EQ(colour, QColor(10, 20, 30));
    EXPECT_EQ(seen.prompt, QStringLiteral("Select a text colour"));
    EXPECT_EQ(seen.initial, QColor(200, 0, 0));

    // A cancelled picker leaves the colour alone.
    answer.reset();
    EXPECT_FALSE(DialogSeam::SelectColour(colour, QStringLiteral("Select a text colour")));
    EXPECT_EQ(colour, QColor(10, 20, 30));

    // Without the colour answerer the real picker goes through Exec.
    DialogSeam::SetColourAnswerer({});
    QString title;
    QColor startedWith;
    int answerCode = QDialog::Accepted;
    // The real QColorDialog uses the prompt as its window title and starts from the current
    // colour. The colour chosen in it is copied back only when the answer is Accepted.
    DialogSeam::SetAnswerer([&](QDialog *shown) {
        auto *picker = qobject_cast<QColorDialog *>(shown);
        if (!picker)
            return int(QDialog::Rejected);
        title = picker->windowTitle();
        startedWith = picker->currentColor();
        picker->setCurrentColor(QColor(1, 2, 3));
        return answerCode;
    });
    EXPECT_TRUE(DialogSeam::SelectColour(colour, QStringLiteral("Pick")));
    EXPECT_EQ(colour, QColor(1, 2, 3));
    EXPECT_EQ(title, QStringLiteral("Pick"));
    EXPECT_EQ(startedWith, QColor(10, 20, 30));
    answerCode = QDialog::Rejected;
    QColor untouched(4, 5, 6);
    EXPECT_FALSE(DialogSeam::SelectColour(untouched, QStringLiteral("Pick")));
    EXPECT_EQ(untouched, QColor(4, 5, 6));
}

TEST_F(DialogSeamTest, PrintAndPageSetupAnswers)
{
    QPrinter printer;
    std::vector<PrintRequest::Kind> kinds;
    bool confirm = true;
    // The print answerer gets the kind and the same printer object. Changes it makes to that
    // printer stay after the call, and its boolean is returned as the result.
    DialogSeam::SetPrintAnswerer([&](const PrintRequest &request) {
        kinds.push_back(request.kind);
        EXPECT_EQ(request.printer, &printer);
        request.printer->setPageOrientation(QPageLayout::Landscape);
        return confirm;
    });
    EXPECT_TRUE(DialogSeam::PageSetupDialog(&printer));
    EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    confirm = false;
    EXPECT_FALSE(DialogSeam::PrintDialog(&printer));
    EXPECT_EQ(kinds, (std::vector<PrintRequest::Kind>{PrintRequest::Kind::PageSetup, PrintRequest::Kind::Print}));
    EXPECT_FALSE(DialogSeam::PrintDialog(nullptr));

    // Without the print answerer the platform's dialogs go through Exec.
    DialogSeam::SetPrintAnswerer({});
    QStringList shownKinds;
    DialogSeam::SetAnswerer([&](QDialog *shown) {
        if (qobject_cast<QPrintDialog *>(shown))
            shownKinds.append(QStringLiteral("print"));
        else if (qobject_cast<QPageSetupDialog *>(shown))
            shownKinds.append(QStringLiteral("page setup"));
        return int(QDialog::Accepted);
    });
    // Without a print answerer, PrintDialog builds a QPrintDialog and PageSetupDialog builds a
    // QPageSetupDialog, and Exec hands each to the generic answerer.
    EXPECT_TRUE(DialogSeam::PrintDialog(&printer));
    EXPECT_TRUE(DialogSeam::PageSetupDialog(&printer));
    EXPECT_EQ(shownKinds, (QStringList{QStringLiteral("print"), QStringLiteral("page setup")}));
}

// The chooser of a file to open or make: a name that is not there yet is taken, and one that
// is there is taken without a question about replacing it. Each name is typed and the real
// dialog's own accept judges it; a warning it would put up is recorded and dismissed.
TEST_F(DialogSeamTest, AFileToOpenOrMakeIsTakenWhetherItIsThereOrNot)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath(QStringLiteral("Orders.db"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString &name : {dir.filePath(QStringLiteral("New.db")), existing}) {
        SCOPED_TRACE(name.toStdString());
        QStringList warnings;
        DialogSeam::SetAnswerer([&](QDialog *shown) {
            auto *chooser = qobject_cast<QFileDialog *>(shown);
            if (!chooser)
                return int(QDialog::Rejected);
            // Posted before accept so that, if accept opens a modal message box, this timer fires
            // inside that box's own loop, records its text and dismisses it.
            QTimer::singleShot(0, [&warnings] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    warnings << box->text();
                    box->reject();
                }
            });
            // The test types into the file-name field of Qt's widget-based file dialog, found by
            // its object name, so the dialog's own validation judges the name.
            auto *typed = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            EXPECT_TRUE(typed);
            if (!typed)
                return int(QDialog::Rejected);
            typed->setText(QFileInfo(name).fileName());
            // Calling accept directly runs the dialog's checks for existing and new names. The
            // result it leaves behind is what the answerer reports.
            QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
            return chooser->result();
        });
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::OpenOrNewFile;
        request.startPath = dir.path();
        EXPECT_EQ(DialogSeam::ChooseFile(request), name);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'|').toStdString();
    }
    // Choosing a name that does not exist yet must only return the path, never create the file.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("New.db")))) << "choosing makes no file";
}
