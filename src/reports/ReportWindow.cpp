/*
 * The Processing Reports window: a list of report files and a read-only pane that shows one parsed
 * report. Made by the factory that Register installs, it lays itself out, creates and wires named
 * controls, lists the folder and shows itself. A load, whether from the button, a double-click, a
 * key, a drop on the pane or DisplayReport, reads the file through the ReportFolder.
 * ReportXMLReader then fills the pane while the progress bar and Cancel button show and closing is
 * refused. The pane's text is kept in pReportText and re-wrapped to the pane's width. A 200 ms
 * timer keeps the buttons' enabled states current and re-wraps after resizes, and deletions go
 * through the folder before the list is refreshed.
 */
#include "reports/ReportWindow.h"
#include "ui/base/WindowControls.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/CancelException.h"
#include "platform/LayoutFont.h"
#include "reports/FileListbox.h"
#include "reports/ReportFolder.h"
#include "reports/ReportXMLReader.h"
#include "services/FileHandler.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>

namespace {
using WindowControls::CaptionWidening;
using WindowControls::SetEnabledIfChanged;
using WindowControls::SetWhiteBackground;
using WindowControls::MakeButton;
using WindowControls::MakeLabel;
using WindowControls::MakeScrollBar;
using WindowControls::WaitCursor;

// The name without its extension, the form that pReportName holds and that the list is asked
// about.
QString BaseName(const QString &file)
{
    QString base, extension;
    FileHandler().SplitFileName(QFileInfo(file).fileName(), base, extension);
    return base;
}

}

ReportWindow::ReportWindow(ReportFolder &folder)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    // Controls are created before the folder is stored, and both must exist before
    // DisplayFolderContents reads the folder and fills the list.
    Layout();
    CreateControls();
    pReportFolder = &folder;
    SetIdentifier(QStringLiteral("Processing Reports"));
    DisplayFolderContents();
    show();
}

void ReportWindow::Layout()
{
    setWindowTitle(QStringLiteral("Processing Reports"));
    // The design size is also the minimum size.
    SetDesignSize(750, 507);
    SetMinimumContentSize(750, 507);
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementMainScreen);
    SetMenuBarVisible(true);
    SetWhiteBackground(this);
}

