/*
 * Edits one Definition in a wizard: a stack of pages made of a name page, panel pages and a final
 * page with test, save and exit buttons. Each panel page is built either by an installed page
 * maker or by the program's own page classes. On load, each panel is filled from the definition
 * attribute group that GroupName gives for its page. A panel's Changed signal marks its page and
 * sets the dirty flag, which saving and closing consult. Paging runs through GoNextPanel and
 * GoPreviousPanel; the page being left can refuse with CancelException, and pages that the
 * database mode leaves out are skipped. A 300 ms timer keeps the buttons' enabled state current
 * and imports dropped files outside the drop event.
 */
#include "windows/definition/DefinitionEditWindow.h"

#include "common/FileTypes.h"
#include "common/Globals.h"
#include "definitions/Definition.h"
#include "definitions/DefinitionsFolder.h"
#include "definitions/DefnParams.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/CancelException.h"
#include "platform/LayoutFont.h"
#include "services/Preferences.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/KeyCodes.h"
#include "ui/base/Menu.h"
#include "ui/base/MenuItem.h"
#include "ui/base/WindowControls.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"
#include "ui/fieldeditor/FieldEditor.h"
#include "windows/browsing/EmailBrowserWindow.h"
#include "windows/browsing/EmailServerBrowserWindow.h"
#include "windows/definition/NotificationEmailEditWindow.h"
#include "windows/pages/AppleScriptPanel.h"
#include "windows/pages/ComplexVariableWindow.h"
#include "windows/pages/DatabaseFieldsPanel.h"
#include "windows/pages/DatabasePanel.h"
#include "windows/pages/DatabaseSelectionPanel.h"
#include "windows/pages/EmailPanel.h"
#include "windows/pages/EmailSelectionPanel.h"
#include "windows/pages/FMTableWindow.h"
#include "windows/pages/NotificationEmailPanel.h"
#include "windows/pages/ODBCTableWindow.h"
#include "windows/pages/VariablePanel.h"
#include "windows/pages/VariablesPanel.h"
#include "windows/shared/DefnPanel.h"
#include "windows/shared/ImportDroppedFiles.h"
#include "windows/testing/DefinitionTestWindow.h"
#include "windows/testing/VariableTestThread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaMethod>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

namespace DefinitionEditWindowText {

const QString kIdentifier = QStringLiteral("Definition Wizard");
// Semicolon-separated kinds handed to FileTypes::Accepts; dragEnterEvent and dropEvent both test
// dropped files against it.
const QString kDropKinds = QStringLiteral("Scanning Definition;UDR Script;AppleScripts;Applications;FM5;FM7;Special/Folder");
const QString kLoading = QStringLiteral("Loading and validating definition ...");
const QString kNoName = QStringLiteral(
    "No definition name has been provided.;A name has not been provided for this scanning definition, the definition "
    "cannot be saved until one is defined.");
// The two '*' marks are filled in order by the file name and reason of a FileIOException in
// SaveDefinition.
const QString kUnableToWrite = QStringLiteral(
    "Unable to write definition to the hard drive;+ was unable to write the definition as the file '*' to permanent "
    "storage because *.");
const QString kPasswordInFile = QStringLiteral(
    "Password kept in the definition file;The secret store did not take a password of this definition, so + saved it "
    "in the definition file '*', which only you can read.");
const QString kIncompleteStep = QStringLiteral(
    "The definition cannot be tested yet;Step * of the definition is not complete. Complete this step, then choose "
    "Test Definition again.");
const QString kIntroduction = QStringLiteral(
    "This window provides a series of panels and numbered steps that leads you through the processing of your email "
    "messages. \n\nThe first seven panels ask a series of questions which define how messages are selected, how and "
    "from where the data is to be extracted and how the data is to be used to maintain your database. The eighth panel "
    "allows the definition of a notification email message that may be sent when the email message has been "
    "successfully processed. The final panel allows the definition of an external process that is to be executed "
    "after successful completion of all other actions\n\nThe questions on each panel must be completed before "
    "progressing to the next panel.\n");
// Colour of every label that AddLabel makes without bold; bold labels are black.
const QColor kIntroductionColour(0x4C, 0x4C, 0x4C);

// The database modes that leave out the record-key page (5) and the field-mapping page (6).
constexpr qint32 kNoDatabase = 0;
constexpr qint32 kDeleteRecords = 3;
constexpr qint32 kReadRecords = 5;

// Per page 1 to 8: its step label (name index and text) and caption (name, index, text).
struct PageCaptions {
    // Control index given to the page's Step_ST label; Step_ST(index) finds the label by this
    // number later.
    int step;
    const char *stepText;
    const char *caption;
    // A value of -1 gives the caption no control index, because AddLabel only sets one when the
    // index is at least 0.
    int captionIndex;
    const char *captionText;
    // When true, the caption wraps and its height is fixed to the wrapped text, which pushes the
    // panel further down.
    bool wraps;
};
// Entries run in page order from kEmailPage, since CreateControls reads entry page - kEmailPage.
// Two entries share the name CaptionP7_ST and differ only by caption index, 0 and 2. The step
// texts are starting values; StepNumbersChanged rewrites labels 8 and 9.
const PageCaptions kPageCaptions[] = {
    {2, "2.", "CaptionP1_ST", 4, "Select the source of the email to be processed :", false},
    {4, "3.", "CaptionP3_ST", -1, "Email selection details :", false},
    {5, "4.", "CaptionP4_ST", 0, "To extract data from the selected email ...", false},
    {3, "5.", "CaptionP2_ST", -1, "Database details :", false},
    {6, "6.", "CaptionP5_ST", 0, "In order to uniquely identify database records ...", false},
    {7, "7.", "CaptionP6_ST", 0,
     "When writing and/or updating data to the database the table below defines the mapping between database fields "
     "and variable names.",
     true},
    {8, "8.", "CaptionP7_ST", 0, "After successfully processing an email ...", false},
    {9, "9.", "CaptionP7_ST", 2, "Upon successful completion of the definition ...", false},
};

// A function-local static, so the maker exists before its first use. It stays empty until
// SetPageMaker is called, and while empty CreateControls falls back to makeProgramPage.
DefinitionEditWindow::PageMaker &pageMakerSlot()
{
    static DefinitionEditWindow::PageMaker maker;
    return maker;
}

// Sets gAllowChange true however loading ends, also when a page raises.
class AllowChangeAfterLoading {
public:
    // Holding gAllowChange false while loading keeps pName->SetText from marking the name page as
    // changed through Name_EF_TextChanged.
    AllowChangeAfterLoading() { gAllowChange = false; }
    ~AllowChangeAfterLoading() { gAllowChange = true; }
    AllowChangeAfterLoading(const AllowChangeAfterLoading &) = delete;
    AllowChangeAfterLoading &operator=(const AllowChangeAfterLoading &) = delete;
};

// A close step a running variable test refuses with CancelException; the other steps still run.
void runCloseStep(const std::function<void()> &step)
{
    // Only CancelException is swallowed; any other exception still leaves the close sequence.
    try {
        step();
    } catch (const CancelException &) {
    }
}

// The program's own page classes, one line per page; a page whose class is not built yet has
// no line and its step is skipped.
DefnPanel *makeProgramPage(int page)
{
    // Returns nullptr for the name page, the final page and any unknown number. InstallPage stores
    // that null and UTVisited then skips the page.
    switch (page) {
    case DefinitionEditWindow::kEmailPage:
        return new EmailPanel;
    case DefinitionEditWindow::kEmailSelectionPage:
        return new EmailSelectionPanel;
    case DefinitionEditWindow::kVariablesPage:
        return new VariablesPanel;
    case DefinitionEditWindow::kDatabasePage:
        return new DatabasePanel;
    case DefinitionEditWindow::kDatabaseSelectionPage:
        return new DatabaseSelectionPanel;
    case DefinitionEditWindow::kMappingPage:
        return new DatabaseFieldsPanel;
    case DefinitionEditWindow::kNotificationPage:
        return new NotificationEmailPanel;
    case DefinitionEditWindow::kAppleScriptPage:
        return new AppleScriptPanel;
    default:
        return nullptr;
    }
}

}

