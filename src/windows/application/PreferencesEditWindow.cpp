/*
 * Edits the application preferences in a seven-tab window whose page controls all belong to the
 * window itself and are shown or hidden with the current tab. Each tab has a status in
 * pPanelChangeStatus. A page loads from the Preferences store, or from its defaults, the first
 * time it is shown. Any edit made while gAllowChange is set marks the shown page changed, and only
 * changed pages are written back. A close goes through SavePreferences, and a failed save, such as
 * an invalid port, cancels the close. Cancel clears the changed marks first, so nothing is
 * written, and the shown tab is handed to the close protocol for the next opening.
 */
#include "windows/application/PreferencesEditWindow.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "services/Extensions.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/FileStaticText.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowState.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "ui/fieldeditor/PortFieldEditor.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

namespace PreferencesEditWindowPrivate {
using WindowControls::MakeButton;
using WindowControls::MakeLabel;
using WindowControls::SetEnabledIfChanged;
using WindowControls::SetWhiteBackground;

const QString kTitle = QStringLiteral("Application Preferences");
// Tab order and index: Pref_TP's tab indexes are the ones kGeneral through kAdvanced name in the
// switches below, and kTabCount bounds every loop over them.
const QStringList kTabCaptions = {"General", "Email", "Eudora (Classic)", "Data", "Processing", "Notifications", "Advanced"};
// Shared by both separator popups. The chosen entry's own text, such as "Comma", is what gets
// stored.
const QStringList kSeparatorNames = {"Return", "Space", "Asterisk", "Comma", "Hyphen", "Back Slash",
                                     "Colon", "Semicolon", "Forward Slash", "Bar", "Tilde", "FM SubField"};
// Entry 1, "1", is the popups' starting choice; "Never" sits at index 0.
const QStringList kDays = {"Never", "1", "2", "3", "4", "5", "6", "7", "14", "21", "28"};
// The part before the semicolon is the message's title. The two '*' marks take the port's name and
// its text, which PortsAreValid passes joined by kSemiColon.
const QString kBadPort = QStringLiteral(
    "Port number is not valid;The * must be a whole number from 1 to 65535, not '*'. The preferences have not been "
    "saved.");
// Server timeout bounds in seconds. They set the slider's range, and 20 is also its starting
// position and label.
constexpr int kMinimumTimeout = 20;
constexpr int kMaximumTimeout = 300;

StringHandler &strings()
{
    // The global handler serves when it is set. Otherwise a function-local handler is created on
    // first use and reused after that.
    if (gStringHandler)
        return *gStringHandler;
    static StringHandler own;
    return own;
}

// The framework's Val: the number the text begins with, 0 when it begins with none.
int leadingNumber(const QString &text)
{
    // Optional spaces and sign, digits, then an optional fraction. The match is truncated to an
    // int, so "45.9 s" gives 45, " -7x" gives -7, and "abc" or "" gives 0.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d+(\\.\\d*)?"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? int(match.captured().trimmed().toDouble()) : 0;
}

// Selects the first item whose text equals the value without regard to case; none keeps the
// selection. The separator is no choice.
void selectStored(ExtdPopupMenu *popup, const QString &value)
{
    for (int row = 0; row < popup->count(); ++row) {
        // "&&" in a stored row text stands for one '&', so the comparison uses the shown form.
        const QString text = popup->RowText(row).replace(QStringLiteral("&&"), QStringLiteral("&"));
        // Rows are separators only when their text is "-". A value such as "unlimited" matches the
        // row "Unlimited".
        if (text == QLatin1String("-") || text.compare(value, Qt::CaseInsensitive) != 0)
            continue;
        // Setting the same index again is skipped, so no change signal is raised for an unchanged
        // choice.
        if (popup->currentIndex() != row)
            popup->setCurrentIndex(row);
        return;
    }
}

bool isTrue(const QString &value)
{
    // Only "true", in any case, counts as set. An empty or missing value, "1" or "yes" all give
    // false.
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}
}

using namespace PreferencesEditWindowPrivate;

PreferencesEditWindow::PreferencesEditWindow(Preferences *store, qint32 panel)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    SetIdentifier(kTitle);
    pPreferences = store;
    {
        // The guard covers the build, during which controls get their first values. MarkChanged
        // records nothing unless gAllowChange is set.
        AllowChangeGuard quiet;
        Layout();
        CreateControls();
    }
    // Every page starts unloaded, so whichever tab is shown first loads from the store.
    ResetPanels();
    int tab = panel;
    // Panel 0 asks for the tab that was open last time: the window state's ref con is read as a
    // number. Empty or non-numeric text falls back to tab 0.
    if (panel == 0) {
        bool numeric = false;
        tab = gWindowState ? gWindowState->GetRefCon(this).trimmed().toInt(&numeric) : 0;
        if (!numeric)
            tab = 0;
    }
    // Out-of-range requests, such as 9 or -1, or a saved value like "12", show the first tab.
    if (tab < 0 || tab >= kTabCount)
        tab = 0;
    // The tab panel reports no change for the tab it already shows: that page loads here.
    if (Pref_TP()->currentIndex() == tab)
        Pref_TP_Change();
    else
        Pref_TP()->setCurrentIndex(tab);
}

void PreferencesEditWindow::Register()
{
    // The store builds this window through the factory. Each call constructs a new window for the
    // given store and panel.
    Preferences::SetEditWindowFactory(
        [](Preferences *store, qint32 panel) -> QWidget * { return new PreferencesEditWindow(store, panel); });
}

void PreferencesEditWindow::Layout()
{
    setWindowTitle(kTitle);
    SetMenuBarVisible(true);
    SetDesignSize(643, 250);
    // Not resizable: the pages were laid out for this one size.
    SetMinimumContentSize(643, 250);
    SetMaximumContentSize(643, 250);
    // Placed on the main screen, at the fixed 643 by 250 content size set above.
    SetPlacement(kPlacementMainScreen);
    SetWhiteBackground(this);
}

// ---- controls ----