void ReportWindow::CreateControls()
{
    // Shown only during loads; the reader is given it.
    QLabel *message = MakeLabel(this, QStringLiteral("Loading report ..."), 12, false, true, QColor(0x4C, 0x4C, 0x4C));
    Place(message, QStringLiteral("Message_ST"), 340, 160, 170, 27, LockLeft | LockTop);
    message->hide();
    message->setEnabled(false);

    // The bold caption keeps its whole text; the report's name moves right by as much.
    const QString nameCaption = QStringLiteral("Report Name :");
    // How much more than 82 the bold caption needs. For example, if it needs 90, the widening is
    // 8: the caption is 90 wide, and the name starts at 345 and is 289 wide, so its right edge
    // stays at 634.
    const int widening = CaptionWidening(nameCaption, 11, 82);
    QLabel *caption0 = MakeLabel(this, nameCaption, 11, true, false, QColor(0, 0, 0));
    Place(caption0, QStringLiteral("Caption_ST"), 252, 11, 82 + widening, 20, LockLeft | LockTop);
    // Two labels share the name "Caption_ST"; this index tells them apart in Caption_ST(index).
    // Caption 0 labels the report name and stays hidden until a report is shown.
    SetControlIndex(caption0, 0);
    caption0->hide();

    QLabel *name = MakeLabel(this, QString(), 11, false, false, QColor(0, 0, 0));
    Place(name, QStringLiteral("ReportName_ST"), 337 + widening, 11, 297 - widening, 20, LockLeft | LockTop | LockRight);

    QPushButton *view = MakeButton(this, QStringLiteral("View"), QStringLiteral("View the selected Report"));
    Place(view, QStringLiteral("View_PB"), 20, 470, 100, 17, LockLeft | LockBottom);

    QLabel *caption1 = MakeLabel(this, QStringLiteral("Reports"), 11, true, false, QColor(0x19, 0x19, 0x19));
    Place(caption1, QStringLiteral("Caption_ST"), 14, 11, 122, 20, LockLeft | LockTop);
    SetControlIndex(caption1, 1);

    QPushButton *remove = MakeButton(this, QStringLiteral("Delete"), QStringLiteral("Delete the selected Report"));
    Place(remove, QStringLiteral("Delete_PB"), 136, 470, 100, 17, LockLeft | LockBottom);
    // Enabled by the idle timer once a row is selected.
    remove->setEnabled(false);

    auto *list = new FileListbox(this);
    list->setFont(LayoutFont(11));
    list->setToolTip(QStringLiteral("The list of processing reports available for viewing. Double-Click or drag-and-drop a "
                                    "line to the viewing pane (on the right) to view the report."));
    list->SetColumnCount(1);
    list->SetHasHeading(false);
    list->SetSelectionType(0);
    // Lets a row be dragged onto the pane to load it.
    list->SetEnableDrag(true);
    Place(list, QStringLiteral("Reports_LB"), 20, 33, 216, 425, LockLeft | LockTop | LockBottom);

    auto *progress = new QProgressBar(this);
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    Place(progress, QStringLiteral("Progress_PB"), 258, 471, 360, 20, LockLeft | LockRight | LockBottom);
    progress->hide();

    QScrollBar *vertical = MakeScrollBar(this, Qt::Vertical);
    Place(vertical, QStringLiteral("ReportVert_SB"), 714, 33, 16, 409, LockTop | LockRight | LockBottom);

    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"), QStringLiteral("Cancel the loading of the report"));
    // Shares its place with Print: Cancel shows during a load, Print otherwise.
    Place(cancel, QStringLiteral("Cancel_PB"), 630, 469, 100, 17, LockRight | LockBottom);
    cancel->hide();
    SetCancelButton(cancel);

    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    pIdle->setInterval(200);

    auto *pane = new FieldEditor(this);
    pane->setToolTip(QStringLiteral("The report viewing pane. Right click anywhere within the pane to display the contextual menu."));
    pane->SetReadOnly(true);
    pane->SetMultipleLine(true);
    pane->SetBorder(true);
    pane->SetLeftMarginWidth(5);
    pane->SetTopMarginWidth(3);
    pane->SetTextFont(QStringLiteral("System"));
    pane->SetTextSize(11);
    pane->SetTextColour(QColor(0x33, 0x33, 0x33));
    pane->SetKeywordColour(QColor(0, 0, 0));
    pane->SetLineColour(QColor(0, 0, 0));
    pane->SetCommentColour(QColor(0x80, 0x00, 0x40));
    pane->SetTabWidth(25);
    pane->SetTabStops(QStringLiteral("150,200,250,300"));
    pane->SetAcceptTabInput(true);
    pane->SetFindEnabled(true);
    pane->SetRemoveInvalidChars(false);
    pane->SetTrimText(false);
    pane->SetKeywordDetails(QStringLiteral("ReportKeywords.xml"));
    pane->SetCodeFormatDetails(QStringLiteral("ReportCodeFormat.xml"));
    pane->SetPassword(false);
    pane->SetDrawBlockLines(false);
    pane->SetIgnoreTopBoundary(false);
    Place(pane, QStringLiteral("Report_EF"), 258, 33, 456, 409, LockLeft | LockTop | LockRight | LockBottom);

    QScrollBar *horizontal = MakeScrollBar(this, Qt::Horizontal);
    Place(horizontal, QStringLiteral("ReportHorz_SB"), 258, 442, 456, 16, LockLeft | LockRight | LockBottom);

    QPushButton *print = MakeButton(this, QStringLiteral("Print"), QStringLiteral("Print the currently displayed Report"));
    Place(print, QStringLiteral("Print_PB"), 630, 469, 100, 17, LockRight | LockBottom);

    setTabOrder(view, remove);
    setTabOrder(remove, list);
    setTabOrder(list, cancel);
    setTabOrder(cancel, horizontal);
    setTabOrder(horizontal, print);

    connect(view, &QPushButton::clicked, this, &ReportWindow::View_PB_Action);
    connect(remove, &QPushButton::clicked, this, &ReportWindow::Delete_PB_Action);
    connect(list, &ExtdListbox::DoubleClick, this, &ReportWindow::Reports_LB_DoubleClick);
    list->SetDragRowHandler([this](QMimeData *drag, int row) { return Reports_LB_DragRow(drag, row); });
    list->SetKeyDownHandler([this](const QString &key) { return Event_KeyDown(key); });
    connect(vertical, &QScrollBar::valueChanged, pane, [pane] { pane->Repaint(true); });
    connect(horizontal, &QScrollBar::valueChanged, pane, [pane] { pane->Repaint(true); });
    connect(cancel, &QPushButton::clicked, this, &ReportWindow::Cancel_PB_Action);
    connect(pIdle, &QTimer::timeout, this, &ReportWindow::Idle_TM_Action);
    // Once the pane opens, it is tied to the two scroll bars.
    connect(pane, &FieldEditor::Open, this, [this, pane] { pane->Initialise(ReportVert_SB(), ReportHorz_SB()); });
    connect(pane, &FieldEditor::DropObject, this, &ReportWindow::Report_EF_DropObject);
    connect(pane, &FieldEditor::KeyDown, this, [this](const QString &key) { Event_KeyDown(key); });
    connect(print, &QPushButton::clicked, this, &ReportWindow::Print_PB_Action);
    Menu::AddMenuHandler(this, QStringLiteral("FilePrint"), [this] { return _FilePrint_Action(); });
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    pIdle->start();
}