namespace DefnEditText = DefinitionEditWindowText;

// Steps run in a fixed order: the layout, then the controls that loading reads, then the window
// opens, then the definition loads.
DefinitionEditWindow::DefinitionEditWindow(Definition *definition, const QString &title)
    : DefinitionPagesWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                                         | Qt::WindowMinimizeButtonHint | Qt::CustomizeWindowHint)
    , pDefinition(definition)
{
    SetIdentifier(DefnEditText::kIdentifier);
    setWindowTitle(title);
    // The guard lives until the constructor returns, so it covers the whole of UTLoadDefinition.
    DefnEditText::AllowChangeAfterLoading loading;
    Layout();
    CreateControls();
    OpenWindow();
    UTLoadDefinition();
}

DefinitionEditWindow::~DefinitionEditWindow() = default;

// Installs, through static setters, the makers that the editor and page classes use to open this
// module's windows. Code that asks for one of these makers before Register runs does not get it
// from here.
void DefinitionEditWindow::Register()
{
    DefinitionEditor::SetFactory(
        [](Definition *definition, const QString &title) -> QWidget * { return new DefinitionEditWindow(definition, title); });
    EmailPanel::SetBrowserMakers(
        [](DefnPanel *page, std::shared_ptr<DefnParams> values, const QString &title) -> BaseWindow * {
            return EmailServerBrowserWindow::Open(page, std::move(values), title);
        },
        [](DefnPanel *page, std::shared_ptr<DefnParams> values) -> BaseWindow * {
            return EmailBrowserWindow::Open(page, std::move(values));
        });
    VariablePanel::SetComplexWindowMaker([](VariablePanel *editor) -> QWidget * {
        auto *wizard = qobject_cast<BaseWindow *>(editor->window());
        // OpenFor finds a complex window already open for this wizard. Comparing it with what Open
        // returns keeps ScriptSaved connected only once for each window.
        ComplexVariableWindow *open = ComplexVariableWindow::OpenFor(wizard);
        ComplexVariableWindow *complex = ComplexVariableWindow::Open(wizard, editor->CurrentValues(), gBasicScriptFolder);
        // The saved script goes back into the variable being edited.
        if (complex && complex != open)
            QObject::connect(complex, &ComplexVariableWindow::ScriptSaved, editor,
                             [editor](const QString &script) { editor->Complex_EF()->SetText(script); });
        return complex;
    });
    VariablesPanel::SetVariableTestMaker([](QWidget *definitionWindow) -> std::shared_ptr<VariableTest> {
        auto *editor = qobject_cast<DefinitionEditWindow *>(definitionWindow);
        // Windows of any other class get no variable test.
        return editor ? std::make_shared<VariableTestThread>(editor) : nullptr;
    });
    NotificationEmailPanel::SetEditorMaker([](NotificationEmailPanel &page) -> QWidget * {
        auto *wizard = qobject_cast<DefinitionEditWindow *>(page.window());
        // A page that does not sit inside a DefinitionEditWindow gets no editor.
        return wizard ? new NotificationEmailEditWindow(wizard) : nullptr;
    });
    DatabasePanel::SetFMTablePicker(
        [](std::shared_ptr<DefnParams> values, QWidget *) { return FMTableWindow::SelectLayout(std::move(values)); });
    DatabasePanel::SetODBCTablePicker(
        [](std::shared_ptr<DefnParams> values, QWidget *) { return ODBCTableWindow::SelectTable(std::move(values)); });
}

void DefinitionEditWindow::SetPageMaker(PageMaker maker)
{
    // Affects only windows built afterwards; passing an empty maker brings back the program's own
    // pages.
    DefnEditText::pageMakerSlot() = std::move(maker);
}