void PreferencesEditWindow::CreateControls()
{
    // Every 300 ms, Idle enables or disables Revert according to whether any page is marked
    // changed.
    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    pIdle->setInterval(300);
    connect(pIdle, &QTimer::timeout, this, &PreferencesEditWindow::Idle);

    auto *tabs = new QTabWidget(this);
    tabs->tabBar()->setFont(LayoutFont(11));
    // All seven captions stay on the bar without scroll arrows.
    tabs->setUsesScrollButtons(false);
    // The pages' controls are the window's own, shown with their tab, as the framework kept them.
    for (const QString &caption : kTabCaptions)
        tabs->addTab(new QWidget, caption);
    // The tab panel stretches with all four edges, although the window's size is fixed.
    Place(tabs, QStringLiteral("Pref_TP"), 19, 15, 604, 179, LockLeft | LockTop | LockRight | LockBottom);
    connect(tabs, &QTabWidget::currentChanged, this, &PreferencesEditWindow::Pref_TP_Change);

    CreateFrameButtons();
    CreateGeneralAndEmailPages();
    CreateEudoraPage();
    CreateDataAndProcessingPages();
    CreateNotificationsPage();
    CreateAdvancedPage();

    // Keyboard order: the tab bar, the pages (only the shown one's controls take the focus),
    // then the frame's buttons.
    QWidget *previous = tabs->tabBar();
    // Only controls that accept focus are chained, in the order each page added them. Hidden
    // pages' controls are skipped by the focus chain at run time, so one list serves all tabs.
    for (const auto &page : pPageControls)
        for (QWidget *control : page)
            if (control->focusPolicy() != Qt::NoFocus) {
                setTabOrder(previous, control);
                previous = control;
            }
    // The frame buttons close the chain, in the order OK, Cancel, Revert, Defaults.
    for (QWidget *button : {OK_PB(), Cancel_PB(), Revert_PB(), Defaults_PB()}) {
        setTabOrder(previous, button);
        previous = button;
    }
    pIdle->start();
}

void PreferencesEditWindow::CreateFrameButtons()
{
    // Buttons are 80 wide and 96 apart, from Defaults at 234 to OK at 522. OK is anchored right
    // and the others left.
    const struct {
        const char *name, *caption, *help;
        int left, anchors;
    } buttons[] = {
        {"OK_PB", "OK", "Close the window saving any changes you may have made", 522, LockBottom | LockRight},
        {"Cancel_PB", "Cancel", "Close the window ignoring any changes you may have made", 426, LockBottom | LockLeft},
        {"Revert_PB", "Revert",
         "Ignore any changes you may have made and revert the preferences to their original values", 330,
         LockBottom | LockLeft},
        {"Defaults_PB", "Defaults",
         "Ignore any changes you may have made and revert the preferences to their original values", 234,
         LockBottom | LockLeft},
    };
    for (const auto &entry : buttons) {
        QPushButton *button = MakeButton(this, QString::fromLatin1(entry.caption), QString::fromLatin1(entry.help));
        Place(button, QString::fromLatin1(entry.name), entry.left, 206, 80, 20, entry.anchors);
    }
    // Return triggers OK, which saves through the close. Escape and the cancel button discard the
    // changes.
    OK_PB()->setDefault(true);
    SetCancelButton(Cancel_PB());
    // Revert starts disabled until Idle sees a changed page.
    Revert_PB()->setEnabled(false);
    connect(OK_PB(), &QPushButton::clicked, this, &PreferencesEditWindow::OK_PB_Action);
    connect(Cancel_PB(), &QPushButton::clicked, this, &PreferencesEditWindow::Cancel_PB_Action);
    connect(Revert_PB(), &QPushButton::clicked, this, &PreferencesEditWindow::Revert_PB_Action);
    connect(Defaults_PB(), &QPushButton::clicked, this, &PreferencesEditWindow::Defaults_PB_Action);
}

void PreferencesEditWindow::AddToPage(int tab, QWidget *control)
{
    // Page membership drives ShowPage and the focus chain. Every control starts hidden until its
    // tab is shown.
    pPageControls[tab].append(control);
    control->setVisible(false);
}