// Must run before the folder first needs a window; the window is then made on demand and shows
// itself.
void ReportWindow::Register()
{
    ReportFolder::SetWindowFactory([](ReportFolder &folder) -> IReportWindow * { return new ReportWindow(folder); });
}

// Each accessor finds its control by the name given in CreateControls.
QLabel *ReportWindow::Message_ST() const { return Control<QLabel>(QStringLiteral("Message_ST")); }
QLabel *ReportWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QLabel *ReportWindow::ReportName_ST() const { return Control<QLabel>(QStringLiteral("ReportName_ST")); }
QPushButton *ReportWindow::View_PB() const { return Control<QPushButton>(QStringLiteral("View_PB")); }
QPushButton *ReportWindow::Delete_PB() const { return Control<QPushButton>(QStringLiteral("Delete_PB")); }
FileListbox *ReportWindow::Reports_LB() const { return Control<FileListbox>(QStringLiteral("Reports_LB")); }
QProgressBar *ReportWindow::Progress_PB() const { return Control<QProgressBar>(QStringLiteral("Progress_PB")); }
QScrollBar *ReportWindow::ReportVert_SB() const { return Control<QScrollBar>(QStringLiteral("ReportVert_SB")); }
QPushButton *ReportWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
FieldEditor *ReportWindow::Report_EF() const { return Control<FieldEditor>(QStringLiteral("Report_EF")); }
QScrollBar *ReportWindow::ReportHorz_SB() const { return Control<QScrollBar>(QStringLiteral("ReportHorz_SB")); }
QPushButton *ReportWindow::Print_PB() const { return Control<QPushButton>(QStringLiteral("Print_PB")); }

bool ReportWindow::IsOpen() const
{
    // True until Event_Close; nothing here sets pClosed back.
    return !pClosed;
}

void ReportWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

void ReportWindow::Event_Close()
{
    pClosed = true;
    FollowCloseProtocol(QString(), true);
}

bool ReportWindow::Event_CancelClose(bool)
{
    // Refused while a load runs, since closing is disallowed until UTTerminateLoad.
    return !GetAllowClose();
}

void ReportWindow::Event_Resized()
{
    // Only the pane's size changes here; the text is re-wrapped by the idle timer.
    if (FieldEditor *pane = Report_EF())
        pane->Resize();
}

namespace {

// The characters 3 to 5 that colour the rest of a report line (headings, errors, warnings).
bool IsColourMark(QChar c)
{
    return c.unicode() >= 3 && c.unicode() <= 5;
}

}