QString DefinitionEditWindow::GroupName(int page)
{
    // The index is the page number. Both ends are empty because the name page and the final page
    // have no attribute group. For example, GroupName(4) returns "DatabaseDetails".
    static const QStringList names = {
        QString(),
        QStringLiteral("EmailDetails"),
        QStringLiteral("EmailSelectionDetails"),
        QStringLiteral("VariablesDetails"),
        QStringLiteral("DatabaseDetails"),
        QStringLiteral("DatabaseSelectionDetails"),
        QStringLiteral("DatabaseFieldsDetails"),
        QStringLiteral("NotificationEmailDetails"),
        QStringLiteral("AppleScriptDetails"),
        QString(),
    };
    // Any number outside the list gives an empty group name rather than failing.
    return page >= 0 && page < names.size() ? names.at(page) : QString();
}

// ---- layout ----

void DefinitionEditWindow::Layout()
{
    SetMenuBarVisible(true);
    // Equal design, minimum and maximum sizes fix the window at 464 by 570.
    SetDesignSize(464, 570);
    SetMinimumContentSize(464, 570);
    SetMaximumContentSize(464, 570);
    WindowControls::SetWhiteBackground(this);
    // The window accepts drops here; dragEnterEvent decides which of them it takes.
    setAcceptDrops(true);
}

QLabel *DefinitionEditWindow::AddLabel(QWidget *parent, const QString &name, int index, const QString &text, bool bold,
                                       const QRect &rectangle)
{
    QLabel *label = WindowControls::MakeLabel(parent, text, 11, bold, false, bold ? QColor(Qt::black) : DefnEditText::kIntroductionColour);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(rectangle);
    // Labels without an index cannot be found by Control with an index.
    if (index >= 0)
        SetControlIndex(label, index);
    return label;
}

void DefinitionEditWindow::CreateControls()
{
    pIdle = new QTimer(this);
    pIdle->setObjectName(QStringLiteral("Idle_TM"));
    // The 300 ms tick drives Idle, which keeps the Previous, Next and Save buttons in step with
    // the pages.
    pIdle->setInterval(300);
    connect(pIdle, &QTimer::timeout, this, &DefinitionEditWindow::Idle);

    pWizard = new QStackedWidget(this);
    Place(pWizard, QStringLiteral("Wizard_PP"), 2, 0, 460, 502, LockLeft | LockTop);
    // Hosts are added in page order, so a stack index equals a page constant and CurrentPage can
    // return currentIndex directly.
    for (int page = 0; page < kPageCount; ++page)
        pWizard->addWidget(new QWidget);

    CreateNamePage(pWizard->widget(kNamePage));
    for (int page = kEmailPage; page <= kAppleScriptPage; ++page) {
        QWidget *host = pWizard->widget(page);
        const DefnEditText::PageCaptions &captions = DefnEditText::kPageCaptions[page - kEmailPage];
        // The step label goes at the index from the table; for the email page this is "2." at
        // index 2.
        AddLabel(host, QStringLiteral("Step_ST"), captions.step, QString::fromLatin1(captions.stepText), true, QRect(14, 12, 24, 17));
        QLabel *caption = AddLabel(host, QString::fromLatin1(captions.caption), captions.captionIndex,
                                   QString::fromLatin1(captions.captionText), true, QRect(40, 12, 408, 17));
        caption->setWordWrap(captions.wraps);
        if (captions.wraps)
            caption->setFixedHeight(caption->heightForWidth(caption->width()));
        // An installed page maker takes precedence over the program's own page classes.
        DefnPanel *panel = DefnEditText::pageMakerSlot() ? DefnEditText::pageMakerSlot()(page) : DefnEditText::makeProgramPage(page);
        // The panel starts 9 pixels below the bottom of the caption.
        InstallPage(page, panel, host, caption->geometry().bottom() + 9);
    }
    CreateFinalPage(pWizard->widget(kFinalPage));
    CreateButtonStrip();
    // The variables page reads the notification letter to find the variables it uses.
    auto *notification = qobject_cast<NotificationEmailPanel *>(pPages[kNotificationPage]);
    auto *variables = qobject_cast<VariablesPanel *>(pPages[kVariablesPage]);
    if (variables && notification)
        variables->SetEmailTextSource([notification] { return notification->GetEmailText(); });
    // A variable renamed on the variables page is renamed in the field mapping too. The connection
    // is made only when both pages exist.
    if (auto *mapping = qobject_cast<DatabaseFieldsPanel *>(pPages[kMappingPage]); variables && mapping)
        connect(variables, &VariablesPanel::VariableRenamed, mapping, &DatabaseFieldsPanel::RenameVariable);
    // The database page tells the record page the mode and renumbers the later steps.
    if (auto *database = qobject_cast<DatabasePanel *>(pPages[kDatabasePage])) {
        // If the record-key page is missing, a null pointer is handed over.
        database->SetSelectionPanel(qobject_cast<DatabaseSelectionPanel *>(pPages[kDatabaseSelectionPage]));
        connect(database, &DatabasePanel::StepNumbersChanged, this,
                [this](const QString &notificationStep, const QString &completionStep) {
                    // Labels 8 and 9 are the step labels of the notification page and the
                    // completion page, taken from the kPageCaptions indices.
                    if (QLabel *label = Step_ST(8))
                        label->setText(notificationStep);
                    if (QLabel *label = Step_ST(9))
                        label->setText(completionStep);
                });
    }

    pLoadStatus = new ActionStatusControl(this);
    // Placed over the button strip's area; the strip is hidden whenever this control shows.
    Place(pLoadStatus, QStringLiteral("LoadStatus_ASC"), 20, 520, 424, 27, LockLeft | LockTop);
    pLoadStatus->hide();

    // The filter sends these buttons' arrow and paging keys to eventFilter before the buttons
    // handle them.
    for (QPushButton *button : {pPrevious, pNext, pDefnTest, pSave, pExit})
        button->installEventFilter(this);

    Menu::AddMenuHandler(this, QStringLiteral("DefnSave"), [this] { return _DefnSave_Action(); });
    Menu::AddMenuHandler(this, QStringLiteral("DefnTest"), [this] { return _DefnTest_Action(); });
    Menu::SetEnableMenuItems(this, [this] { Event_EnableMenuItems(); });
    // The timer starts only after pPrevious, pNext and pSave exist, because Idle reads them.
    pIdle->start();
}