QLabel *PreferencesEditWindow::AddCaption(int tab, int index, const QString &text, int left, int top, int width,
                                          int height, Qt::Alignment alignment)
{
    // "&&" is the framework's escape of one ampersand in a caption.
    const QString shown = QString(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
    // The label is 11-point, not bold and not underlined, drawn in black.
    QLabel *label = MakeLabel(this, shown, 11, false, false, Qt::black);
    label->setAlignment(alignment | Qt::AlignVCenter);
    // The layout was measured in another system font: a caption grows to show its whole text,
    // a right-aligned one towards the left.
    const QFontMetrics metrics(label->font());
    // The extra 2 pixels leave room at the edge. For example, with width 202 and text needing 230,
    // a right-aligned caption moves 28 to the left and becomes 230 wide.
    const int needed = metrics.horizontalAdvance(shown) + 2;
    if (needed > width) {
        if (alignment & Qt::AlignRight)
            left -= needed - width;
        width = needed;
    }
    // The height grows to the font's line height when the layout's height is smaller.
    height = qMax(height, metrics.height());
    Place(label, QStringLiteral("Caption_ST"), left, top, width, height, LockLeft | LockTop);
    // Every caption shares the name "Caption_ST", and the index is what tells them apart for
    // Caption_ST(index).
    SetControlIndex(label, index);
    AddToPage(tab, label);
    return label;
}

QCheckBox *PreferencesEditWindow::AddCheckBox(int tab, const QString &name, const QString &help, int left, int top,
                                              int width, int height)
{
    // Check boxes have no text of their own; the caption to their left describes them.
    auto *box = new QCheckBox(this);
    box->setFont(LayoutFont(11));
    box->setToolTip(help);
    Place(box, name, left, top, width, height, LockTop | LockRight);
    // Any toggle once the guard is gone marks the shown page changed, including toggles made while
    // loading defaults, which Defaults_PB_Action marks changed anyway.
    connect(box, &QCheckBox::toggled, this, &PreferencesEditWindow::MarkChanged);
    AddToPage(tab, box);
    return box;
}

ExtdPopupMenu *PreferencesEditWindow::AddPopup(int tab, const QString &name, const QString &help,
                                               const QStringList &items, int selected, int left, int top,
                                               int width, int height)
{
    auto *popup = new ExtdPopupMenu(this);
    popup->setFont(LayoutFont(11));
    popup->setToolTip(help);
    // A "-" item becomes a separator row, so `selected` counts it. In EmailSize_PM, "50 Kb" is row
    // 2.
    for (const QString &item : items) {
        if (item == QLatin1String("-"))
            popup->AddSeparator();
        else
            popup->AddRow(item);
    }
    // The starting choice is set before the change connection, so it marks nothing.
    popup->setCurrentIndex(selected);
    Place(popup, name, left, top, width, height, LockTop | LockRight);
    connect(popup, &QComboBox::currentIndexChanged, this, &PreferencesEditWindow::MarkChanged);
    // The paging keys page the window, not the list.
    popup->installEventFilter(this);
    AddToPage(tab, popup);
    return popup;
}

FieldEditor *PreferencesEditWindow::AddField(int tab, FieldEditor *field, const QString &name, const QString &help,
                                             int left, int top, int width)
{
    // The window becomes the field's parent.
    field->setParent(this);
    field->setToolTip(help);
    field->SetOneLineEntrySettings();
    Place(field, name, left, top, width, 20, LockLeft | LockTop);
    // Each field initialises itself when it opens, with no owning definition or list.
    connect(field, &FieldEditor::Open, field, [field] { field->Initialise(nullptr, nullptr); });
    // Typing marks the shown page changed, while SetText during loading runs under the guard.
    connect(field, &FieldEditor::TextChanged, this, &PreferencesEditWindow::MarkChanged);
    AddToPage(tab, field);
    // The fields open with the window, so their texts can be set before they are first shown.
    field->Event_Open();
    return field;
}

void PreferencesEditWindow::CreateGeneralAndEmailPages()
{
    const struct {
        int index;
        const char *caption, *box, *help;
        int top;
    } rows[] = {
        {0, "Always display warning messages :", "Warning_CB",
         "Check this box if you want warning messages to be displayed otherwise they will be ignored", 55},
        {7, "If a schedule has been defined, start scheduling when application is launched :", "AutoStart_CB",
         "Check this box to start scheduling of queued definitions whenever the application is launched", 88},
        {16, "Validate scanning definition immediately prior to editing :", "DefnValidate_CB",
         "Check this box if you wish to validate scanning definitions just prior to editing them.", 121},
        {13, "Check for new version each time application is launched :", "CheckVersion_CB",
         "Check this box if version checking is to be carried out each time that the application is launched", 154},
    };
    for (const auto &row : rows) {
        // The first row's caption is 202 wide and the longer ones 425. All check boxes share x =
        // 551, with the caption one pixel lower than the box.
        AddCaption(kGeneral, row.index, QString::fromLatin1(row.caption), 37, row.top + 1, row.index ? 425 : 202, 15);
        AddCheckBox(kGeneral, QString::fromLatin1(row.box), QString::fromLatin1(row.help), 551, row.top, 28, 17);
    }

    AddCaption(kEmail, 15, QStringLiteral("Maximum number of email to display in email browser windows :"), 37, 56, 410, 14);
    AddPopup(kEmail, QStringLiteral("NoOfEmailDisplay_PM"),
             QStringLiteral("Select from this menu the number of emails that are to be displayed when browsing email mailboxes"),
             {"10", "20", "50", "100", "200", "300"}, 0, 511, 53, 90, 20);
    AddCaption(kEmail, 19,
               QStringLiteral("Retrieve only email summaries (in email browser windows) for email greater than :"), 37, 88,
               451, 14);
    AddPopup(kEmail, QStringLiteral("EmailSize_PM"),
             QStringLiteral("Select from this menu the maximum size of email after which only summaries are initially retrieved"),
             {"Unlimited", "-", "50 Kb", "100 Kb", "250 Kb", "500 Kb", "1 Mb"}, 0, 511, 85, 91, 20);
}

void PreferencesEditWindow::AddFolderRow(int index, const QString &caption, const QString &label,
                                         const QString &button, const QString &help, int top, int captionWidth)
{
    // Row layout: the caption at 37, the folder's name centred from 155, and the Select Folder
    // button at 464, two pixels higher than the text.
    AddCaption(kEudora, index, caption, 37, top, captionWidth, 14);
    auto *folder = new FileStaticText(this);
    folder->setFont(LayoutFont(10));
    folder->setAlignment(Qt::AlignCenter);
    folder->setWordWrap(true);
    QPalette palette = folder->palette();
    // The folder text is a dark grey at 10 points, wrapped within its 296-pixel frame.
    palette.setColor(QPalette::WindowText, QColor(0x4C, 0x4C, 0x4C));
    folder->setPalette(palette);
    Place(folder, label, 155, top, 296, 14, LockLeft | LockTop | LockRight);
    AddToPage(kEudora, folder);
    QPushButton *select = MakeButton(this, QStringLiteral("Select Folder"), help);
    Place(select, button, 464, top - 2, 138, 18, LockTop | LockRight);
    AddToPage(kEudora, select);
}

void PreferencesEditWindow::CreateEudoraPage()
{
    AddFolderRow(40, QStringLiteral("Eudora folder :"), QStringLiteral("EudoraFolder_ST"),
                 QStringLiteral("SelectEudoraFolder_PB"),
                 QStringLiteral("Identify the top level folder used by Eudora for storing all of its files"), 56, 113);
    AddFolderRow(38, QStringLiteral("Attachment folder :"), QStringLiteral("EudoraAttachFolder_ST"),
                 QStringLiteral("SelectEudoraAttach_PB"),
                 QStringLiteral("Identify the attachment folder used by Eudora for storing email attachments"), 88, 113);
    AddFolderRow(39, QStringLiteral("Parts folder :"), QStringLiteral("EudoraPartsFolder_ST"),
                 QStringLiteral("SelectEudoraParts_PB"),
                 QStringLiteral("Identify the part folder used by Eudora for storing email attachments"), 120, 106);
    // Each Select Folder button sets only its own row's folder text. SelectFolder marks the page
    // changed only when a folder is chosen.
    connect(SelectEudoraFolder_PB(), &QPushButton::clicked, this, [this] {
        SelectFolder(EudoraFolder_ST(), QStringLiteral("Eudora Folder Selection"),
                     QStringLiteral("Locate the top level folder used by Eudora ..."));
    });
    connect(SelectEudoraAttach_PB(), &QPushButton::clicked, this, [this] {
        SelectFolder(EudoraAttachFolder_ST(), QStringLiteral("Eudora Attachment Folder Selection"),
                     QStringLiteral("Locate the attachment folder used by Eudora ..."));
    });
    connect(SelectEudoraParts_PB(), &QPushButton::clicked, this, [this] {
        SelectFolder(EudoraPartsFolder_ST(), QStringLiteral("Eudora Parts Folder Selection"),
                     QStringLiteral("Locate the parts folder used by Eudora ..."));
    });
}

void PreferencesEditWindow::CreateDataAndProcessingPages()
{
    AddCaption(kData, 29,
               QStringLiteral("Filter out tab characters (FileMaker field delimiters) from the incoming email data :"), 37,
               56, 446, 14);
    AddCheckBox(kData, QStringLiteral("FilterTab_CB"),
                QStringLiteral("Check this box if all tab characters are to be filtered out of the incoming email data"),
                529, 53, 23, 20);
    AddCaption(kData, 18,
               QStringLiteral("When extracting multiple occurences of a specified string from incoming email ..."), 37, 85,
               442, 14);
    // The right-aligned caption ends at 479, where the line above ends. Any growth extends it to
    // the left.
    AddCaption(kData, 17, QStringLiteral(" data separate each occurence with a :"), 220, 105, 259, 14, Qt::AlignRight);
    // The starting choice is row 0, "Return", until LoadPage selects the stored separator.
    AddPopup(kData, QStringLiteral("DataSeparator_PM"),
             QStringLiteral("Select from this menu the delimiter character to be used to separate multiple instances of "
                            "extracted data"),
             kSeparatorNames, 0, 496, 104, 106, 18);
    AddCaption(kData, 24,
               QStringLiteral("When receiving 'repeating' field data from a FileMaker database replace each ..."), 37, 130,
               446, 14);
    AddCaption(kData, 25, QStringLiteral(" sub-field delimiter with a :"), 303, 150, 176, 14, Qt::AlignRight);
    AddPopup(kData, QStringLiteral("SubFieldSeparator_PM"),
             QStringLiteral("Select from this menu the delimiter character to be used to replace the subfield delimiter "
                            "from FileMaker repeating fields"),
             kSeparatorNames, 0, 496, 148, 106, 18);

    const struct {
        int index;
        const char *caption, *box, *help;
        int top, boxTop, boxWidth;
    } rows[] = {
        {22, "Display report immediately following the end of processing :", "DisplayReport_CB",
         "Check this box to display a processing report immediately after processing has completed", 55, 53, 35},
        {23, "Append run statistics to the processing report :", "DisplayStatistics_CB",
         "Check this box to append statistics to the end of the processing report", 79, 76, 34},
        {26, "Send notification email immediately following the end of processing :", "SendEmail_CB",
         "Check this box to send any queued notification email immediately after processing has completed", 102, 99, 35},
        {33, "Allow processing to occur in the background :", "Background_CB",
         "Check this box to prevent the application returning to the foreground whilst processing is underway", 126,
         122, 35},
    };
    // Each box sits a few pixels above its caption, as the table's boxTop gives. The caption is
    // 375 wide and grows if its text needs more.
    for (const auto &row : rows) {
        AddCaption(kProcessing, row.index, QString::fromLatin1(row.caption), 37, row.top, 375, 14);
        AddCheckBox(kProcessing, QString::fromLatin1(row.box), QString::fromLatin1(row.help), 529, row.boxTop,
                    row.boxWidth, 20);
    }
    AddCaption(kProcessing, 32, QStringLiteral("Number of days after which processing reports are to be deleted :"), 37,
               152, 410, 14);
    // ReportDays_PM starts on "1", the row after "Never".
    AddPopup(kProcessing, QStringLiteral("ReportDays_PM"),
             QStringLiteral("Select from this menu the number of days after which a processing report is to be deleted"),
             kDays, 1, 502, 152, 78, 20);
}

void PreferencesEditWindow::CreateNotificationsPage()
{
    AddCaption(kNotifications, 3, QStringLiteral("SMTP Host :"), 37, 56, 71, 16);
    AddField(kNotifications, new FieldEditor, QStringLiteral("SMTPHost_EF"),
             QStringLiteral("Enter the name of your email SMTP host computer eg. smtp.example.com"), 111, 55, 162);
    AddCaption(kNotifications, 6, QStringLiteral("Account :"), 285, 56, 53, 16);
    AddField(kNotifications, new FieldEditor, QStringLiteral("SMTPAccount_EF"),
             QStringLiteral("Enter the name of your email SMTP server account"), 344, 55, 97);
    AddCaption(kNotifications, 8, QStringLiteral("Password :"), 454, 56, 57, 16);
    auto *password = new FieldEditor;
    password->SetPassword(true);
    AddField(kNotifications, password, QStringLiteral("SMTPPassword_EF"),
             QStringLiteral("Enter the password (if any) associated with your email SMTP server account"), 521, 55, 80);

    AddCaption(kNotifications, 1, QStringLiteral("Default Font Face :"), 37, 88, 110, 14);
    // "System" and a separator come before the installed families, so row 0, "System", is the
    // starting choice.
    QStringList fonts = {QStringLiteral("System"), QStringLiteral("-")};
    fonts += QFontDatabase::families();
    AddPopup(kNotifications, QStringLiteral("EmailFontName_PM"),
             QStringLiteral("Select from this menu the default font face to be used to construct your notification email"),
             fonts, 0, 154, 86, 197, 20);
    AddCaption(kNotifications, 2, QStringLiteral("Size :"), 474, 88, 40, 10);
    AddPopup(kNotifications, QStringLiteral("EmailFontSize_PM"),
             QStringLiteral("Select from this menu the default font point size to be used to construct your notification "
                            "email"),
             {"9", "10", "11", "12", "13", "14", "15", "16", "17", "18", "24", "36", "48"}, 0, 521, 85, 80, 20);
    AddCaption(kNotifications, 30,
               QStringLiteral("Number of days after which notification email (queued && sent) are to be deleted :"), 37,
               122, 436, 14);
    AddPopup(kNotifications, QStringLiteral("NotificationEmailDays_PM"),
             QStringLiteral("Select from this menu the number of days after which notification email are to be deleted"),
             kDays, 1, 522, 122, 80, 20);
}

void PreferencesEditWindow::CreateAdvancedPage()
{
    // Wide enough for the five digits of any port.
    const int portWidth = qMax(30, QFontMetrics(LayoutFont(11)).horizontalAdvance(QStringLiteral("00000")) + 10);
    const struct {
        int index;
        const char *caption, *field, *help;
        int captionLeft, captionTop, captionWidth, fieldLeft, fieldTop;
    } ports[] = {
        {9, "POP3 port :", "POPPort_EF",
         "Enter the computer port number of your POP email server (the default value is 110)", 37, 56, 68, 108, 55},
        {20, "POP-SSL port :", "POPSSLPort_EF",
         "Enter the computer port number of your SSL POP email server (the default value is 995)", 262, 57, 79, 350, 56},
        {10, "SMTP port :", "SMTPPort_EF",
         "Enter the computer port number of your SMTP email server (the default value is 25)", 491, 56, 68, 565, 55},
        {14, "IMAP port :", "IMAPPort_EF",
         "Enter the computer port number of your IMAP email server (the default value is 143)", 37, 93, 68, 107, 92},
        {21, "IMAP-SSL port :", "IMAPSSLPort_EF",
         "Enter the computer port number of your SSL IMAP email server (the default value is 993)", 262, 93, 79, 350, 92},
    };
    // The fields form two rows: POP3, POP-SSL and SMTP at y 55, then IMAP and IMAP-SSL at y 92.
    // Each field gets a PortFieldEditor.
    for (const auto &port : ports) {
        AddCaption(kAdvanced, port.index, QString::fromLatin1(port.caption), port.captionLeft, port.captionTop,
                   port.captionWidth, 15);
        AddField(kAdvanced, new PortFieldEditor, QString::fromLatin1(port.field), QString::fromLatin1(port.help),
                 port.fieldLeft, port.fieldTop, portWidth);
    }

    AddCaption(kAdvanced, 11, QStringLiteral("POP/IMAP/SMTP Server timeout"), 37, 131, 170, 16);
    auto *slider = new QSlider(Qt::Horizontal, this);
    // Steps of 5 seconds. setValue clamps to 20–300, so a stored "0" or "999" shows as 20 or 300.
    slider->setRange(kMinimumTimeout, kMaximumTimeout);
    slider->setSingleStep(5);
    slider->setPageStep(5);
    slider->setTracking(true);
    slider->setTickPosition(QSlider::NoTicks);
    slider->setToolTip(QStringLiteral(
        "Position the slider to indicate the number of seconds of email server inactivity before an error is signaled"));
    slider->setValue(kMinimumTimeout);
    // One pixel narrower than designed, which ran under the seconds label.
    Place(slider, QStringLiteral("ServerTimeout_SL"), 219, 131, 303, 21, LockLeft | LockTop);
    // Redirects paging keys from the slider to the window's tab paging.
    slider->installEventFilter(this);
    AddToPage(kAdvanced, slider);
    QLabel *seconds = MakeLabel(this, QString::number(kMinimumTimeout), 11, false, false, Qt::black);
    seconds->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(seconds, QStringLiteral("TimeoutSeconds_ST"), 522, 129, 24, 20, LockLeft | LockTop);
    AddToPage(kAdvanced, seconds);
    // The label follows the slider live, and each move marks the shown page changed once the guard
    // is gone.
    connect(slider, &QSlider::valueChanged, this, [this, seconds](int value) {
        seconds->setText(QString::number(value));
        MarkChanged();
    });
    AddCaption(kAdvanced, 12, QStringLiteral("Seconds"), 551, 131, 64, 16);
}

// ---- accessors ----

QTabWidget *PreferencesEditWindow::Pref_TP() const { return Control<QTabWidget>(QStringLiteral("Pref_TP")); }
// Each accessor looks up the window's control by the name Place gave it.
QPushButton *PreferencesEditWindow::OK_PB() const { return Control<QPushButton>(QStringLiteral("OK_PB")); }
QPushButton *PreferencesEditWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QPushButton *PreferencesEditWindow::Revert_PB() const { return Control<QPushButton>(QStringLiteral("Revert_PB")); }
QPushButton *PreferencesEditWindow::Defaults_PB() const { return Control<QPushButton>(QStringLiteral("Defaults_PB")); }
// The index picks one of the captions that share this name, the one set by SetControlIndex in
// AddCaption.
QLabel *PreferencesEditWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QCheckBox *PreferencesEditWindow::Warning_CB() const { return Control<QCheckBox>(QStringLiteral("Warning_CB")); }
QCheckBox *PreferencesEditWindow::AutoStart_CB() const { return Control<QCheckBox>(QStringLiteral("AutoStart_CB")); }
QCheckBox *PreferencesEditWindow::DefnValidate_CB() const { return Control<QCheckBox>(QStringLiteral("DefnValidate_CB")); }
QCheckBox *PreferencesEditWindow::CheckVersion_CB() const { return Control<QCheckBox>(QStringLiteral("CheckVersion_CB")); }
ExtdPopupMenu *PreferencesEditWindow::NoOfEmailDisplay_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("NoOfEmailDisplay_PM")); }
ExtdPopupMenu *PreferencesEditWindow::EmailSize_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("EmailSize_PM")); }
FileStaticText *PreferencesEditWindow::EudoraFolder_ST() const { return Control<FileStaticText>(QStringLiteral("EudoraFolder_ST")); }
FileStaticText *PreferencesEditWindow::EudoraAttachFolder_ST() const { return Control<FileStaticText>(QStringLiteral("EudoraAttachFolder_ST")); }
FileStaticText *PreferencesEditWindow::EudoraPartsFolder_ST() const { return Control<FileStaticText>(QStringLiteral("EudoraPartsFolder_ST")); }
QPushButton *PreferencesEditWindow::SelectEudoraFolder_PB() const { return Control<QPushButton>(QStringLiteral("SelectEudoraFolder_PB")); }
QPushButton *PreferencesEditWindow::SelectEudoraAttach_PB() const { return Control<QPushButton>(QStringLiteral("SelectEudoraAttach_PB")); }
QPushButton *PreferencesEditWindow::SelectEudoraParts_PB() const { return Control<QPushButton>(QStringLiteral("SelectEudoraParts_PB")); }
QCheckBox *PreferencesEditWindow::FilterTab_CB() const { return Control<QCheckBox>(QStringLiteral("FilterTab_CB")); }
ExtdPopupMenu *PreferencesEditWindow::DataSeparator_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("DataSeparator_PM")); }
ExtdPopupMenu *PreferencesEditWindow::SubFieldSeparator_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("SubFieldSeparator_PM")); }
QCheckBox *PreferencesEditWindow::Background_CB() const { return Control<QCheckBox>(QStringLiteral("Background_CB")); }
QCheckBox *PreferencesEditWindow::DisplayReport_CB() const { return Control<QCheckBox>(QStringLiteral("DisplayReport_CB")); }
QCheckBox *PreferencesEditWindow::DisplayStatistics_CB() const { return Control<QCheckBox>(QStringLiteral("DisplayStatistics_CB")); }
QCheckBox *PreferencesEditWindow::SendEmail_CB() const { return Control<QCheckBox>(QStringLiteral("SendEmail_CB")); }
ExtdPopupMenu *PreferencesEditWindow::ReportDays_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("ReportDays_PM")); }
FieldEditor *PreferencesEditWindow::SMTPHost_EF() const { return Control<FieldEditor>(QStringLiteral("SMTPHost_EF")); }
FieldEditor *PreferencesEditWindow::SMTPAccount_EF() const { return Control<FieldEditor>(QStringLiteral("SMTPAccount_EF")); }
FieldEditor *PreferencesEditWindow::SMTPPassword_EF() const { return Control<FieldEditor>(QStringLiteral("SMTPPassword_EF")); }
ExtdPopupMenu *PreferencesEditWindow::EmailFontName_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("EmailFontName_PM")); }
ExtdPopupMenu *PreferencesEditWindow::EmailFontSize_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("EmailFontSize_PM")); }
ExtdPopupMenu *PreferencesEditWindow::NotificationEmailDays_PM() const { return Control<ExtdPopupMenu>(QStringLiteral("NotificationEmailDays_PM")); }
FieldEditor *PreferencesEditWindow::POPPort_EF() const { return Control<FieldEditor>(QStringLiteral("POPPort_EF")); }
FieldEditor *PreferencesEditWindow::POPSSLPort_EF() const { return Control<FieldEditor>(QStringLiteral("POPSSLPort_EF")); }
FieldEditor *PreferencesEditWindow::SMTPPort_EF() const { return Control<FieldEditor>(QStringLiteral("SMTPPort_EF")); }
FieldEditor *PreferencesEditWindow::IMAPPort_EF() const { return Control<FieldEditor>(QStringLiteral("IMAPPort_EF")); }
FieldEditor *PreferencesEditWindow::IMAPSSLPort_EF() const { return Control<FieldEditor>(QStringLiteral("IMAPSSLPort_EF")); }
QSlider *PreferencesEditWindow::ServerTimeout_SL() const { return Control<QSlider>(QStringLiteral("ServerTimeout_SL")); }
QLabel *PreferencesEditWindow::TimeoutSeconds_ST() const { return Control<QLabel>(QStringLiteral("TimeoutSeconds_ST")); }