// Works line by line over kEndOfLine. The head, up to the last tab and any colour mark after it,
// stays on the first piece. Later pieces start with a tab (if the line had one) and the same mark,
// so they align at tabStop and keep the colour. Pieces break at the last space that fits, or
// mid-word when there is none.
QString ReportWindow::WrapLines(const QString &text, int width, int tabStop, const std::function<double(const QString &)> &measure)
{
    QStringList out;
    for (const QString &line : text.split(kEndOfLine)) {
        // The head runs to the last tab and the colour mark after it; the rest is wrapped.
        const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
        qsizetype start = tab + 1;
        QString mark;
        // Only one mark, directly after the last tab, is carried to later pieces.
        if (start < line.size() && IsColourMark(line[start]))
            mark = line[start++];
        const int left = tab >= 0 ? tabStop : 0;
        const QString head = line.left(start);
        QString rest = line.mid(start);
        // At least 1, so a very narrow pane still wraps. For example, width 400 with tabStop 150
        // leaves 250 for text after a tab.
        const int room = qMax(1, width - left);
        // The mark is measured with the piece so that the measure can choose bold.
        const auto fits = [&](const QString &piece) { return measure(mark + piece) <= room; };
        // A line far wider than any screen is not measured whole.
        if (rest.size() < 1000 && fits(rest)) {
            out << line;
            continue;
        }
        const QString lead = (tab >= 0 ? QStringLiteral("\t") : QString()) + mark;
        bool first = true;
        while (!rest.isEmpty()) {
            qsizetype end = rest.size();
            if (rest.size() >= 1000 || !fits(rest)) {
                // The longest run of whole words that fits; a word longer than the room is cut.
                // A longer piece is never narrower, so the longest that fits is searched by halves.
                qsizetype longest = 0;
                for (qsizetype high = rest.size(); longest < high;) {
                    // Rounding up lets longest move on. For example, with 10 characters of which 6
                    // fit: 5 fits, 8 fails, 6 fits, 7 fails, ending at 6.
                    const qsizetype middle = longest + (high - longest + 1) / 2;
                    if (fits(rest.left(middle)))
                        longest = middle;
                    else
                        high = middle - 1;
                }
                // At least one character per piece, so one character wider than the room still
                // advances.
                longest = qMax<qsizetype>(longest, 1);
                // Searches backwards from index longest, so a space just after the fitting run is
                // also used. A space at index 0 is not used, since it would give an empty piece.
                const qsizetype space = rest.lastIndexOf(QLatin1Char(' '), longest);
                end = space > 0 ? space : longest;
            }
            out << (first ? head : lead) + rest.left(end);
            rest = rest.mid(end);
            // The spaces at the break are dropped from the start of the next piece.
            while (rest.startsWith(QLatin1Char(' ')))
                rest.remove(0, 1);
            first = false;
        }
    }
    return out.join(kEndOfLine);
}

void ReportWindow::UTWrapReport()
{
    // Always wraps the unwrapped pReportText, so a new width starts again from the original lines.
    FieldEditor *pane = Report_EF();
    if (!pane || pReportText.isEmpty())
        return;
    // The pane's width less its margin and a little for the measure's error.
    const int width = pane->width() - 5 - 12;
    // Skips an unchanged width and widths under 50; setting pWrappedWidth to 0 forces the next
    // wrap.
    if (width == pWrappedWidth || width < 50)
        return;
    pWrappedWidth = width;
    // The pane's font: the application's at the pane's size; marked text (headings, errors,
    // warnings) is bold.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    const QFontMetricsF plain(font);
    font.setBold(true);
    const QFontMetricsF bold(font);
    // Characters 1 to 5 are removed before measuring. A leading colour mark selects the bold
    // metrics, and 3% is added on top.
    const auto measure = [&](const QString &text) {
        const bool marked = !text.isEmpty() && IsColourMark(text[0]);
        static const QRegularExpression marks(QStringLiteral("[\\x01-\\x05]"));
        QString shown = text;
        shown.remove(marks);
        return (marked ? bold : plain).horizontalAdvance(shown) * 1.03;
    };
    const QString wrapped = WrapLines(pReportText, width, 150, measure);
    // The pane is only given new text when wrapping changed it.
    if (wrapped != pane->Text())
        pane->SetText(wrapped);
}

