/*
 * Implements the definition editor page for database processing: it picks a mode (none, add,
 * update, delete, add/update or read) and, for any mode but none, a FileMaker or ODBC database
 * with a table and its field lists. Initialise copies a DefnParams group into the controls and the
 * member fields that mirror them, and WriteGroup copies that state back into a group, through Save
 * for the held group or CurrentValues for a fresh copy. Control handlers call TriggerChange only
 * while gAllowChange is set, and field names reach the other pages through gNotifyListener under
 * the FieldNames name. Table pickers are process-wide callbacks set through the static setters,
 * and Validate checks the stored group against the database back end, rewriting it and reporting
 * through gError where they disagree.
 */
#include "windows/pages/DatabasePanel.h"

#include "common/Globals.h"
#include "definitions/DatabaseParams.h"
#include "definitions/IDatabaseController.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "platform/ODBCConnectionText.h"
#include "platform/ODBCDatabase.h"
#include "scripts/SQLFolder.h"
#include "ui/base/AllowChangeGuard.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/CloseHold.h"
#include "ui/base/DatabasePopupMenu.h"
#include "ui/base/DefaultWhileFocused.h"
#include "ui/base/ExtdPopupMenu.h"
#include "ui/base/UpdateNotifier.h"
#include "ui/base/ValueStaticText.h"
#include "windows/pages/DatabaseSelectionPanel.h"
#include "windows/scripting/SQLWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

namespace DatabasePanelText {
// Group name for a DatabaseParams built here, either when Initialise gets no group or when
// CurrentValues makes a copy.
const QString kGroupName = QStringLiteral("DatabaseDetails");
// Text that counts as no selection (see isNoneText); Validate writes it to forget a database or
// table.
const QString kNone = QStringLiteral("None");
// Notification name under which the current table's field names are published to the editor
// window.
const QString kFieldNames = QStringLiteral("FieldNames");
// Notification name of the FileMaker database list; the popup listens under it, and Validate asks
// whether a database is in its data.
const QString kFM7Names = QStringLiteral("FM7Names");

const QString kDatabaseMode = QStringLiteral("DatabaseMode");
const QString kDatabaseType = QStringLiteral("DatabaseType");
const QString kFM7DatabaseName = QStringLiteral("FM7DatabaseName");
const QString kFM7TableName = QStringLiteral("FM7TableName");
const QString kODBCDataSource = QStringLiteral("ODBCDataSource");
const QString kODBCDatabaseName = QStringLiteral("ODBCDatabaseName");
const QString kODBCTableName = QStringLiteral("ODBCTableName");
const QString kTableFieldNames = QStringLiteral("DatabaseTableFieldNames");
const QString kTableFieldTypes = QStringLiteral("DatabaseTableFieldTypes");
const QString kTableFieldKeys = QStringLiteral("DatabaseTableFieldKeys");
const QString kTableFieldNulls = QStringLiteral("DatabaseTableFieldNulls");
const QString kCaseInsensitive = QStringLiteral("ODBCCaseInsensitiveMatch");
// Every key this page writes; a group with mode 0 or type 0 has all of them removed.
const QStringList kAllKeys = {kDatabaseMode,     kDatabaseType,     kFM7DatabaseName,  kFM7TableName,
                              kODBCDataSource,   kODBCDatabaseName, kODBCTableName,    kTableFieldNames,
                              kTableFieldTypes,  kTableFieldKeys,   kTableFieldNulls,  kCaseInsensitive};

// The messages below go to gError together with Errors::Arguments holding the database, table or
// error text.
const QString kUnknownDatabase = QStringLiteral(
    "Specified FileMaker database unknown;The specified FileMaker database (*) does not appear in the list of "
    "available databases.");
const QString kMissingFile = QStringLiteral(
    "The specified database file does not exist.;The specified database file (*) either does not represent a valid "
    "file or does not exist.");
const QString kInvalidTable = QStringLiteral(
    "Invalid database table name.;The database table name retrieved from the definition is not contained within the "
    "current list of table names retrieved from the database '*'.");
const QString kInvalidFields = QStringLiteral(
    "Invalid database field names.;The database field names retrieved from the definition did not match those "
    "retrieved from the database table '*'. NB. The list has been replaced with that taken from the database table");
const QString kSelectionFailed = QStringLiteral(
    "ODBC Datasource selection failed;Your selection of an ODBC datasource has failed with the following error "
    "message - *.");
const QString kODBCUnavailable = QStringLiteral(
    "ODBC database connectivity unavailable;+ is unable to connect to ODBC database sources because ODBC has not "
    "been installed on this computer. Please install ODBC and try again.");

// A function-local static, so one picker is shared by every panel and exists from first use; it
// stays empty until SetFMTablePicker, and while empty Idle disables the FileMaker Select button
// and UTPickTable returns an empty answer.
DatabasePanel::TablePicker &fmTablePicker()
{
    static DatabasePanel::TablePicker picker;
    return picker;
}

DatabasePanel::TablePicker &odbcTablePicker()
{
    static DatabasePanel::TablePicker picker;
    return picker;
}

// An empty text and "None" in any letter case both mean nothing is chosen, so "none" and "" both
// give true.
bool isNoneText(const QString &text)
{
    return text.isEmpty() || text.compare(kNone, Qt::CaseInsensitive) == 0;
}

// Wrapping the list and the name in the separator makes only whole items match,
// case-insensitively, so a name that is just the start of a listed item is not found.
bool inCommaList(const QString &list, const QString &name)
{
    return (kComma + list + kComma).contains(kComma + name + kComma, Qt::CaseInsensitive);
}

// Shows only the data source name from the full connection text in the label.
QString dsnValue(const QString &connectionText)
{
    return ODBCConnectionText::DataSourceName(connectionText);
}

// The details frame: a rounded rectangle with a grey border on white.
class DetailsFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The half-pixel inset keeps the one-pixel antialiased border inside the widget so it isn't
    // clipped; a disabled frame (type 0) fills light grey instead of white.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0xB3, 0xB3, 0xB3), 1));
        painter.setBrush(isEnabled() ? Qt::white : QColor(0xF4, 0xF4, 0xF4));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Steps shown on the editor's notification and completion pages for a mode.
struct StepNumbers {
    const char *notification;
    const char *completion;
};

// Mode 0 gives "6." and "7.", modes 3 and 5 give "7." and "8.", and any other mode, including 1, 2
// and 4, gives "8." and "9.".
StepNumbers stepNumbersOf(qint32 mode)
{
    switch (mode) {
    case 0:
        return {"6.", "7."};
    case 3:
    case 5:
        return {"7.", "8."};
    default:
        return {"8.", "9."};
    }
}
}