void DefinitionEditWindow::CreateNamePage(QWidget *page)
{
    AddLabel(page, QStringLiteral("CaptionP0_ST"), 0, QStringLiteral("Email Processing Definition Wizard"), true, QRect(18, 14, 424, 17));
    // Shares the object name of the title and is told apart from it by index 1 against index 0.
    QLabel *introduction = AddLabel(page, QStringLiteral("CaptionP0_ST"), 1, DefnEditText::kIntroduction, false, QRect(18, 42, 424, 179));
    introduction->setWordWrap(true);
    // Measured in another system font: the text keeps all its lines here.
    introduction->setFixedHeight(qMax(179, introduction->heightForWidth(424)));
    // The step row follows the real bottom of the introduction, so a taller text pushes it down.
    const int top = introduction->geometry().bottom() + 16;
    AddLabel(page, QStringLiteral("Step_ST"), 1, QStringLiteral("1."), true, QRect(18, top + 2, 20, 17));
    const QString captionText = QStringLiteral("Name of the definition :");
    // The caption widens past 150 when CaptionWidening reports that the text needs more room.
    const int captionWidth = 150 + WindowControls::CaptionWidening(captionText, 11, 150);
    AddLabel(page, QStringLiteral("CaptionP1_ST"), 0, captionText, true, QRect(40, top + 2, captionWidth, 17));

    pName = new FieldEditor(page);
    pName->setObjectName(QStringLiteral("Name_EF"));
    pName->setToolTip(QStringLiteral("Enter the name of the definition"));
    pName->SetMultipleLine(false);
    pName->SetReadOnly(false);
    pName->SetPassword(false);
    pName->SetTextFont(QStringLiteral("System"));
    pName->SetTextSize(11);
    pName->SetTextColour(Qt::black);
    pName->SetTopMarginWidth(3);
    pName->SetLeftMarginWidth(3);
    pName->SetBorder(true);
    pName->SetAcceptTabInput(false);
    pName->SetTrimText(false);
    pName->SetRemoveInvalidChars(false);
    pName->SetFindEnabled(false);
    pName->SetDrawBlockLines(false);
    pName->SetIgnoreTopBoundary(false);
    pName->setFocusPolicy(Qt::StrongFocus);
    // The field keeps its right edge at 442. With a caption width of 150: x = max(194, 195) = 195
    // and width = min(247, 248) = 247. With 200: x = 244 and width = 198.
    pName->setGeometry(qMax(40 + captionWidth + 4, 442 - 247), top, qMin(247, 442 - 44 - captionWidth), 20);
    connect(pName, &FieldEditor::Open, this, &DefinitionEditWindow::Name_EF_Open);
    connect(pName, &FieldEditor::TextChanged, this, &DefinitionEditWindow::Name_EF_TextChanged);
}

void DefinitionEditWindow::CreateFinalPage(QWidget *page)
{
    AddLabel(page, QStringLiteral("CaptionP7_ST"), 1, QStringLiteral("scanning definition complete ...."), true, QRect(14, 12, 420, 17));
    // Each entry names the member to fill and the slot to connect, so one loop builds all three
    // buttons.
    const struct {
        QPushButton *DefinitionEditWindow::*member;
        const char *name, *caption, *help;
        void (DefinitionEditWindow::*action)();
    } buttons[] = {
        {&DefinitionEditWindow::pDefnTest, "DefnTest_PB", "Test Definition",
         "Test the definition against the defined input email stream", &DefinitionEditWindow::DefnTest_PB_Action},
        {&DefinitionEditWindow::pSave, "Save_PB", "Save Definition", "Save the definition to permanent storage",
         &DefinitionEditWindow::Save_PB_Action},
        {&DefinitionEditWindow::pExit, "Exit_PB", "Exit Definition Wizard", "Close the window", &DefinitionEditWindow::Exit_PB_Action},
    };
    int top = 190;
    for (const auto &entry : buttons) {
        QPushButton *button = WindowControls::MakeButton(page, QString::fromLatin1(entry.caption), QString::fromLatin1(entry.help));
        button->setObjectName(QString::fromLatin1(entry.name));
        button->setAutoDefault(false);
        // Buttons are centred at x = (460 - 238) / 2 = 111 and stacked 36 pixels apart at 190, 226
        // and 262.
        button->setGeometry((460 - 238) / 2, top, 238, 24);
        connect(button, &QPushButton::clicked, this, entry.action);
        this->*entry.member = button;
        top += 36;
    }
}

void DefinitionEditWindow::CreateButtonStrip()
{
    pButtonStrip = new QWidget(this);
    pButtonStrip->setFocusPolicy(Qt::NoFocus);
    Place(pButtonStrip, QStringLiteral("Button_CV"), 3, 514, 458, 39, LockLeft | LockTop);
    pPrevious = WindowControls::MakeButton(pButtonStrip, QStringLiteral("Previous"),
                                           QStringLiteral("Return to the previous configuration panel (Page Down)"));
    pPrevious->setObjectName(QStringLiteral("Previous_PB"));
    pPrevious->setAutoDefault(false);
    pPrevious->setGeometry(14, 9, 100, 22);
    // Hidden until UTShowPage shows a page other than the name page.
    pPrevious->hide();
    pNext = WindowControls::MakeButton(pButtonStrip, QStringLiteral("Next"),
                                       QStringLiteral("Proceed to the next configuration panel (Page Up)"));
    pNext->setObjectName(QStringLiteral("Next_PB"));
    pNext->setGeometry(458 - 14 - 100, 9, 100, 22);
    // Next starts disabled until Idle finds a name. As the default button, it is the one that
    // Return presses.
    pNext->setEnabled(false);
    pNext->setDefault(true);
    connect(pPrevious, &QPushButton::clicked, this, &DefinitionEditWindow::Previous_PB_Action);
    connect(pNext, &QPushButton::clicked, this, &DefinitionEditWindow::Next_PB_Action);
}