bool ReportWindow::Event_KeyDown(const QString &key)
{
    // HandleListKey is given a delete action and a load action, both for the selected row.
    return KeyCodes::HandleListKey(key, [this] { UTDeleteReport(Reports_LB()); }, [this] { UTLoadReport(Reports_LB()); });
}

void ReportWindow::Event_EnableMenuItems()
{
    // Enables the Print menu item only when the pane has text; nothing here disables it.
    if (!Report_EF()->IsBlank())
        if (MenuItem *item = Menu::Instance() ? Menu::Instance()->FindItem(QStringLiteral("FilePrint")) : nullptr)
            item->SetEnabled(true);
}

void ReportWindow::View_PB_Action()
{
    UTLoadReport(Reports_LB());
}

void ReportWindow::Delete_PB_Action()
{
    UTDeleteReport(Reports_LB());
}

void ReportWindow::Reports_LB_DoubleClick()
{
    UTLoadReport(Reports_LB());
}

bool ReportWindow::Reports_LB_DragRow(QMimeData *drag, int)
{
    // The row argument is ignored; the file dragged is the selected row's.
    const QString file = Reports_LB()->GetSelectedItem();
    if (file.isEmpty())
        return false;
    // Only the pane knows this flavour; a file manager is offered nothing, so no file moves.
    ExtdListbox::SetFlavourText(drag, QString::fromLatin1(kReportFlavour), file);
    return true;
}

void ReportWindow::Report_EF_DropObject(const QMimeData *item, int)
{
    // Only data carrying kReportFlavour is taken.
    if (!item || !ExtdListbox::HasFlavour(item, QString::fromLatin1(kReportFlavour)))
        return;
    const QString file = ExtdListbox::FlavourText(item, QString::fromLatin1(kReportFlavour));
    // A value that names nothing is ignored.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    UTLoadReportFile(file);
}

void ReportWindow::Cancel_PB_Action()
{
    // Only sets the shared flag; it is cleared again at the start and the end of every load.
    gCancelled = true;
}

void ReportWindow::Idle_TM_Action()
{
    UTIdle();
}

void ReportWindow::Print_PB_Action()
{
    UTPrintReport();
}

bool ReportWindow::_FilePrint_Action()
{
    UTPrintReport();
    return false;
}

void ReportWindow::UTIdle()
{
    // A negative index means no row is selected.
    const bool rowSelected = Reports_LB()->ListIndex() >= 0;
    SetEnabledIfChanged(View_PB(), rowSelected);
    SetEnabledIfChanged(Delete_PB(), rowSelected);
    SetEnabledIfChanged(Print_PB(), !Report_EF()->IsBlank());
    // A resized pane gets its lines broken again once the resizing pauses; a load in progress
    // wraps when it ends.
    if (GetAllowClose())
        UTWrapReport();
}

void ReportWindow::DisplayFolderContents()
{
    Reports_LB()->Refresh(pReportFolder->GetFolder());
    // If the shown report's file is no longer listed, the pane is cleared.
    if (!pReportName.isEmpty() && !Reports_LB()->Contains(pReportName))
        UTClearReport();
}

void ReportWindow::DisplayReport(const QString &file)
{
    // Empty or missing paths are ignored.
    if (file.isEmpty() || !QFileInfo::exists(file))
        return;
    // A report shown at the end of a run must reach the user, not a window somewhere behind.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // The list is refreshed before selecting, so a report just written has a row.
    Reports_LB()->Refresh(pReportFolder->GetFolder());
    Reports_LB()->SetSelectedItem(file);
    UTLoadReportFile(file);
}

void ReportWindow::UTLoadReport(FileListbox *list)
{
    const QString file = list->GetSelectedItem();
    if (!file.isEmpty())
        UTLoadReportFile(file);
}