// Replaces the picker for every panel; a picker gets the page's current values and its window and
// returns the ';'-separated table answer.
void DatabasePanel::SetFMTablePicker(TablePicker picker)
{
    DatabasePanelText::fmTablePicker() = std::move(picker);
}

void DatabasePanel::SetODBCTablePicker(TablePicker picker)
{
    DatabasePanelText::odbcTablePicker() = std::move(picker);
}

// Controls must exist before FM7Databases_PM_Open registers the database popup with the listener.
DatabasePanel::DatabasePanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    resize(430, 311);
    CreateControls();
    FM7Databases_PM_Open();
}

// Unregisters the popup so the listener keeps no pointer to it after the page is gone.
DatabasePanel::~DatabasePanel()
{
    FM7Databases_PM_Close();
}

// Coordinates are given relative to the page, so the parent's offset is subtracted: the details
// frame at (8, 90) inside the container at (2, 52) gets local geometry (6, 38). A parent must
// already be placed before its children are.
void DatabasePanel::PlaceOnPage(QWidget *control, int left, int top, int width, int height)
{
    // Places are given relative to the page, whatever the control is embedded in.
    const QPoint origin = control->parentWidget() == this ? QPoint() : control->parentWidget()->mapTo(this, QPoint());
    control->setGeometry(left - origin.x(), top - origin.y(), width, height);
}