void DefinitionEditWindow::InstallPage(int page, DefnPanel *panel, QWidget *host, int top)
{
    // The page's slot is written even when the panel is null, so the other methods can test
    // pPages[page] for a missing page.
    pPages[page] = panel;
    if (!panel)
        return;
    panel->setParent(host);
    panel->setFocusPolicy(Qt::NoFocus);
    // Centred within the 460-pixel width; a panel wider than that starts at 0.
    panel->move(qMax(0, (460 - panel->width()) / 2), top);
    // A page under a caption of several lines gives up height rather than run under the
    // button strip; its controls keep their places against its bottom edge.
    const int room = pWizard->height() - top;
    if (panel->height() > room)
        panel->resize(panel->width(), room);
    connect(panel, &DefnPanel::Changed, this, &DefinitionEditWindow::UTPanelChanged);
    // The mail source page locks the wizard while it reads the server's mailboxes.
    const int lock = panel->metaObject()->indexOfSignal("EnableWizard(bool,QString)");
    if (lock >= 0) {
        const QMetaMethod enabled = metaObject()->method(metaObject()->indexOfMethod("Enabled(bool,QString)"));
        connect(panel, panel->metaObject()->method(lock), this, enabled);
    }
    // The paging keys page the wizard, not a pop-up's rows.
    for (QComboBox *popup : panel->findChildren<QComboBox *>())
        popup->installEventFilter(this);
}

QLabel *DefinitionEditWindow::Step_ST(int index) const
{
    return Control<QLabel>(QStringLiteral("Step_ST"), index);
}

void DefinitionEditWindow::Name_EF_Open()
{
    pName->Initialise(nullptr, nullptr);
}

// ---- opening and loading ----

void DefinitionEditWindow::Event_Open()
{
    FollowOpenProtocol(true);
}