// ---- page status ----

void PreferencesEditWindow::ResetPanels()
{
    // Marks every page unloaded, so the next time each page is shown, LoadPreferences reads it
    // again.
    pPanelChangeStatus.fill(kNotLoaded);
}

void PreferencesEditWindow::ClearChanges()
{
    // Only changed pages drop back to loaded. Unloaded pages stay unloaded, so no page is saved
    // and none is reloaded without need.
    for (qint32 &status : pPanelChangeStatus)
        if (status == kChanged)
            status = kLoaded;
}

bool PreferencesEditWindow::ChangesMade()
{
    // True when any page is marked changed. This drives the Revert button and the writing in
    // SavePreferences.
    return std::find(pPanelChangeStatus.begin(), pPanelChangeStatus.end(), kChanged) != pPanelChangeStatus.end();
}

void PreferencesEditWindow::MarkChanged()
{
    // The change is counted against the shown tab, whose controls are the only visible ones.
    // Changes made while the guard holds gAllowChange unset are ignored.
    if (gAllowChange)
        pPanelChangeStatus[Pref_TP()->currentIndex()] = kChanged;
}

void PreferencesEditWindow::Idle()
{
    // Polled every 300 ms: Revert is enabled only while some page is changed.
    SetEnabledIfChanged(Revert_PB(), ChangesMade());
}