// Builds every control; PlaceOnPage depends on parents being positioned first, so the container,
// frame and stack are placed before the controls inside them.
void DatabasePanel::CreateControls()
{
    setFont(LayoutFont(11));

    // Stores each caption at its index, padding pCaption_ST with nulls; only indices 0, 1, 4, 5
    // and 6 are used, so slots 2 and 3 stay null.
    const auto caption = [this](int index, QWidget *parent, const QString &text) {
        auto *label = new QLabel(text, parent);
        label->setObjectName(QStringLiteral("Caption_ST"));
        BaseWindow::SetControlIndex(label, index);
        while (pCaption_ST.size() <= index)
            pCaption_ST.append(nullptr);
        pCaption_ST[index] = label;
        return label;
    };
    const auto button = [this](QWidget *parent, const QString &name, const QString &text, const QString &help) {
        auto *pushButton = new QPushButton(text, parent);
        pushButton->setObjectName(name);
        pushButton->setToolTip(help);
        // The Select and Test buttons are the window's default button while they have the focus.
        DefaultWhileFocused(pushButton);
        return pushButton;
    };
    // Value labels start grey with "None" until the page sets a value.
    const auto valueLabel = [](QWidget *parent, const QString &name, Qt::Alignment alignment) {
        auto *label = new ValueStaticText(parent);
        label->setObjectName(name);
        label->setAlignment(alignment | Qt::AlignVCenter);
        // Light grey until the page sets a value, which shows in black.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(0xCC, 0xCC, 0xCC));
        label->setPalette(palette);
        label->setText(QStringLiteral("None"));
        return label;
    };

    // Menu rows: row 0 is no processing, row 1 a separator, and rows 2 to 6 are modes 1 to 5 (mode
    // = row - 1).
    PlaceOnPage(caption(6, this, QStringLiteral("Database mode of operation :")), 8, 14, 179, 16);
    pDatabaseMode_PM = new ExtdPopupMenu(this);
    pDatabaseMode_PM->setObjectName(QStringLiteral("DatabaseMode_PM"));
    pDatabaseMode_PM->setFocusPolicy(Qt::NoFocus);
    pDatabaseMode_PM->setToolTip(QStringLiteral("Select from this menu the type of database processing required"));
    pDatabaseMode_PM->AddRow(QStringLiteral("No Database Processing"));
    pDatabaseMode_PM->AddSeparator();
    for (const char *row : {"Add Records to Database", "Update Records in Database", "Delete Records from Database",
                            "Add/Update Records in Database", "Read Records from Database"})
        pDatabaseMode_PM->AddRow(QString::fromLatin1(row));
    // Set before the menu's change handler is connected at the end of CreateControls, so
    // ChangeModeSettings never runs before the details controls it enables exist.
    pDatabaseMode_PM->setCurrentIndex(0);
    PlaceOnPage(pDatabaseMode_PM, 179, 14, 224, 20);

    pDatabaseDetails_CV = new QWidget(this);
    pDatabaseDetails_CV->setObjectName(QStringLiteral("DatabaseDetails_CV"));
    PlaceOnPage(pDatabaseDetails_CV, 2, 52, 425, 231);

    // Radio button i stands for database type i + 1 (see DatabaseType_RB_Action).
    const char *typeCaptions[2] = {"FileMaker Pro 7 - 11", "ODBC Database"};
    const int typeLeft[2] = {39, 274};
    const int typeWidth[2] = {131, 108};
    for (int i = 0; i < 2; ++i) {
        pDatabaseType_RB[i] = new QRadioButton(QString::fromLatin1(typeCaptions[i]), pDatabaseDetails_CV);
        pDatabaseType_RB[i]->setObjectName(QStringLiteral("DatabaseType_RB"));
        BaseWindow::SetControlIndex(pDatabaseType_RB[i], i);
        pDatabaseType_RB[i]->setFocusPolicy(Qt::NoFocus);
        PlaceOnPage(pDatabaseType_RB[i], typeLeft[i], 61, typeWidth[i], 18);
        // Every radio button shares one object name and is told apart by its control index and the
        // index captured here.
        connect(pDatabaseType_RB[i], &QRadioButton::clicked, this, [this, i] { DatabaseType_RB_Action(i); });
    }

    pDatabaseDetails_RT = new DatabasePanelText::DetailsFrame(pDatabaseDetails_CV);
    pDatabaseDetails_RT->setObjectName(QStringLiteral("DatabaseDetails_RT"));
    PlaceOnPage(pDatabaseDetails_RT, 8, 90, 412, 173);

    // Stack page 0 holds the FileMaker controls and page 1 the ODBC controls, matching types 1 and
    // 2.
    pDatabaseDetails_PP = new QStackedWidget(pDatabaseDetails_RT);
    pDatabaseDetails_PP->setObjectName(QStringLiteral("DatabaseDetails_PP"));
    PlaceOnPage(pDatabaseDetails_PP, 12, 96, 404, 159);
    auto *fmPage = new QWidget(pDatabaseDetails_PP);
    auto *odbcPage = new QWidget(pDatabaseDetails_PP);
    pDatabaseDetails_PP->addWidget(fmPage);
    pDatabaseDetails_PP->addWidget(odbcPage);
    pDatabaseDetails_PP->setCurrentIndex(0);

    // The FileMaker page.
    PlaceOnPage(caption(0, fmPage, QStringLiteral("Database file :")), 28, 112, 90, 20);
    pFM7Databases_PM = new DatabasePopupMenu(fmPage);
    pFM7Databases_PM->setObjectName(QStringLiteral("FM7Databases_PM"));
    // Ties the popup to the database list published under kFM7Names, which FM7Databases_PM_Open
    // loads.
    pFM7Databases_PM->ParentNotifyName = DatabasePanelText::kFM7Names;
    pFM7Databases_PM->setToolTip(QStringLiteral("Select from this menu the name of the FileMaker Pro (vers. 7-10) "
                                                "database that is to be used by this definition.\r"));
    PlaceOnPage(pFM7Databases_PM, 113, 111, 205, 20);
    // Any change of database, including loads done by Initialise, runs FM7Databases_PM_Change.
    connect(pFM7Databases_PM, &QComboBox::currentIndexChanged, this, [this] { FM7Databases_PM_Change(); });
    PlaceOnPage(caption(1, fmPage, QStringLiteral("Layout name :")), 28, 146, 81, 20);
    pFM7Table_ST = valueLabel(fmPage, QStringLiteral("FM7Table_ST"), Qt::AlignLeft);
    PlaceOnPage(pFM7Table_ST, 115, 143, 203, 20);
    pFM7Table_PB = button(fmPage, QStringLiteral("FM7Table_PB"), QStringLiteral("Select"),
                          QStringLiteral("Select the database table to be updated"));
    PlaceOnPage(pFM7Table_PB, 329, 143, 80, 20);
    connect(pFM7Table_PB, &QPushButton::clicked, this, [this] { FM7Table_PB_Action(); });
    pStaticText1 = new QLabel(QStringLiteral("NB. To add a FileMaker database to the database file drop-down \n"
                                             "      menu above simply drag-and-drop the required database \n"
                                             "      anywhere onto this window."),
                              fmPage);
    pStaticText1->setObjectName(QStringLiteral("StaticText1"));
    pStaticText1->setStyleSheet(QStringLiteral("color: #4C4C4C"));
    PlaceOnPage(pStaticText1, 39, 186, 361, 46);

    // The ODBC page.
    PlaceOnPage(caption(4, odbcPage, QStringLiteral("Datasource name :")), 19, 111, 106, 20);
    pODBCDatabase_ST = valueLabel(odbcPage, QStringLiteral("ODBCDatabase_ST"), Qt::AlignHCenter);
    PlaceOnPage(pODBCDatabase_ST, 126, 111, 194, 20);
    pODBCDatabase_PB = button(odbcPage, QStringLiteral("ODBCDatabase_PB"), QStringLiteral("Select"),
                              QStringLiteral("Select the ODBC database to be updated"));
    PlaceOnPage(pODBCDatabase_PB, 329, 111, 80, 20);
    connect(pODBCDatabase_PB, &QPushButton::clicked, this, [this] { ODBCDatabase_PB_Action(); });
    QLabel *tableCaption = caption(5, odbcPage, QStringLiteral("Table name :"));
    tableCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PlaceOnPage(tableCaption, 44, 143, 75, 20);
    pODBCTable_ST = valueLabel(odbcPage, QStringLiteral("ODBCTable_ST"), Qt::AlignHCenter);
    PlaceOnPage(pODBCTable_ST, 126, 143, 194, 20);
    pODBCTable_PB = button(odbcPage, QStringLiteral("ODBCTable_PB"), QStringLiteral("Select"),
                           QStringLiteral("Select the database table to be updated"));
    PlaceOnPage(pODBCTable_PB, 329, 143, 80, 20);
    connect(pODBCTable_PB, &QPushButton::clicked, this, [this] { ODBCTable_PB_Action(); });
    pODBCCaseInsensitive_CB = new QCheckBox(QStringLiteral("Case insensitive matching"), odbcPage);
    pODBCCaseInsensitive_CB->setObjectName(QStringLiteral("ODBCCaseInsensitive_CB"));
    pODBCCaseInsensitive_CB->setToolTip(QStringLiteral("Check this box if matching of email data against database file "
                                                       "data is to be case insensitive"));
    PlaceOnPage(pODBCCaseInsensitive_CB, 19, 182, 168, 20);
    connect(pODBCCaseInsensitive_CB, &QCheckBox::clicked, this, [this] { ODBCCaseInsensitive_CB_Action(); });
    pAnalyser_PB = button(odbcPage, QStringLiteral("Analyser_PB"), QStringLiteral("Test ODBC"),
                          QStringLiteral("Display a ODBC analyser test window"));
    PlaceOnPage(pAnalyser_PB, 297, 214, 112, 20);
    connect(pAnalyser_PB, &QPushButton::clicked, this, [this] { Analyser_PB_Action(); });

    // Connected last so that the initial setCurrentIndex(0) above fires no handler while controls
    // are still missing.
    connect(pDatabaseMode_PM, &QComboBox::currentIndexChanged, this, [this] { DatabaseMode_PM_Change(); });
}