bool DefinitionEditWindow::ValidateBeforeEditing() const
{
    // Without preferences, or with any value other than "true" in any letter case, no validation
    // is done.
    return gPreferences
        && gPreferences->GetPreference(QStringLiteral("ValidateBeforeEditing")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void DefinitionEditWindow::UTLoadDefinition()
{
    // Read once here to decide on the progress display; UTValidateAndLoadParams reads the
    // preference again for each page.
    const bool validate = ValidateBeforeEditing();
    pName->SetText(pDefinition->GetName());
    UTShowPage(kNamePage);
    // The window is shown before the slow loading begins, so the progress line can be seen.
    show();
    pName->setFocus();
    if (validate && !pDefinition->GetOriginalName().isEmpty()) {
        pLoadStatus->ShowProgress(DefnEditText::kLoading);
        pLoadStatus->show();
        pButtonStrip->hide();
        // Clearing first means the Display after loading shows only what the pages reported while
        // loading.
        if (gError)
            gError->Clear();
        // Paints now, because the loading below does not give the event loop a chance to paint.
        repaint();
    }
    for (int page = kEmailPage; page <= kAppleScriptPage; ++page)
        UTValidateAndLoadParams(page);
    // A page that corrected its group while it was validated keeps its change mark, so the
    // correction is saved.
    for (int page = kEmailPage; page <= kAppleScriptPage; ++page)
        if (pPages[page] && pPanelChangeStatus[page] == kNotLoaded)
            pPanelChangeStatus[page] = kLoaded;
    if (gError)
        gError->Display(this);
    pLoadStatus->Reset(false);
    pLoadStatus->hide();
    pButtonStrip->show();
}

void DefinitionEditWindow::UTValidateAndLoadParams(int page)
{
    DefnPanel *panel = pPages[page];
    if (!panel)
        return;
    // Each panel receives the group stored under its page's name; the panel's Validate runs only
    // when the preference asks for it.
    panel->Initialise(pDefinition->GetAttribute(GroupName(page)).ToGroup());
    if (ValidateBeforeEditing())
        panel->Validate();
}

// ---- navigation ----

int DefinitionEditWindow::CurrentPage() const
{
    return pWizard->currentIndex();
}

void DefinitionEditWindow::UTShowPage(int page)
{
    pWizard->setCurrentIndex(page);
    // Previous does not show on the name page, and Next does not show on the final page.
    pPrevious->setVisible(page != kNamePage);
    pNext->setVisible(page != kFinalPage);
}

bool DefinitionEditWindow::UTVisited(int page)
{
    // The name page and the final page are always visited, so the search loops in GoNextPanel and
    // GoPreviousPanel end.
    if (page == kNamePage || page == kFinalPage)
        return true;
    if (!pPages[page])
        return false;
    // Without a database page no mode is known: only missing pages are skipped.
    DefnPanel *database = pPages[kDatabasePage];
    if (!database || (page != kDatabaseSelectionPage && page != kMappingPage))
        return true;
    // Example: with mode kDeleteRecords, the record-key page is visited and the field-mapping page
    // is skipped; with kNoDatabase, both are skipped.
    const qint32 mode = database->GetMode();
    if (page == kDatabaseSelectionPage)
        return mode != DefnEditText::kNoDatabase;
    return mode != DefnEditText::kNoDatabase && mode != DefnEditText::kDeleteRecords && mode != DefnEditText::kReadRecords;
}

void DefinitionEditWindow::UTLeavePage(int page)
{
    // A refusal is raised as CancelException, and every caller catches it, so the wizard stays on
    // the page.
    if (page == kVariablesPage) {
        // Edits that could not be stored keep the user on the page with them.
        if (!UTCheckVariable())
            throw CancelException();
        UTTerminateVariableTestWindow();
        UTTerminateComplexVariableWindow();
    } else if (page == kNotificationPage) {
        // Leaving the notification page closes its letter editor.
        UTTerminateEditorWindow();
    }
}

void DefinitionEditWindow::GoNextPanel(int page)
{
    // The current page is left before anything moves, so a refusal leaves the page and the buttons
    // unchanged.
    UTLeavePage(CurrentPage());
    // Example: from the database page with mode kNoDatabase, the next two pages are skipped and
    // the notification page shows.
    while (page < kFinalPage && !UTVisited(page))
        ++page;
    UTShowPage(page);
    switch (page) {
    case kEmailPage:
    case kEmailSelectionPage:
    case kVariablesPage:
    case kNotificationPage:
        // These cases are reached only when UTVisited found a panel for the page, so pPages[page]
        // is not null here.
        pPages[page]->SetInitialFocus();
        break;
    case kFinalPage:
        pDefnTest->setFocus();
        break;
    default:
        break;
    }
    // Called at once so the buttons match the new page without waiting for the next timer tick.
    Idle();
}

void DefinitionEditWindow::GoPreviousPanel(int page)
{
    UTLeavePage(CurrentPage());
    // Steps back over skipped pages; the name page is always visited, so the loop stops there at
    // the latest.
    while (page > kNamePage && !UTVisited(page))
        --page;
    UTShowPage(page);
    switch (page) {
    case kNamePage:
        pName->setFocus();
        break;
    case kEmailPage:
    case kEmailSelectionPage:
    case kVariablesPage:
    case kNotificationPage:
        pPages[page]->SetInitialFocus();
        break;
    default:
        break;
    }
    Idle();
}

void DefinitionEditWindow::Next_PB_Action()
{
    try {
        GoNextPanel(CurrentPage() + 1);
    } catch (const CancelException &) {
        // A variable test still runs: the user stays on the page.
    }
}

void DefinitionEditWindow::Previous_PB_Action()
{
    try {
        GoPreviousPanel(CurrentPage() - 1);
    } catch (const CancelException &) {
    }
}

void DefinitionEditWindow::PageUp()
{
    // Moves forward unless the final page is already showing.
    if (CurrentPage() < kPageCount - 1)
        UTTurnPage(true);
}

void DefinitionEditWindow::PageDown()
{
    if (CurrentPage() > kNamePage)
        UTTurnPage(false);
}

void DefinitionEditWindow::UTTurnPage(bool forward)
{
    bool next = false;
    bool previous = false;
    bool save = false;
    // Uses the same checks as the buttons, so a key cannot get past a page that is not complete.
    CheckPanelStatus(next, previous, save);
    if (forward && next)
        Next_PB_Action();
    else if (!forward && previous)
        Previous_PB_Action();
}

bool DefinitionEditWindow::Event_KeyDown(const QString &key)
{
    if (KeyCodes::HandlePagingKey(key, [this] { PageUp(); }, [this] { PageDown(); }))
        return true;
    switch (KeyCodes::Asc(key)) {
    // Left and right arrows are taken even when they do not page; they page only while the
    // matching button has focus.
    case KeyCodes::kLeftArrow:
        if (focusWidget() == pPrevious)
            PageDown();
        return true;
    case KeyCodes::kRightArrow:
        if (focusWidget() == pNext)
            PageUp();
        return true;
    default:
        return false;
    }
}

bool DefinitionEditWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        // The buttons would move the focus with the arrows, a pop-up its rows with the paging
        // keys: the window takes those keys first.
        auto *press = static_cast<QKeyEvent *>(event);
        const bool arrow = (press->key() == Qt::Key_Left || press->key() == Qt::Key_Right) && press->modifiers() == Qt::NoModifier;
        // A pop-up sends only paging keys here; the buttons also send arrow keys without
        // modifiers.
        if (KeyCodes::IsPagingKey(press) || (arrow && qobject_cast<QPushButton *>(watched)))
            return Event_KeyDown(KeyCodes::KeyString(press));
    }
    return BaseWindow::eventFilter(watched, event);
}

// Only previous is set in every branch; next and save keep the caller's values where a branch does
// not set them. For the listed pages, it also runs the panel's own Idle.
void DefinitionEditWindow::CheckPanelStatus(bool &next, bool &previous, bool &save)
{
    previous = true;
    const int page = CurrentPage();
    if (page == kNamePage) {
        previous = false;
        next = !pName->Text().isEmpty();
    } else if (page == kFinalPage) {
        // Save turns on only on the final page, where its button lives, and only while there are
        // unsaved changes.
        save = pDirty;
    } else if (DefnPanel *panel = pPages[page]) {
        // A page with no panel leaves next as the caller set it.
        next = panel->Complete();
        switch (page) {
        case kEmailPage:
        case kVariablesPage:
        case kDatabasePage:
        case kMappingPage:
        case kAppleScriptPage:
            panel->Idle();
            break;
        default:
            break;
        }
    }
}

void DefinitionEditWindow::Idle()
{
    bool next = false;
    bool previous = true;
    bool save = false;
    CheckPanelStatus(next, previous, save);
    WindowControls::SetEnabledIfChanged(pPrevious, previous);
    WindowControls::SetEnabledIfChanged(pNext, next);
    WindowControls::SetEnabledIfChanged(pSave, save);
    if (!pDragItem.isEmpty()) {
        pIdle->stop();
        // The list is copied and cleared before the import, so files dropped during the import
        // wait for the next tick. The timer is stopped so no tick runs Idle while the import is
        // working.
        const QStringList files = pDragItem;
        pDragItem.clear();
        ImportDroppedFiles(files, this);
        pIdle->start();
    }
}