// ---- tabs ----

void PreferencesEditWindow::SetPanel(qint32 panel)
{
    // Out-of-range panels are ignored and the current tab stays. A change of tab runs
    // Pref_TP_Change.
    if (panel >= 0 && panel < kTabCount)
        Pref_TP()->setCurrentIndex(panel);
}

void PreferencesEditWindow::PageUp()
{
    const int tab = Pref_TP()->currentIndex();
    // Moves to the next tab and stops at the last one.
    if (tab < Pref_TP()->count() - 1)
        Pref_TP()->setCurrentIndex(tab + 1);
}

void PreferencesEditWindow::PageDown()
{
    const int tab = Pref_TP()->currentIndex();
    // Moves to the previous tab and stops at the first one.
    if (tab > 0)
        Pref_TP()->setCurrentIndex(tab - 1);
}

void PreferencesEditWindow::ShowPage(int tab)
{
    // Shows the tab's own controls and hides those of every other page, because all of them are
    // children of the window.
    for (int page = 0; page < kTabCount; ++page)
        for (QWidget *control : pPageControls[page])
            control->setVisible(page == tab);
}

void PreferencesEditWindow::Pref_TP_Change()
{
    const int tab = Pref_TP()->currentIndex();
    ShowPage(tab);
    // Loads only a page not yet loaded, so edits on a page survive switching tabs.
    LoadPreferences(tab);
    SetFocus();
}