void ReportWindow::UTLoadReportFile(const QString &file)
{
    QString text;
    try {
        // The wait cursor lasts for the whole try block.
        WaitCursor wait;
        // A rejected or unreadable file throws here, before anything on screen changes, so the old
        // report stays shown.
        text = pReportFolder->ReadReport(file);
        // The number of transactions plus one, given to the reader with the progress bar. For
        // example, 3 transactions give 4.
        const qint32 expected = qint32(text.count(QStringLiteral("<Transaction"))) + 1;
        // Closing stays refused until UTTerminateLoad, which every catch below also calls.
        SetAllowClose(false);
        // A cancelled or failed load leaves nothing to wrap again.
        pReportText.clear();
        pReportName = BaseName(file);
        ReportName_ST()->clear();
        Caption_ST(0)->hide();
        ReportName_ST()->hide();
        Report_EF()->SetText(QString());
        Print_PB()->hide();
        Cancel_PB()->show();
        gCancelled = false;
        ReportXMLReader reader;
        reader.Initialise(Report_EF(), Progress_PB(), Message_ST(), expected);
        reader.Parse(text);
        // The unwrapped text is kept as the source for later wraps; resetting pWrappedWidth forces
        // the wrap below.
        pReportText = Report_EF()->Text();
        pWrappedWidth = 0;
        // The controls are restored before the wrap, which reads the pane's width.
        UTTerminateLoad();
        UTWrapReport();
        // The name and its caption reappear only after a complete load.
        ReportName_ST()->setText(pReportName);
        Caption_ST(0)->show();
        ReportName_ST()->show();
    } catch (const FileIOException &error) {
        UTTerminateLoad();
        gError->Display(QStringLiteral("Unable to read report file;+ was unable to read the report file from the hard drive because *"),
                        2, Errors::Arguments({error.GetReason()}), this);
    } catch (const XmlReaderException &) {
        UTTerminateLoad();
        // The window handler, when there is one, is given the file's raw text.
        if (gWindowHandler)
            gWindowHandler->HandleXMLError(text, QStringLiteral("Processing Report"), file, this);
    } catch (const CancelException &) {
        // A cancelled load leaves the name hidden and pReportText empty.
        UTTerminateLoad();
    }
}

// The common end of every load, successful or not: Print replaces Cancel and closing is allowed
// again.
void ReportWindow::UTTerminateLoad()
{
    gCancelled = false;
    Print_PB()->show();
    Cancel_PB()->hide();
    Report_EF()->show();
    Progress_PB()->hide();
    Message_ST()->clear();
    Message_ST()->hide();
    SetAllowClose(true);
}

void ReportWindow::UTClearReport()
{
    pReportName.clear();
    pReportText.clear();
    ReportName_ST()->clear();
    Caption_ST(0)->hide();
    ReportName_ST()->hide();
    Report_EF()->SetText(QString());
}

void ReportWindow::UTDeleteReport(FileListbox *list)
{
    // Nothing happens without a selected row.
    const QString file = list->GetSelectedItem();
    if (file.isEmpty())
        return;
    // Taken before the list is refreshed, so the selection can move to the row near the deleted
    // one.
    const int position = list->ListIndex();
    try {
        // Only a file rejected as not a report is shown as an error.
        pReportFolder->RemoveReport(file);
    } catch (const FileIOException &error) {
        gError->Display(QStringLiteral("Unable to delete report file;+ was unable to delete the report file from the hard drive because *"),
                        2, Errors::Arguments({error.GetReason()}), this);
        return;
    }
    // Base names are compared ignoring case; deleting the shown report clears the pane.
    if (BaseName(file).compare(pReportName, Qt::CaseInsensitive) == 0)
        UTClearReport();
    DisplayFolderContents();
    list->SelectNextItem(position);
}

void ReportWindow::UTPrintReport()
{
    const QDateTime now = QDateTime::currentDateTime();
    WaitCursor wait;
    // The title names the shown report; the subtitle gives the current date and time in the system
    // locale's short formats.
    const QString title = QStringLiteral("Processing Report '") + pReportName + QLatin1Char('\'');
    const QLocale locale;
    const QString subtitle = QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat)
                             + QStringLiteral(" at ") + locale.toString(now.time(), QLocale::ShortFormat);
    Report_EF()->Print(title, subtitle, true);
}