// Gives null for an out-of-range index and for slots no caption was made for.
QLabel *DatabasePanel::Caption_ST(int index) const
{
    return index >= 0 && index < pCaption_ST.size() ? pCaption_ST.at(index) : nullptr;
}

QRadioButton *DatabasePanel::DatabaseType_RB(int index) const
{
    // Only indices 0 and 1 exist; any other index gives null.
    return index == 0 || index == 1 ? pDatabaseType_RB[index] : nullptr;
}

void DatabasePanel::SetSelectionPanel(DatabaseSelectionPanel *panel)
{
    pSelectionPanel = panel;
}

// The panel is installed as a filter on its window only while SelectDataSource runs, so a
// deactivation seen here means the window lost activation during that time.
bool DatabasePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowDeactivate && watched == window()) {
        Event_Deactivate();
    }
    return DefnPanel::eventFilter(watched, event);
}

void DatabasePanel::Event_Deactivate()
{
    // Read by SelectDataSource to tell whether the data source chooser took activation from the
    // window.
    pPanelDeactivated = true;
}

// ---- Handlers

void DatabasePanel::FM7Table_PB_Action()
{
    // The picker answers "table;names"; an empty answer means no picker or nothing chosen and
    // changes nothing. Given "Contacts;<names>", the label shows Contacts and the text up to the
    // next ';' becomes the FileMaker field names.
    const QString result = SelectFMDatabaseTable();
    if (result.isEmpty())
        return;
    pFM7Table_ST->SetValue(result.section(QLatin1Char(';'), 0, 0));
    pFM7FieldNames = result.section(QLatin1Char(';'), 1, 1);
    PublishFieldNames(pFM7FieldNames);
    TriggerChange();
}

void DatabasePanel::ODBCDatabase_PB_Action()
{
    // The ODBC Select button opens the data source chooser, not a table picker.
    SelectDataSource();
}

void DatabasePanel::ODBCTable_PB_Action()
{
    // The answer is "table;names;types;keys;nulls"; parts the answer lacks become empty, so
    // "Orders;<names>" leaves types, keys and nulls empty.
    const QString result = SelectODBCDatabaseTable();
    if (result.isEmpty())
        return;
    const QStringList fields = result.split(QLatin1Char(';'));
    const auto field = [&fields](int index) { return index < fields.size() ? fields.at(index) : QString(); };
    pODBCTable_ST->SetValue(field(0));
    pODBCFieldNames = field(1);
    pODBCFieldTypes = field(2);
    pODBCFieldKeys = field(3);
    pODBCFieldNulls = field(4);
    PublishFieldNames(pODBCFieldNames);
    TriggerChange();
}

void DatabasePanel::ODBCCaseInsensitive_CB_Action()
{
    // Only records the change; the box's state is read again when the group is written.
    if (gAllowChange)
        TriggerChange();
}

void DatabasePanel::Analyser_PB_Action()
{
    TestODBC();
}

void DatabasePanel::FM7Databases_PM_Open()
{
    // Registers the popup and loads the current database list into it; without a listener the
    // popup stays empty.
    if (gNotifyListener)
        gNotifyListener->AddAndLoadListener(nullptr, pFM7Databases_PM, QString());
}

void DatabasePanel::FM7Databases_PM_Close()
{
    if (gNotifyListener)
        gNotifyListener->RemoveListener(nullptr, pFM7Databases_PM);
}

void DatabasePanel::FM7Databases_PM_Change()
{
    // The table is cleared whenever no database is chosen, even when gAllowChange is off and no
    // change is recorded.
    if (gAllowChange)
        TriggerChange();
    if (DatabasePanelText::isNoneText(pFM7Databases_PM->GetText()))
        pFM7Table_ST->SetValue(QString());
}

void DatabasePanel::DatabaseType_RB_Action(int index)
{
    // Radio index 0 or 1 becomes type 1 (FileMaker) or 2 (ODBC).
    ChangeTypeSettings(index + 1);
    if (gAllowChange)
        TriggerChange();
}