void DefinitionEditWindow::Enabled(bool flag, const QString &message)
{
    pWizard->setEnabled(flag);
    pButtonStrip->setEnabled(flag);
    // A message puts the progress line where the button strip was; an empty message brings the
    // strip back.
    if (!message.isEmpty()) {
        pLoadStatus->ShowProgress(message);
        pLoadStatus->show();
        pButtonStrip->hide();
    } else {
        pLoadStatus->Reset(false);
        pLoadStatus->hide();
        pButtonStrip->show();
    }
}

// ---- change tracking and saving ----

void DefinitionEditWindow::UTPanelChanged(DefnPanel *panel)
{
    // A panel that is not one of this window's pages changes nothing.
    for (int page = kEmailPage; page <= kAppleScriptPage; ++page)
        if (pPages[page] == panel) {
            SetChanges(page);
            return;
        }
}

void DefinitionEditWindow::Name_EF_TextChanged()
{
    // Ignored while loading, when gAllowChange is false.
    if (gAllowChange)
        SetChanges(kNamePage);
}

void DefinitionEditWindow::SetChanges(int page)
{
    pPanelChangeStatus[page] = kChanged;
    pDirty = true;
}

void DefinitionEditWindow::ClearChanges()
{
    pDirty = false;
    // Only the panel pages go back to loaded; the name page's mark is not touched here.
    for (int page = kEmailPage; page <= kAppleScriptPage; ++page)
        if (pPanelChangeStatus[page] == kChanged)
            pPanelChangeStatus[page] = kLoaded;
}

QString DefinitionEditWindow::GetDefinitionName() const
{
    return pDefinition->GetName();
}

bool DefinitionEditWindow::SaveDefinition()
{
    const QString name = pName->Text();
    // A name made only of blanks counts as missing.
    if (name.trimmed().isEmpty()) {
        if (gError)
            gError->Display(DefnEditText::kNoName, 2, QString(), this);
        UTShowPage(kNamePage);
        pName->setFocus();
        return false;
    }
    try {
        // The name and the title change only when the name field was edited.
        if (pPanelChangeStatus[kNamePage] == kChanged) {
            pDefinition->SetDefnName(name);
            setWindowTitle(name);
        }
        for (int page = kEmailPage; page <= kAppleScriptPage; ++page)
            if (pPages[page] && pPanelChangeStatus[page] == kChanged)
                pDefinition->SetAttribute(GroupName(page), DefnValue(pPages[page]->Save()));
        pDefinition->Save();
    } catch (const FileIOException &error) {
        if (gError)
            gError->Display(DefnEditText::kUnableToWrite, 2, Errors::Arguments({error.GetFileName(), error.GetReason()}));
        return false;
    } catch (const ApplicationException &error) {
        // A name that cannot name a definition file: said on the window, the changes kept.
        if (gError)
            gError->Display(error, this);
        UTShowPage(kNamePage);
        pName->setFocus();
        return false;
    }
    // Marks are cleared only after the write has succeeded, so a failed save leaves the window
    // dirty.
    ClearChanges();
    UTWarnPasswordInFile();
    UTWarnUnknownReferences();
    return true;
}

void DefinitionEditWindow::UTWarnPasswordInFile()
{
    // Where no store takes it, every save keeps it there: said once, not at each save.
    if (!pDefinition->SecretInFile() || pPasswordInFileTold || !gError)
        return;
    pPasswordInFileTold = true;
    gError->Display(DefnEditText::kPasswordInFile, 1, Errors::Arguments({pDefinition->FilePath()}), this);
}

void DefinitionEditWindow::UTWarnUnknownReferences()
{
    auto *variables = qobject_cast<VariablesPanel *>(pPages[kVariablesPage]);
    if (!variables || !gError)
        return;
    // Both checks run and each may add a warning; one Display shows them all.
    bool warned = variables->AppendUnknownScriptReferences();
    // A letter that is never sent fills in nothing.
    auto *notification = qobject_cast<NotificationEmailPanel *>(pPages[kNotificationPage]);
    if (notification && notification->NotificationSendEmail_CB()->isChecked()) {
        QString text, alignments, to, cc, subject;
        QByteArray styles;
        notification->GetEmailMessage(text, styles, alignments, to, cc, subject);
        // The call comes before || so the letter is checked even when the scripts already warned.
        warned = variables->AppendUnknownLetterReferences({to, cc, subject, text}) || warned;
    }
    if (warned)
        gError->Display(this);
}

void DefinitionEditWindow::Save_PB_Action()
{
    SaveDefinition();
}

bool DefinitionEditWindow::_DefnSave_Action()
{
    SaveDefinition();
    return false;
}

void DefinitionEditWindow::Event_EnableMenuItems()
{
    // Only ever turns the item on; it is never turned off here.
    if (MenuItem *save = DefnSave(); save && pDirty)
        save->SetEnabled(true);
    // The item enables itself; while a page works the wizard stays where it is.
    if (MenuItem *test = DefnTest(); test && !pWizard->isEnabled())
        test->SetEnabled(false);
}

// ---- testing ----

void DefinitionEditWindow::DefnTest_PB_Action()
{
    UTTestDefinition();
}

bool DefinitionEditWindow::_DefnTest_Action()
{
    // While a page has locked the wizard, the request is answered without testing.
    if (!pWizard->isEnabled())
        return true;
    // From an earlier page the wizard moves on as Next would, each page checked on the way,
    // and tests from the last page; an incomplete page stops it there and is named.
    try {
        while (CurrentPage() != kFinalPage) {
            bool next = false;
            bool previous = false;
            bool save = false;
            CheckPanelStatus(next, previous, save);
            if (!next) {
                UTSayIncompleteStep();
                return true;
            }
            GoNextPanel(CurrentPage() + 1);
        }
    } catch (const CancelException &) {
        // A variable test still runs: the user stays on its page, as with Next.
        return true;
    }
    UTTestDefinition();
    return true;
}

