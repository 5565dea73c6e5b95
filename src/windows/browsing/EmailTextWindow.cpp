/*
 * Shows the whole text of one chosen file, read-only. HelpDisplayText asks for the file, builds
 * the window and calls Initialise, which shows the window and then loads the file before
 * returning. During the load closing is refused, and the one button reads "Cancel" and only sets
 * gCancelled. UTEndLoading ends every load, whether it finished, was cancelled or failed to read.
 * It hides the wait message and the progress bar, renames the button "Close", allows closing and
 * clears gCancelled. Close_PB_Action picks its action from the button's current caption.
 */
#include "windows/browsing/EmailTextWindow.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/CancelException.h"
#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "services/FileHandler.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

namespace EmailTextWindowParts {
// The caption UTEndLoading gives the button; Close_PB_Action compares against it without regard to
// case.
const QString kClose = QStringLiteral("Close");
}

using namespace WindowControls;

EmailTextWindow::EmailTextWindow(const QString &file)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_DeleteOnClose);
    Layout();
    CreateControls();
    // Only stored; nothing is read until Initialise.
    pEmailFile = file;
}

EmailTextWindow::~EmailTextWindow() = default;

EmailTextWindow *EmailTextWindow::HelpDisplayText(QWidget *parent)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::OpenFile;
    request.parent = parent;
    request.title = QStringLiteral("Text File Selection");
    request.prompt = QStringLiteral("Locate the file to be displayed ...");
    request.actionCaption = QStringLiteral("Select File");
    const QString file = DialogSeam::ChooseFile(request);
    // An empty choice means the dialog was dismissed, and no window is made.
    if (file.isEmpty())
        return nullptr;
    WaitCursor wait;
    auto *window = new EmailTextWindow(file);
    // Returns null when the window was destroyed while Initialise ran, since it deletes itself on
    // close.
    QPointer<EmailTextWindow> viewer = window;
    window->Initialise();
    return viewer.data();
}