void DatabasePanel::DatabaseMode_PM_Change()
{
    ChangeModeSettings(pDatabaseMode_PM->currentIndex());
    if (gAllowChange)
        TriggerChange();
}

// ---- Settings

void DatabasePanel::ChangeModeSettings(int row)
{
    // Rows 0 and 2 to 6 set the mode, with row 4 giving mode 3, enabling the details and emitting
    // "7." and "8."; the separator row or no row (-1) leaves pDatabaseMode as it was, but it is
    // still passed to the selection panel.
    const AllowChangeGuard guard;
    if (row == 0 || (row >= 2 && row <= 6)) {
        pDatabaseMode = row == 0 ? 0 : row - 1;
        pDatabaseDetails_CV->setEnabled(pDatabaseMode != 0);
        const DatabasePanelText::StepNumbers steps = DatabasePanelText::stepNumbersOf(pDatabaseMode);
        emit StepNumbersChanged(QString::fromLatin1(steps.notification), QString::fromLatin1(steps.completion));
    }
    if (pSelectionPanel)
        pSelectionPanel->SetDatabaseUpdateMode(pDatabaseMode);
}

void DatabasePanel::ChangeTypeSettings(qint32 type)
{
    // Type 0 disables the frame and shows the FileMaker page without changing the radio buttons;
    // types 1 and 2 switch the stack page, check the matching button, focus its first control and
    // republish that type's field names. Any other type changes no control but is still stored.
    QString fieldNames;
    switch (type) {
    case 0:
        pDatabaseDetails_RT->setEnabled(false);
        pDatabaseDetails_PP->setCurrentIndex(0);
        break;
    case 1:
        pDatabaseDetails_RT->setEnabled(true);
        pDatabaseDetails_PP->setCurrentIndex(0);
        pDatabaseType_RB[0]->setChecked(true);
        pFM7Databases_PM->setFocus();
        fieldNames = pFM7FieldNames;
        break;
    case 2:
        pDatabaseDetails_RT->setEnabled(true);
        pDatabaseDetails_PP->setCurrentIndex(1);
        pDatabaseType_RB[1]->setChecked(true);
        pODBCDatabase_PB->setFocus();
        fieldNames = pODBCFieldNames;
        break;
    default:
        break;
    }
    pDatabaseType = type;
    // An empty list is not published, so the other pages keep the fields they show.
    if (!fieldNames.isEmpty())
        PublishFieldNames(fieldNames);
}

void DatabasePanel::PublishFieldNames(const QString &names)
{
    // Without a listener the names reach no other page.
    if (gNotifyListener)
        gNotifyListener->Notify(window(), DatabasePanelText::kFieldNames, names);
}

// Enables each button only when its inputs exist: FileMaker Select needs a picker and a chosen
// database; ODBC table Select needs a picker and a data source; Test ODBC needs both a data source
// and a table. With type 0 no button is touched.
void DatabasePanel::Idle()
{
    const auto setEnabled = [](QPushButton *pushButton, bool wanted) {
        // Calls setEnabled only when the state differs, so repeated idle calls cause no needless
        // widget updates.
        if (pushButton->isEnabled() != wanted)
            pushButton->setEnabled(wanted);
    };
    if (pDatabaseType == 1) {
        setEnabled(pFM7Table_PB,
                   bool(DatabasePanelText::fmTablePicker()) && !DatabasePanelText::isNoneText(pFM7Databases_PM->GetText()));
    } else if (pDatabaseType == 2) {
        const bool haveSource = !pODBCDatabase_ST->GetValue().trimmed().isEmpty();
        setEnabled(pODBCTable_PB, bool(DatabasePanelText::odbcTablePicker()) && haveSource);
        setEnabled(pAnalyser_PB, haveSource && !pODBCTable_ST->GetValue().trimmed().isEmpty());
    }
}

qint32 DatabasePanel::GetMode()
{
    return pDatabaseMode;
}

void DatabasePanel::SetInitialFocus()
{
    // Focuses the first control of the type's page; type 0 sets no focus.
    if (pDatabaseType == 2)
        pODBCDatabase_PB->setFocus();
    else if (pDatabaseType == 1)
        pFM7Databases_PM->setFocus();
}

// ---- The group

void DatabasePanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // A null group is replaced by an empty DatabaseParams, so pDefnParams is never null after
    // this.
    pDefnParams = params ? std::move(params) : std::make_shared<DatabaseParams>(DatabasePanelText::kGroupName);
    const auto text = [this](const QString &key) { return pDefnParams->GetAttribute(key).ToString(); };
    // Read before the controls are reset, since resetting the menu runs ChangeModeSettings, which
    // can overwrite pDatabaseMode.
    pDatabaseMode = qint32(pDefnParams->GetAttribute(DatabasePanelText::kDatabaseMode).ToNumber());

    // Every control is cleared first so that values from an earlier definition don't survive into
    // this one.
    pODBCDatabase_ST->SetValue(QString());
    pODBCTable_ST->SetValue(QString());
    pODBCCaseInsensitive_CB->setChecked(false);
    pFM7Databases_PM->setCurrentIndex(0);
    pFM7Table_ST->SetValue(QString());
    ChangeTypeSettings(0);

    // A mode without a row of its own keeps its number until the page is saved; the menu
    // shows no row then.
    const qint32 storedMode = pDatabaseMode;
    // Mode m maps to row m + 1 (mode 3 gives row 4) and mode 0 to row 0. A negative mode, or one
    // whose row is past the menu's last row (with 7 rows, mode 6 or more), shows no row, with
    // signals blocked so ChangeModeSettings does not run.
    const int row = storedMode == 0 ? 0 : storedMode + 1;
    if (storedMode < 0 || row >= pDatabaseMode_PM->count()) {
        const QSignalBlocker blocker(pDatabaseMode_PM);
        pDatabaseMode_PM->setCurrentIndex(-1);
    } else if (pDatabaseMode_PM->currentIndex() == row) {
        // setCurrentIndex emits nothing when the row is already current, so the settings are
        // applied directly.
        ChangeModeSettings(row);
    } else {
        pDatabaseMode_PM->setCurrentIndex(row);
    }
    // Restores the exact stored number, which the menu handling may have changed.
    pDatabaseMode = storedMode;
    if (pDatabaseMode == 0) {
        // With no processing, nothing else is loaded and the type counts as FileMaker.
        pDatabaseType = 1;
        return;
    }

    pDatabaseType = qint32(pDefnParams->GetAttribute(DatabasePanelText::kDatabaseType).ToNumber());
    if (pDatabaseType == 1) {
        pFM7Databases_PM->SetValue(text(DatabasePanelText::kFM7DatabaseName));
        pFM7Table_ST->SetValue(text(DatabasePanelText::kFM7TableName));
        pFM7FieldNames = text(DatabasePanelText::kTableFieldNames);
        PublishFieldNames(pFM7FieldNames);
        ChangeTypeSettings(1);
    } else if (pDatabaseType == 2) {
        // The password record comes from the group when it is a DatabaseParams; it is kept apart
        // from the data source text and handed back to the group in WriteGroup.
        const auto *stored = dynamic_cast<const DatabaseParams *>(pDefnParams.get());
        pODBCPasswordRecord = stored ? stored->PasswordRecord() : SecretStore::Record::None;
        pODBCDataSource = DatabaseParams::WithoutPassword(text(DatabasePanelText::kODBCDataSource), &pODBCPasswordRecord);
        pODBCDatabase_ST->SetValue(text(DatabasePanelText::kODBCDatabaseName));
        pODBCTable_ST->SetValue(text(DatabasePanelText::kODBCTableName));
        pODBCFieldNames = text(DatabasePanelText::kTableFieldNames);
        pODBCFieldTypes = text(DatabasePanelText::kTableFieldTypes);
        pODBCFieldNulls = text(DatabasePanelText::kTableFieldNulls);
        pODBCFieldKeys = text(DatabasePanelText::kTableFieldKeys);
        // The flag is stored as the text "true" or "false", matched here in any letter case.
        pODBCCaseInsensitive_CB->setChecked(text(DatabasePanelText::kCaseInsensitive).compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0);
        PublishFieldNames(pODBCFieldNames);
        ChangeTypeSettings(2);
    }
    // Brings the Select and Test buttons' enabled states up to date with the loaded values.
    Idle();
}