void DefinitionEditWindow::UTSayIncompleteStep()
{
    QString step;
    if (auto *label = pWizard->currentWidget()->findChild<QLabel *>(QStringLiteral("Step_ST")))
        step = label->text().chopped(label->text().endsWith(QLatin1Char('.')) ? 1 : 0);
    if (gError)
        gError->Display(DefnEditText::kIncompleteStep, 2, step, this);
}

void DefinitionEditWindow::UTTestDefinition()
{
    // An earlier test window is reused only while the window handler still knows of it; otherwise
    // a new one is made.
    if (!pDefnTestWindow || !gWindowHandler || !gWindowHandler->WindowExists(pDefnTestWindow))
        pDefnTestWindow = UTNewDefinitionTestWindow();
    if (!pDefnTestWindow)
        return;
    UTInitialiseDefinitionTestWindow(pDefnTestWindow);
    pDefnTestWindow->show();
    pDefnTestWindow->raise();
    pDefnTestWindow->activateWindow();
}

bool DefinitionEditWindow::UTCheckVariable()
{
    auto *variables = qobject_cast<VariablesPanel *>(pPages[kVariablesPage]);
    // With no variables page there is nothing to check, so the check passes.
    return !variables || variables->CheckVariable();
}

void DefinitionEditWindow::UTTerminateVariableTestWindow()
{
    // Leaving the page while a test runs is refused; closing the window stops the test.
    if (auto *variables = qobject_cast<VariablesPanel *>(pPages[kVariablesPage]))
        variables->TerminateVariableTestWindow(pClosing);
}

void DefinitionEditWindow::UTTerminateComplexVariableWindow()
{
    if (auto *variables = qobject_cast<VariablesPanel *>(pPages[kVariablesPage]))
        variables->TerminateComplexVariableWindow();
}

void DefinitionEditWindow::UTTerminateEditorWindow()
{
    if (auto *notification = qobject_cast<NotificationEmailPanel *>(pPages[kNotificationPage]))
        notification->TerminateEditorWindow();
}
// Builds a test window that belongs to this wizard; UTTestDefinition initialises and shows it.
BaseWindow *DefinitionEditWindow::UTNewDefinitionTestWindow()
{
    return new DefinitionTestWindow(this);
}
// Windows of any other class are left as they are.
void DefinitionEditWindow::UTInitialiseDefinitionTestWindow(BaseWindow *window)
{
    if (auto *test = qobject_cast<DefinitionTestWindow *>(window))
        test->Initialise();
}

// ---- dropped files ----

void DefinitionEditWindow::Event_DropObject(const QStringList &files)
{
    // An empty list leaves any files still waiting in place.
    if (!files.isEmpty())
        pDragItem = files;
}

void DefinitionEditWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // The drag is taken if at least one file is of an accepted kind.
    for (const QString &file : WindowControls::DroppedFiles(event->mimeData()))
        if (FileTypes::Accepts(DefnEditText::kDropKinds, file)) {
            event->acceptProposedAction();
            return;
        }
}

void DefinitionEditWindow::dropEvent(QDropEvent *event)
{
    QStringList accepted;
    // Only files of accepted kinds go on; Idle imports them later.
    for (const QString &file : WindowControls::DroppedFiles(event->mimeData()))
        if (FileTypes::Accepts(DefnEditText::kDropKinds, file))
            accepted << file;
    Event_DropObject(accepted);
    event->acceptProposedAction();
}

// ---- closing ----

void DefinitionEditWindow::Exit_PB_Action()
{
    close();
}

void DefinitionEditWindow::ForceClose()
{
    // With no changes marked, CloseDefinition does not ask about saving, though it still checks
    // the variable being edited.
    ClearChanges();
    close();
}

bool DefinitionEditWindow::Event_CancelClose(bool)
{
    // Returning true cancels the close.
    if (!GetAllowClose())
        return true;
    // The windows opened from the pages ask about their own edits first, so that what they
    // save lands in the pages before the wizard asks about the definition.
    UTTerminateComplexVariableWindow();
    UTTerminateEditorWindow();
    return !CloseDefinition();
}

bool DefinitionEditWindow::CloseDefinition()
{
    // A variable that cannot be stored keeps the window open.
    if (!UTCheckVariable())
        return false;
    if (!pDirty)
        return true;
    // QPointer turns null if the dialog is deleted during the modal run; a null pointer reads as
    // option 0 and the window closes without saving.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(
        QStringLiteral("Changes have been made to the definition?;This scanning definition has been changed since it was "
                       "originally loaded. ")
            + kCr + QStringLiteral("Do you wish to save those changes before proceeding?';Save,Don't Save,Cancel"),
        QString());
    question->ShowModalWithin(this);
    const qint32 option = question ? question->GetOption() : 0;
    delete question.data();
    // Options 1 to 3 follow the button list Save, Don't Save, Cancel; any other value lets the
    // window close.
    switch (option) {
    case 1:
        return SaveDefinition();
    case 2:
        // Clearing the flag keeps the window from asking again during the same close.
        pDirty = false;
        return true;
    case 3:
        return false;
    default:
        return true;
    }
}

void DefinitionEditWindow::Event_Close()
{
    pIdle->stop();
    // pClosing is set before the steps below, so the variable test window is stopped rather than
    // refused.
    pClosing = true;
    if (pDefnTestWindow && gWindowHandler && gWindowHandler->WindowExists(pDefnTestWindow))
        pDefnTestWindow->close();
    // Each step runs on its own, so a refusal in one does not skip the others.
    DefnEditText::runCloseStep([this] { UTTerminateVariableTestWindow(); });
    DefnEditText::runCloseStep([this] { UTTerminateComplexVariableWindow(); });
    DefnEditText::runCloseStep([this] { UTTerminateEditorWindow(); });
    FollowCloseProtocol(QString(), true);
    if (gDefinitionsFolder)
        gDefinitionsFolder->GetDefinitionControlWindow();
}