void PreferencesEditWindow::SetFocus()
{
    // The folder, notification and advanced pages put focus on their first input. The other pages
    // keep what LoadPreferences set or leave the focus where it is.
    switch (Pref_TP()->currentIndex()) {
    case kEudora:
        SelectEudoraFolder_PB()->setFocus();
        break;
    case kNotifications:
        SMTPHost_EF()->setFocus();
        break;
    case kAdvanced:
        POPPort_EF()->setFocus();
        break;
    default:
        break;
    }
}

bool PreferencesEditWindow::Event_KeyDown(const QString &key)
{
    // PageUp moves to the next tab and PageDown to the previous one. The result tells whether the
    // key was used.
    return KeyCodes::HandlePagingKey(key, [this] { PageUp(); }, [this] { PageDown(); });
}

bool PreferencesEditWindow::eventFilter(QObject *watched, QEvent *event)
{
    // A paging key pressed in a popup or the slider pages the window instead of changing the
    // control. Any other event goes to the base window.
    if (event->type() == QEvent::KeyPress && KeyCodes::IsPagingKey(static_cast<QKeyEvent *>(event)))
        return Event_KeyDown(KeyCodes::KeyString(static_cast<QKeyEvent *>(event)));
    return BaseWindow::eventFilter(watched, event);
}

// ---- loading ----

QString PreferencesEditWindow::Stored(const QString &key) const
{
    // Normally the value comes from the store, or an empty string when there is no store.
    if (!pLoadingDefaults)
        return pPreferences ? pPreferences->GetPreference(key) : QString();
    // While defaults load, the key is looked up in Preferences::Defaults() without regard to case.
    // A key not found gives an empty string.
    for (const auto &[name, value] : Preferences::Defaults())
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value;
    return QString();
}

void PreferencesEditWindow::SetChecked(QCheckBox *box, const QString &key)
{
    box->setChecked(isTrue(Stored(key)));
}

void PreferencesEditWindow::SetFolder(FileStaticText *label, const QString &key)
{
    // Stored folders are base64-encoded by the string handler and are decoded here before the
    // descriptor is set.
    label->SetFileDescriptor(strings().DecryptBase64(Stored(key)), false);
}