// Mode 0 strips every page key from the group. Type 0 also removes every key, the mode included.
// Type 1 writes the FileMaker keys and drops the ODBC-only ones; type 2 does the reverse.
// kTableFieldNames is shared by both types.
void DatabasePanel::WriteGroup(DefnParams &group)
{
    const auto removeAll = [&group](const QStringList &keys) {
        for (const QString &key : keys)
            group.Remove(key);
    };
    const auto set = [&group](const QString &key, const QString &value) { group.SetAttribute(key, DefnValue(value)); };
    if (pDatabaseMode == 0) {
        removeAll(DatabasePanelText::kAllKeys);
        return;
    }
    set(DatabasePanelText::kDatabaseMode, QString::number(pDatabaseMode));
    switch (pDatabaseType) {
    case 0:
        removeAll(DatabasePanelText::kAllKeys);
        break;
    case 1:
        set(DatabasePanelText::kDatabaseType, QStringLiteral("1"));
        set(DatabasePanelText::kFM7DatabaseName, pFM7Databases_PM->GetText());
        set(DatabasePanelText::kFM7TableName, pFM7Table_ST->GetValue());
        set(DatabasePanelText::kTableFieldNames, pFM7FieldNames);
        removeAll({DatabasePanelText::kODBCDataSource, DatabasePanelText::kODBCDatabaseName, DatabasePanelText::kODBCTableName, DatabasePanelText::kTableFieldTypes, DatabasePanelText::kTableFieldKeys,
                   DatabasePanelText::kTableFieldNulls, DatabasePanelText::kCaseInsensitive});
        break;
    case 2:
        set(DatabasePanelText::kDatabaseType, QStringLiteral("2"));
        removeAll({DatabasePanelText::kFM7DatabaseName, DatabasePanelText::kFM7TableName});
        set(DatabasePanelText::kODBCDataSource, pODBCDataSource);
        // The password record can only be stored when the group is a DatabaseParams; other groups
        // get the data source text alone.
        if (auto *params = dynamic_cast<DatabaseParams *>(&group))
            params->SetPasswordRecord(pODBCPasswordRecord);
        set(DatabasePanelText::kODBCDatabaseName, pODBCDatabase_ST->GetValue());
        set(DatabasePanelText::kODBCTableName, pODBCTable_ST->GetValue());
        set(DatabasePanelText::kTableFieldNames, pODBCFieldNames);
        set(DatabasePanelText::kTableFieldTypes, pODBCFieldTypes);
        set(DatabasePanelText::kTableFieldKeys, pODBCFieldKeys);
        set(DatabasePanelText::kTableFieldNulls, pODBCFieldNulls);
        set(DatabasePanelText::kCaseInsensitive, pODBCCaseInsensitive_CB->isChecked() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    default:
        break;
    }
}

std::shared_ptr<DefnParams> DatabasePanel::Save()
{
    // Writes into the held group and returns that same shared group, so the caller sees later
    // saves too.
    WriteGroup(*pDefnParams);
    return pDefnParams;
}

std::shared_ptr<DefnParams> DatabasePanel::CurrentValues()
{
    // A fresh group, so the held group is not touched; pickers receive this copy.
    auto values = std::make_shared<DatabaseParams>(DatabasePanelText::kGroupName);
    WriteGroup(*values);
    return values;
}

// Complete when there is no processing or no type; FileMaker needs a database other than None and
// a table; ODBC needs a data source and a table; an unknown type is never complete.
bool DatabasePanel::Complete()
{
    if (pDatabaseMode == 0)
        return true;
    switch (pDatabaseType) {
    case 0:
        return true;
    case 1:
        return !DatabasePanelText::isNoneText(pFM7Databases_PM->GetText()) && !pFM7Table_ST->GetValue().isEmpty();
    case 2:
        // A data source left empty is no choice either.
        return !DatabasePanelText::isNoneText(pODBCDatabase_ST->GetValue().trimmed())
               && !pODBCTable_ST->GetValue().isEmpty();
    default:
        return false;
    }
}

// ---- Validation

void DatabasePanel::Validate()
{
    // Checks the stored group, not the controls; a mode of 0 or less needs no checking.
    const auto text = [this](const QString &key) { return pDefnParams->GetAttribute(key).ToString(); };
    if (pDefnParams->GetAttribute(DatabasePanelText::kDatabaseMode).ToNumber() <= 0)
        return;
    const qint64 type = pDefnParams->GetAttribute(DatabasePanelText::kDatabaseType).ToNumber();
    try {
        if (type == 1) {
            const QString database = text(DatabasePanelText::kFM7DatabaseName);
            if (DatabasePanelText::isNoneText(database))
                return;
            // Reports the message and resets both database and table to None in the group, showing
            // None in the table label.
            const auto forgetDatabase = [this, &database](const QString &message) {
                gError->Append(message, 2, Errors::Arguments({database}));
                pDefnParams->SetAttribute(DatabasePanelText::kFM7DatabaseName, DefnValue(DatabasePanelText::kNone));
                pDefnParams->SetAttribute(DatabasePanelText::kFM7TableName, DefnValue(DatabasePanelText::kNone));
                pFM7Table_ST->SetValue(pDefnParams->GetAttribute(DatabasePanelText::kFM7TableName).ToString());
                TriggerChange();
            };
            // The database must be in the list published under kFM7Names; no listener counts as
            // unknown.
            if (!gNotifyListener || !gNotifyListener->DataContains(nullptr, DatabasePanelText::kFM7Names, database)) {
                forgetDatabase(DatabasePanelText::kUnknownDatabase);
                return;
            }
            const QString folder = DatabaseParams::DatabasesFolderPath();
            // The file looked for is the database name plus ".fp7" in the databases folder, so
            // "Sales" must exist as Sales.fp7 there; an empty folder path counts as missing.
            if (folder.isEmpty() || !QFileInfo(QDir(folder).filePath(database + QStringLiteral(".fp7"))).exists()) {
                forgetDatabase(DatabasePanelText::kMissingFile);
                return;
            }
            const QString table = text(DatabasePanelText::kFM7TableName);
            if (DatabasePanelText::isNoneText(table))
                return;
            // Without a back end that is an IDatabaseController the table and fields can't be
            // checked, so checking stops with the database kept.
            const auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(pDefnParams->GetProcessObject(nullptr));
            if (!backEnd)
                return;
            // A table the back end does not list is reset to None, while the database is kept.
            if (!DatabasePanelText::inCommaList(backEnd->DBGetTableNames(), table)) {
                gError->Append(DatabasePanelText::kInvalidTable, 2, Errors::Arguments({database}));
                pDefnParams->SetAttribute(DatabasePanelText::kFM7TableName, DefnValue(DatabasePanelText::kNone));
                pFM7Table_ST->SetValue(pDefnParams->GetAttribute(DatabasePanelText::kFM7TableName).ToString());
                TriggerChange();
                return;
            }
            CheckFieldNames(backEnd->DBGetTableFieldNames(), table);
        } else if (type == 2) {
            const QString database = text(DatabasePanelText::kODBCDatabaseName);
            const QString table = text(DatabasePanelText::kODBCTableName);
            // Here an unknown table is only reported; the group is left as stored.
            if (database.isEmpty() || table.isEmpty())
                return;
            const auto backEnd = std::dynamic_pointer_cast<IDatabaseController>(pDefnParams->GetProcessObject(nullptr));
            if (!backEnd)
                return;
            // Connects before asking for names; a DatabaseControllerException from any back end
            // call ends the checks and is appended to gError.
            backEnd->Connect();
            if (!DatabasePanelText::inCommaList(backEnd->DBGetTableNames(), table)) {
                gError->Append(DatabasePanelText::kInvalidTable, 2, Errors::Arguments({database}));
                return;
            }
            CheckFieldNames(backEnd->DBGetTableFieldNames(), table);
        }
    } catch (const DatabaseControllerException &exception) {
        gError->Append(exception);
    }
}

void DatabasePanel::CheckFieldNames(const QString &answer, const QString &tableName)
{
    // The answer is "names;types;keys;nulls"; split always gives at least one part, so first()
    // exists even for an empty answer.
    const QStringList lists = answer.split(QLatin1Char(';'));
    const QString names = lists.first();
    // Names equal ignoring case need no change, and then the type, key and null lists are left as
    // stored too.
    if (names.compare(pDefnParams->GetAttribute(DatabasePanelText::kTableFieldNames).ToString(), Qt::CaseInsensitive) == 0)
        return;
    pDefnParams->SetAttribute(DatabasePanelText::kTableFieldNames, DefnValue(names));
    if (pDefnParams->GetAttribute(DatabasePanelText::kDatabaseType).ToNumber() == 1) {
        pFM7FieldNames = names;
    } else {
        pODBCFieldNames = names;
        // Types, keys and nulls from the same answer, so that every list stays aligned with
        // the names: a run binds each value by the type at its field's position.
        const auto list = [&lists](int index) { return index < lists.size() ? lists.at(index) : QString(); };
        pODBCFieldTypes = list(1);
        pODBCFieldKeys = list(2);
        pODBCFieldNulls = list(3);
        pDefnParams->SetAttribute(DatabasePanelText::kTableFieldTypes, DefnValue(pODBCFieldTypes));
        pDefnParams->SetAttribute(DatabasePanelText::kTableFieldKeys, DefnValue(pODBCFieldKeys));
        pDefnParams->SetAttribute(DatabasePanelText::kTableFieldNulls, DefnValue(pODBCFieldNulls));
    }
    PublishFieldNames(names);
    // Reported at level 1, while the other problems in Validate use level 2.
    gError->Append(DatabasePanelText::kInvalidFields, 1, Errors::Arguments({tableName}));
    TriggerChange();
}

// ---- Table pickers

QString DatabasePanel::SelectFMDatabaseTable()
{
    return UTPickTable(DatabasePanelText::fmTablePicker());
}

QString DatabasePanel::SelectODBCDatabaseTable()
{
    return UTPickTable(DatabasePanelText::odbcTablePicker());
}

QString DatabasePanel::UTPickTable(const TablePicker &picker)
{
    // The window is held against closing while the picker runs; without a picker the answer is
    // empty, which both handlers treat as nothing chosen.
    const CloseHold hold(window());
    return picker ? picker(CurrentValues(), window()) : QString();
}

// ---- Data source

void DatabasePanel::SelectDataSource()
{
    // The previous connection is restored if this selection fails, so Test ODBC keeps using it.
    const std::shared_ptr<ODBCDatabase> previous = pODBCDatabase;
    pPanelDeactivated = false;
    auto database = std::make_shared<ODBCDatabase>();
    pODBCDatabase = database;
    // An empty data source with Chooser::WhenNoDataSource makes Connect show the chooser.
    database->SetDataSource(QString());
    QWidget *host = window();
    // The filter lives only as long as the chooser, so later deactivations don't set
    // pPanelDeactivated.
    host->installEventFilter(this);
    // The chooser, on the editor, runs its own loop, as does a message after it: the editor stays.
    const CloseHold hold(host);
    const bool connected = database->Connect(ODBCDatabase::Chooser::WhenNoDataSource, host);
    host->removeEventFilter(this);
    // The chooser is a modal dialog of our own: it counts as the deactivation of the window
    // also where the platform delivers none (offscreen).
    pPanelDeactivated = pPanelDeactivated || database->ChooserShown();
    if (connected) {
        // The password record is taken before WithoutPassword strips the password from the
        // connection text, which is all that is kept in pODBCDataSource.
        pODBCPasswordRecord = database->PasswordRecord();
        pODBCDataSource = DatabaseParams::WithoutPassword(database->DataSource(), &pODBCPasswordRecord);
        pODBCDatabase_ST->SetValue(DatabasePanelText::dsnValue(pODBCDataSource));
        // The table belonged to the old source, so it is cleared and must be picked again.
        pODBCTable_ST->SetValue(QString());
        TriggerChange();
        return;
    }
    pODBCDatabase = previous;
    // A failure without an error set, or with no error reporter, is ignored silently.
    if (!database->Error() || !gError)
        return;
    // If the window never lost activation, no chooser appeared, which is reported as ODBC being
    // unavailable; otherwise every error but a cancel is shown, e.g. message "Login failed" with
    // code 28000 shows as "Login failed, (Code=28000)".
    if (!pPanelDeactivated) {
        gError->Display(DatabasePanelText::kODBCUnavailable, 2, QString());
    } else if (database->ErrorCode() != ODBCDatabase::kCancelledErrorCode) {
        gError->Display(DatabasePanelText::kSelectionFailed, 2,
                        Errors::Arguments({database->ErrorMessage() + QStringLiteral(", (Code=")
                                           + QString::number(database->ErrorCode()) + QStringLiteral(")")}));
    }
}

void DatabasePanel::TestODBC()
{
    // Reuses the connection made by SelectDataSource; after Initialise, with none made yet, it
    // connects from the stored source and password record, and a failed connection ends the test
    // silently.
    if (!pODBCDatabase) {
        if (pODBCDataSource.isEmpty())
            return;
        auto database = std::make_shared<ODBCDatabase>();
        database->SetDataSource(pODBCDataSource, pODBCPasswordRecord);
        if (!database->Connect())
            return;
        pODBCDatabase = database;
    }
    if (!gSqlScriptFolder)
        return;
    // Only an SQLWindow can take the connection; any other script window, or none, is left alone.
    if (auto *sqlWindow = qobject_cast<SQLWindow *>(gSqlScriptFolder->GetScriptWindow())) {
        sqlWindow->SetDatabase(pODBCDatabase);
        // An open window may lie behind others: the user is to see the connection arrive.
        BaseWindow::BringToFront(sqlWindow);
    }
}