void EmailTextWindow::Layout()
{
    setWindowTitle(QStringLiteral("Email File Text"));
    SetDesignSize(631, 450);
    SetMinimumContentSize(587, 300);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void EmailTextWindow::CreateControls()
{
    QLabel *caption = MakeLabel(this, QStringLiteral("File Path :"), 11, true, false, QColor(25, 25, 25));
    // The bold caption takes the width this machine's font needs; the path moves along.
    const int widen = CaptionWidening(QStringLiteral("File Path :"), 11, 60);
    Place(caption, QStringLiteral("StaticText1"), 20, 12, 60 + widen, 18, LockLeft | LockTop);
    QLabel *path = MakeLabel(this, QString(), 11, false, true, QColor(102, 102, 102));
    // The path starts at 82 + widen and narrows by widen, so its right edge stays at 598 whatever
    // the font needs.
    Place(path, QStringLiteral("Path_ST"), 82 + widen, 10, 516 - widen, 18, LockLeft | LockTop | LockRight);

    auto *text = new FieldEditor(this);
    text->SetReadOnly(true);
    text->SetMultipleLine(true);
    text->SetRemoveInvalidChars(false);
    text->SetTrimText(false);
    text->SetAcceptTabInput(false);
    text->SetLeftMarginWidth(5);
    text->SetTopMarginWidth(3);
    text->SetTextFont(QStringLiteral("System"));
    text->SetTextSize(11);
    text->SetTextColour(Qt::black);
    text->SetKeywordColour(Qt::black);
    text->SetLineColour(Qt::black);
    text->SetCommentColour(QColor(128, 0, 64));
    text->SetBorder(true);
    text->SetFindEnabled(true);
    text->SetDrawBlockLines(false);
    Place(text, QStringLiteral("EmailText_EF"), 20, 33, 577, 353, LockLeft | LockTop | LockRight | LockBottom);

    QLabel *message = MakeLabel(this, QStringLiteral("Please Wait : Reading file ..."), 12, false, true, QColor(76, 76, 76));
    Place(message, QStringLiteral("Message_ST"), 92, 104, 170, 27, LockLeft | LockTop);
    // Raised so the message is drawn over the editor while the file is read.
    message->raise();

    QScrollBar *vertical = MakeScrollBar(this, Qt::Vertical);
    Place(vertical, QStringLiteral("ReportVert_SB"), 595, 33, 16, 351, LockTop | LockRight | LockBottom);
    QScrollBar *horizontal = MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ReportHorz_SB"), 20, 385, 591, 16, LockLeft | LockRight | LockBottom);

    auto *progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    // Shown only once the file has been read and its text is going into the editor.
    progress->hide();
    Place(progress, QStringLiteral("Progress_PR"), 20, 410, 469, 20, LockLeft | LockRight | LockBottom);

    // Starts as "Cancel" because Initialise loads at once; UTEndLoading renames it.
    QPushButton *close = MakeButton(this, QStringLiteral("Cancel"), QString());
    close->setDefault(true);
    Place(close, QStringLiteral("Close_PB"), 501, 409, 110, 19, LockRight | LockBottom);

    connect(close, &QPushButton::clicked, this, &EmailTextWindow::Close_PB_Action);
    // The editor receives its scroll bars only when it opens.
    connect(text, &FieldEditor::Open, this, [text, vertical, horizontal] { text->Initialise(vertical, horizontal); });
    // The field offers Print while it holds text, but the viewer has nothing that prints.
    connect(text, &FieldEditor::EnableMenuItems, this, [] {
        if (MenuItem *print = FilePrint())
            print->SetEnabled(false);
    });
    connect(vertical, &QScrollBar::valueChanged, text, [text] { text->Repaint(true); });
    connect(horizontal, &QScrollBar::valueChanged, text, [text] { text->Repaint(true); });
}

QLabel *EmailTextWindow::Path_ST() const { return Control<QLabel>(QStringLiteral("Path_ST")); }
QPushButton *EmailTextWindow::Close_PB() const { return Control<QPushButton>(QStringLiteral("Close_PB")); }
FieldEditor *EmailTextWindow::EmailText_EF() const { return Control<FieldEditor>(QStringLiteral("EmailText_EF")); }
QLabel *EmailTextWindow::Message_ST() const { return Control<QLabel>(QStringLiteral("Message_ST")); }
QScrollBar *EmailTextWindow::ReportVert_SB() const { return Control<QScrollBar>(QStringLiteral("ReportVert_SB")); }
QScrollBar *EmailTextWindow::ReportHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ReportHorz_SB")); }
QLabel *EmailTextWindow::StaticText1() const { return Control<QLabel>(QStringLiteral("StaticText1")); }
QProgressBar *EmailTextWindow::Progress_PR() const { return Control<QProgressBar>(QStringLiteral("Progress_PR")); }

void EmailTextWindow::Initialise()
{
    // The absolute path is shown, whatever form the dialog returned.
    Path_ST()->setText(QFileInfo(pEmailFile).absoluteFilePath());
    show();
    // Loads after show, so the wait message is visible during the read.
    LoadEmailFile();
}

void EmailTextWindow::LoadEmailFile()
{
    // Every path out of the try reaches UTEndLoading, which allows closing again.
    SetAllowClose(false);
    try {
        gDelay(20);
        FileHandler local;
        // Falls back to a local handler when no global one exists.
        const QString text = (gFileHandler ? gFileHandler : &local)->ReadFile(pEmailFile, kDefaultEncoding);
        Message_ST()->setText(QStringLiteral("Please Wait : Loading file ..."));
        Progress_PR()->show();
        EmailText_EF()->SetProgressBar(Progress_PR());
        // The editor advances the progress bar while it takes the text.
        EmailText_EF()->SetText(text);
        UTEndLoading();
    } catch (const CancelException &) {
        // On a cancel the editor keeps whatever text it had taken.
        UTEndLoading();
    } catch (const FileIOException &error) {
        UTEndLoading();
        if (gError)
            gError->DisplayUnreadableFile(error, this, QFileInfo(pEmailFile).fileName());
    }
}

void EmailTextWindow::UTEndLoading()
{
    Message_ST()->hide();
    Progress_PR()->hide();
    Close_PB()->setText(EmailTextWindowParts::kClose);
    SetAllowClose(true);
    // A Cancel clicked during the last wait must not cancel the next operation anywhere.
    gCancelled = false;
}

void EmailTextWindow::Close_PB_Action()
{
    // "Close" closes; any other caption means a load is running, and the click only sets
    // gCancelled.
    if (Close_PB()->text().compare(EmailTextWindowParts::kClose, Qt::CaseInsensitive) == 0)
        close();
    else
        gCancelled = true;
}

void EmailTextWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

void EmailTextWindow::Event_Close()
{
    FollowCloseProtocol(QString(), true);
}

bool EmailTextWindow::Event_CancelClose(bool)
{
    // Closing is refused until UTEndLoading has allowed it.
    return !GetAllowClose();
}

void EmailTextWindow::Event_Resized()
{
    // The editor is resized to follow the window.
    if (FieldEditor *text = EmailText_EF())
        text->Resize();
}