void PreferencesEditWindow::LoadPreferences(int tab, bool focus)
{
    // An already loaded or changed page is left as it is, so Pref_TP_Change never overwrites
    // unsaved edits.
    if (pPanelChangeStatus[tab] != kNotLoaded)
        return;
    QWidget *focusControl = nullptr;
    {
        // Setting the controls raises change signals, and the guard keeps them from marking the
        // page changed.
        AllowChangeGuard quiet;
        focusControl = LoadPage(tab);
    }
    // Marked loaded only after LoadPage has filled the controls. Without this, every later switch
    // back to the tab would reload it.
    pPanelChangeStatus[tab] = kLoaded;
    if (focus && focusControl)
        focusControl->setFocus();
}

// Fills one page's controls from Stored and returns the control that should take focus, or nullptr
// for an unknown tab.
QWidget *PreferencesEditWindow::LoadPage(int tab)
{
    switch (tab) {
    case kGeneral:
        SetChecked(Warning_CB(), QStringLiteral("DisplayWarnings"));
        SetChecked(AutoStart_CB(), QStringLiteral("AutoStartProcessing"));
        SetChecked(DefnValidate_CB(), QStringLiteral("ValidateBeforeEditing"));
        SetChecked(CheckVersion_CB(), QStringLiteral("CheckVersionOnLaunch"));
        return Warning_CB();
    case kEmail:
        // A stored value that matches no row leaves the popup on its starting choice.
        selectStored(NoOfEmailDisplay_PM(), Stored(QStringLiteral("NoOfMailboxEmailToDisplay")));
        selectStored(EmailSize_PM(), Stored(QStringLiteral("EmailSummaryMaxSize")));
        return NoOfEmailDisplay_PM();
    case kEudora:
        SetFolder(EudoraFolder_ST(), QStringLiteral("EudoraClassicFolder"));
        SetFolder(EudoraAttachFolder_ST(), QStringLiteral("EudoraClassicAttachmentsFolder"));
        SetFolder(EudoraPartsFolder_ST(), QStringLiteral("EudoraClassicPartsFolder"));
        return SelectEudoraAttach_PB();
    case kData:
        SetChecked(FilterTab_CB(), QStringLiteral("FilterOutAllTabs"));
        selectStored(DataSeparator_PM(), Stored(QStringLiteral("DataExtractionSeparator")));
        selectStored(SubFieldSeparator_PM(), Stored(QStringLiteral("SubFieldSeparator")));
        return FilterTab_CB();
    case kProcessing:
        SetChecked(Background_CB(), QStringLiteral("ProcessingInBackground"));
        SetChecked(DisplayReport_CB(), QStringLiteral("DisplayProcessingReport"));
        SetChecked(DisplayStatistics_CB(), QStringLiteral("DisplayProcessingStatistics"));
        SetChecked(SendEmail_CB(), QStringLiteral("SendNotificationEmail"));
        selectStored(ReportDays_PM(), Stored(QStringLiteral("FilesProcessReportDays")));
        return DisplayReport_CB();
    case kNotifications:
        SMTPHost_EF()->SetText(Stored(QStringLiteral("SMTPHost")));
        SMTPAccount_EF()->SetText(Stored(QStringLiteral("SMTPAccount")));
        SMTPPassword_EF()->SetText(Stored(QStringLiteral("SMTPPassword")));
        selectStored(EmailFontName_PM(), Stored(QStringLiteral("EmailFontName")));
        selectStored(EmailFontSize_PM(), Stored(QStringLiteral("EmailFontSize")));
        selectStored(NotificationEmailDays_PM(), Stored(QStringLiteral("FilesNotificationEmailDays")));
        return SMTPHost_EF();
    case kAdvanced:
        POPPort_EF()->SetText(Stored(QStringLiteral("POP3Port")));
        POPSSLPort_EF()->SetText(Stored(QStringLiteral("POPSSLPort")));
        SMTPPort_EF()->SetText(Stored(QStringLiteral("SMTPPort")));
        IMAPPort_EF()->SetText(Stored(QStringLiteral("IMAPPort")));
        IMAPSSLPort_EF()->SetText(Stored(QStringLiteral("IMAPSSLPort")));
        // A stored value such as "60 seconds" gives 60. An empty value gives 0, which the slider
        // clamps to 20.
        ServerTimeout_SL()->setValue(leadingNumber(Stored(QStringLiteral("EmailServerTimeout"))));
        // The slider reports no change when the value is already its own.
        TimeoutSeconds_ST()->setText(QString::number(ServerTimeout_SL()->value()));
        return POPPort_EF();
    default:
        return nullptr;
    }
}

// ---- saving ----

void PreferencesEditWindow::SavePage(int tab)
{
    // Called only from SavePreferences, which returns before saving when there is no store.
    Preferences &store = *pPreferences;
    // Check boxes are stored as the Extensions boolean text, and folders as the string handler's
    // base64 form of the descriptor, the reverse of SetFolder.
    const auto checked = [](QCheckBox *box) { return Extensions::BooleanToString(box->isChecked()); };
    const auto folder = [](FileStaticText *label) { return strings().EncryptBase64(label->GetFileDescriptor()); };
    switch (tab) {
    case kGeneral:
        store.SetPreference(QStringLiteral("DisplayWarnings"), checked(Warning_CB()));
        store.SetPreference(QStringLiteral("AutoStartProcessing"), checked(AutoStart_CB()));
        store.SetPreference(QStringLiteral("ValidateBeforeEditing"), checked(DefnValidate_CB()));
        store.SetPreference(QStringLiteral("CheckVersionOnLaunch"), checked(CheckVersion_CB()));
        break;
    case kEmail:
        // Popups store their chosen row text, such as "50" or "Unlimited", which selectStored
        // matches on the next load.
        store.SetPreference(QStringLiteral("NoOfMailboxEmailToDisplay"), NoOfEmailDisplay_PM()->GetText());
        store.SetPreference(QStringLiteral("EmailSummaryMaxSize"), EmailSize_PM()->GetText());
        break;
    case kEudora:
        store.SetPreference(QStringLiteral("EudoraClassicFolder"), folder(EudoraFolder_ST()));
        store.SetPreference(QStringLiteral("EudoraClassicAttachmentsFolder"), folder(EudoraAttachFolder_ST()));
        store.SetPreference(QStringLiteral("EudoraClassicPartsFolder"), folder(EudoraPartsFolder_ST()));
        break;
    case kData:
        store.SetPreference(QStringLiteral("FilterOutAllTabs"), checked(FilterTab_CB()));
        store.SetPreference(QStringLiteral("DataExtractionSeparator"), DataSeparator_PM()->GetText());
        store.SetPreference(QStringLiteral("SubFieldSeparator"), SubFieldSeparator_PM()->GetText());
        break;
    case kProcessing:
        store.SetPreference(QStringLiteral("ProcessingInBackground"), checked(Background_CB()));
        store.SetPreference(QStringLiteral("DisplayProcessingReport"), checked(DisplayReport_CB()));
        store.SetPreference(QStringLiteral("SendNotificationEmail"), checked(SendEmail_CB()));
        store.SetPreference(QStringLiteral("DisplayProcessingStatistics"), checked(DisplayStatistics_CB()));
        store.SetPreference(QStringLiteral("FilesProcessReportDays"), ReportDays_PM()->GetText());
        break;
    case kNotifications:
        store.SetPreference(QStringLiteral("SMTPHost"), SMTPHost_EF()->Text());
        store.SetPreference(QStringLiteral("SMTPAccount"), SMTPAccount_EF()->Text());
        store.SetPreference(QStringLiteral("SMTPPassword"), SMTPPassword_EF()->Text());
        store.SetPreference(QStringLiteral("EmailFontName"), EmailFontName_PM()->GetText());
        store.SetPreference(QStringLiteral("EmailFontSize"), EmailFontSize_PM()->GetText());
        store.SetPreference(QStringLiteral("FilesNotificationEmailDays"), NotificationEmailDays_PM()->GetText());
        break;
    case kAdvanced:
        store.SetPreference(QStringLiteral("POP3Port"), POPPort_EF()->Text());
        store.SetPreference(QStringLiteral("POPSSLPort"), POPSSLPort_EF()->Text());
        store.SetPreference(QStringLiteral("SMTPPort"), SMTPPort_EF()->Text());
        store.SetPreference(QStringLiteral("IMAPPort"), IMAPPort_EF()->Text());
        store.SetPreference(QStringLiteral("IMAPSSLPort"), IMAPSSLPort_EF()->Text());
        // The timeout is stored as the slider's whole number of seconds, such as "60".
        store.SetPreference(QStringLiteral("EmailServerTimeout"), QString::number(ServerTimeout_SL()->value()));
        break;
    default:
        break;
    }
}

bool PreferencesEditWindow::PortsAreValid()
{
    // Ports are checked only when the advanced page is changed. Unchanged or unloaded pages keep
    // the store's values.
    if (pPanelChangeStatus[kAdvanced] != kChanged)
        return true;
    const std::pair<FieldEditor *, const char *> ports[] = {
        {POPPort_EF(), "POP3 port"}, {POPSSLPort_EF(), "POP-SSL port"}, {SMTPPort_EF(), "SMTP port"},
        {IMAPPort_EF(), "IMAP port"}, {IMAPSSLPort_EF(), "IMAP-SSL port"},
    };
    // Stops at the first field that fails IsPortNumber, shows the advanced tab, focuses that field
    // and reports it, e.g. "SMTP port;abc" for the message's two marks.
    for (const auto &[field, name] : ports) {
        const QString text = field->Text();
        if (PortFieldEditor::IsPortNumber(text))
            continue;
        SetPanel(kAdvanced);
        field->setFocus();
        if (gError)
            gError->Display(kBadPort, 2, QString::fromLatin1(name) + kSemiColon + text, this);
        return false;
    }
    return true;
}

bool PreferencesEditWindow::SavePreferences()
{
    // With no store or an invalid port, nothing is written and the window stays open.
    if (!pPreferences || !PortsAreValid())
        return false;
    try {
        bool written = false;
        // Writes only the pages marked changed, each one through SavePage.
        for (int tab = 0; tab < kTabCount; ++tab) {
            if (pPanelChangeStatus[tab] == kChanged) {
                SavePage(tab);
                written = true;
            }
        }
        // The store is saved once and only when some page was written. The changed marks are then
        // cleared so Revert turns off.
        if (written) {
            pPreferences->SavePreferences();
            ClearChanges();
        }
        return true;
    } catch (...) {
        if (gError)
            gError->Display(this);
        return false;
    }
}

// ---- commands ----

void PreferencesEditWindow::OK_PB_Action()
{
    // The save happens in Event_CancelClose, which the close runs.
    close();
}

void PreferencesEditWindow::Cancel_PB_Action()
{
    // With no page marked changed, SavePreferences writes nothing and passes. An invalid port
    // entered on the advanced page then no longer blocks the close.
    ClearChanges();
    close();
}

void PreferencesEditWindow::Revert_PB_Action()
{
    // Drops every page's edits. Only the shown page reloads now, and the others reload from the
    // store when next shown.
    ResetPanels();
    LoadPreferences(Pref_TP()->currentIndex());
}

void PreferencesEditWindow::Defaults_PB_Action()
{
    // The defaults go into the pages, not the store: every page shows them and counts as
    // changed, so OK stores them and Cancel or Revert leaves the store as it was. Keys that no
    // page shows (the schedule, the SQL templates) keep their values.
    ResetPanels();
    // Stored reads the defaults while this flag is set, so every LoadPreferences in this method
    // fills from them.
    pLoadingDefaults = true;
    const int shown = Pref_TP()->currentIndex();
    // Pages other than the shown one load without taking the focus. The shown page loads last, so
    // its focus control wins.
    for (int tab = 0; tab < kTabCount; ++tab)
        if (tab != shown)
            LoadPreferences(tab, false);
    LoadPreferences(shown);
    pLoadingDefaults = false;
    // Set last because LoadPreferences marks each page loaded. Marked changed, every page is
    // written by OK and dropped by Cancel or Revert.
    pPanelChangeStatus.fill(kChanged);
}

void PreferencesEditWindow::SelectFolder(FileStaticText *label, const QString &title, const QString &prompt)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::ChooseFolder;
    request.parent = this;
    request.title = title;
    request.prompt = prompt;
    request.actionCaption = QStringLiteral("Select Folder");
    // An empty answer means no folder was chosen. The folder text and the page status are then
    // left unchanged.
    const QString folder = DialogSeam::ChooseFile(request);
    if (folder.isEmpty())
        return;
    // The chosen folder replaces the shown one, and the shown page is marked changed, ready for
    // SavePage to encode it.
    label->SetFile(folder, false);
    MarkChanged();
}

// ---- window events ----

void PreferencesEditWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

bool PreferencesEditWindow::Event_CancelClose(bool appQuitting)
{
    Q_UNUSED(appQuitting);
    // A failed save cancels the close whether or not the application is quitting, and the window
    // stays with its edits.
    return !SavePreferences();
}

void PreferencesEditWindow::Event_Close()
{
    // Stops the Revert polling before the window goes away.
    pIdle->stop();
    // The shown tab's index, such as "3", goes to the close protocol as text. The constructor
    // reads the window state's ref con back as a tab number when it is asked for panel 0.
    FollowCloseProtocol(QString::number(Pref_TP()->currentIndex()), true);
}
