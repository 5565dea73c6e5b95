/*
 * A window that tries a definition on real messages. It takes the definition editor's groups,
 * connects the email source and database they describe, and for each message the selection accepts
 * shows the database record the run would make and the notification email it would send.
 * First/Next lead to UTProcess, then UTRetrieveEmail, then UTProcessRecord with UTBuildRecord,
 * then UTShowNotification. pProcessingEmail and pSendingMail mark a step or a send in progress.
 * Group changes arriving meanwhile wait in pPendingGroups until UTTakePendingGroups runs after
 * each step. Idle, run every 300 ms while the window is active, sets the buttons and panels from
 * those flags.
 */
#include "windows/testing/DefinitionTestWindow.h"

#include "common/Globals.h"
#include "database/DatabaseController.h"
#include "definitions/DefnParams.h"
#include "definitions/IEmailController.h"
#include "definitions/NotificationEmailParams.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "notification/EmailSMTPServerController.h"
#include "notification/MIMEBuilder.h"
#include "notification/NotificationAttachment.h"
#include "notification/NotificationEmail.h"
#include "platform/CancelException.h"
#include "platform/DialogSeam.h"
#include "platform/LayoutFont.h"
#include "platform/MacFile.h"
#include "platform/Thread.h"
#include "platform/UserCancel.h"
#include "services/Extensions.h"
#include "services/Preferences.h"
#include "services/StringHandler.h"
#include "services/StyledText.h"
#include "services/TextReplace.h"
#include "ui/base/ActionStatusControl.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/ProgressStaticText.h"
#include "ui/base/RoundRectangle.h"
#include "ui/base/TextViewCommands.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowLayout.h"
#include "ui/richtext/StyleData.h"
#include "ui/dialogs/WindowHandler.h"
#include "windows/browsing/EmailBrowserList.h"
#include "windows/pages/DefinitionPagesWindow.h"
#include "windows/shared/DefnPanel.h"

#include <algorithm>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>

namespace DefinitionTestWindowParts {

// Shown under the record list once any listed value had its line ends replaced by ¶.
const QString kReturnsNote = QStringLiteral("(Returns are represented by the character \u00B6)");
const QString kNoSource = QStringLiteral(
    "Unable to test the definition;+ is unable to test the definition because no email source can be made from its "
    "email details. Please check the email source of the definition and try again.");
const QString kInvalidAttachment = QStringLiteral("Invalid attachment url.;The attachment url '*' is invalid because *.");
const QString kLineBreakInHeader = QStringLiteral(
    "Unable to send notification email;+ cannot send the notification email because its '*' line holds a line "
    "break. Please correct the notification email details and try again.");
const QString kScriptInRecord = QStringLiteral(
    "BASIC script error encountered.;A BASIC script compilation or runtime error has been detected whilst "
    "constructing the database record field '*'. Please correct the associated (embedded) BASIC script and try "
    "again.");
// A value with line ends is cut to this many characters in its list row. A value without them is
// shown whole.
constexpr int kReturnsShown = 250;

// The letter editor's point size for each HTML size of the letter's HTML (0 for unsized text):
// the size most of the letter's text of that HTML size has; for one the letter does not use, the
// preferred letter size where it falls in it, else a size inside it.
QMap<int, qreal> LetterPointSizes(const std::shared_ptr<DefnParams> &details)
{
    // 11 points stands unless the EmailFontSize preference is a positive number.
    int preferred = 11;
    if (gPreferences && gPreferences->GetPreference(QStringLiteral("EmailFontSize")).toInt() > 0)
        preferred = gPreferences->GetPreference(QStringLiteral("EmailFontSize")).toInt();
    // These defaults stand for any HTML size the letter does not use. The preferred size then
    // replaces the entry of the HTML size it falls in.
    QMap<int, qreal> sizes{{0, 12}, {1, 10}, {2, 14}, {3, 16}, {4, 18}, {5, 24}, {6, 32}, {7, 48}};
    sizes[Extensions::HTMLSizeOfRun(preferred)] = preferred;
    if (!details)
        return sizes;
    const NotificationEmailParams::Values letter = NotificationEmailParams::Read(*details);
    QTextDocument document;
    QFont font = document.defaultFont();
    font.setPointSize(preferred);
    document.setDefaultFont(font);
    // Stored line ends become "\n" so that setPlainText turns them into the document's paragraph
    // breaks before the styles are applied.
    document.setPlainText(QString(letter.text).replace(kEndOfLine, QStringLiteral("\n")));
    StyleData::Apply(document, letter.styles);
    QMap<int, QMap<float, int>> characters;
    for (const PlacedStyleRun &placed : StyledText::StyleRuns(document))
        characters[Extensions::HTMLSizeOfRun(placed.Run.Size)][placed.Run.Size] += placed.Range.EndPos - placed.Range.StartPos;
    for (auto size = characters.cbegin(); size != characters.cend(); ++size) {
        const QList<int> counts = size->values();
        // Example: size 3 with 40 characters at 15 pt and 10 at 16 pt maps to 15. QMap::key
        // returns the first key with that count, so on a tie the smaller size wins.
        sizes[size.key()] = size->key(*std::max_element(counts.cbegin(), counts.cend()));
    }
    return sizes;
}

bool IsTrue(const QString &text)
{
    // Only "true" in any letter case; "1", "yes" or an empty text read as false.
    return text.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

QString Text(const std::shared_ptr<DefnParams> &group, const char *key)
{
    // A null group gives an empty text, so callers need not check the group.
    return group ? group->GetAttribute(QString::fromLatin1(key)).ToString() : QString();
}

qint32 Number(const std::shared_ptr<DefnParams> &group, const char *key)
{
    // Empty or non-numeric text reads as 0.
    return Text(group, key).trimmed().toInt();
}

// A panel of the window: a rounded rectangle whose controls keep their places by its own edges.
RoundRectangle *MakePanel(BaseWindow *window, const QString &name, int top, int height, int anchors, const QString &help)
{
    // Every panel is 652 wide at x 11 in the design. Its own WindowLayout, sized the same, keeps
    // the controls PlaceIn puts there anchored to the panel's edges.
    auto *panel = new RoundRectangle(window);
    panel->setToolTip(help);
    window->Place(panel, name, 11, top, 652, height, anchors);
    new WindowLayout(panel, 652, height);
    return panel;
}

void PlaceIn(QWidget *panel, QWidget *control, const QString &name, int left, int top, int width, int height, int anchors)
{
    // The panel must have been made by MakePanel, since only those have a direct WindowLayout
    // child to place into.
    panel->findChild<WindowLayout *>(QString(), Qt::FindDirectChildrenOnly)->Place(control, name, left, top, width, height, anchors);
}

// The row of the current message's sender and subject. Both show more of a long text when the
// window is widened: the sender takes half the room its panel gains, and the subject's caption
// moves right by as much.
class DetailsRow : public QObject {
public:
    // Grows widens by half the gain, Moves shifts right by half, and MovesAndGrows shifts by half
    // while its right edge follows the whole gain.
    enum Share { Grows, Moves, MovesAndGrows };
    // The filter is owned by the panel and watches it, so it lives and dies with the row.
    explicit DetailsRow(QWidget *panel, int designWidth) : QObject(panel), pDesignWidth(designWidth) { panel->installEventFilter(this); }
    void Place(QWidget *control, const QString &name, const QRect &design, Share share)
    {
        control->setObjectName(name);
        control->setGeometry(design);
        // The design rectangle is kept, so each resize is worked out from it and earlier resizes
        // do not add up.
        pEntries.append({control, design, share});
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Resize)
            return false;
        // A panel narrower than its design gains 0, and every control keeps its design place.
        const int gained = qMax(0, static_cast<QWidget *>(watched)->width() - pDesignWidth);
        const int half = gained / 2;
        for (const Entry &entry : std::as_const(pEntries)) {
            switch (entry.share) {
            case Grows: entry.control->setGeometry(entry.design.adjusted(0, 0, half, 0)); break;
            case Moves: entry.control->setGeometry(entry.design.translated(half, 0)); break;
            // Example: a panel 100 px wider than 652 gives half 50. The sender grows by 50, the
            // subject caption moves by 50, and the subject value starts 50 further right with its
            // right edge 100 further, so it is 50 wider.
            case MovesAndGrows: entry.control->setGeometry(entry.design.adjusted(half, 0, gained, 0)); break;
            }
        }
        // Returns false, so the panel still receives and handles its own resize.
        return false;
    }

private:
    struct Entry {
        QWidget *control;
        QRect design;
        Share share;
    };
    int pDesignWidth;
    QList<Entry> pEntries;
};

// The width a bold caption of the window needs for its whole text.
int CaptionWidth(const QStringList &captions, int designWidth)
{
    // The result is never below the design width and fits the widest caption given.
    int widest = designWidth;
    for (const QString &caption : captions)
        widest = qMax(widest, designWidth + WindowControls::CaptionWidening(caption, 11, designWidth));
    return widest;
}

// A value shown in one list row: cut and with "¶" for each line end when it has line ends.
QString RowText(const QString &value, bool &hadReturns)
{
    // A value without line ends is returned whole and uncut, and the flag is left unchanged.
    if (!value.contains(kEndOfLine) && !value.contains(kLf))
        return value;
    // The flag is only ever set true here, so once any value of a record had line ends it stays
    // set for that record.
    hadReturns = true;
    QString shown = value.left(kReturnsShown);
    // CRLF is replaced before CR and LF, so a CRLF pair becomes a single ¶ rather than two.
    shown.replace(kCrLf, QStringLiteral("\u00B6")).replace(kCr, QStringLiteral("\u00B6")).replace(kLf, QStringLiteral("\u00B6"));
    return shown;
}

}

using namespace DefinitionTestWindowParts;

// ---- the preview view ----

PreviewHtmlView::PreviewHtmlView(QWidget *parent)
    : QTextBrowser(parent)
{
    // Links in the preview are not followed, either inside the view or in another application.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    // With no search paths, relative names are not looked up in any directory; loadResource alone
    // decides.
    setSearchPaths({});
    ServeTextViewCommands(this);
}

QVariant PreviewHtmlView::loadResource(int type, const QUrl &name)
{
    // Only images are supplied; style sheets and any other resource come back empty.
    if (type != QTextDocument::ImageResource)
        return QVariant();
    QString file;
    // Only local files are read: file URLs, or plain paths with neither scheme nor host. A remote
    // image resolves to nothing and shows as missing.
    if (name.isLocalFile())
        file = name.toLocalFile();
    else if (name.scheme().isEmpty() && name.host().isEmpty())
        file = name.path();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return QVariant();
    const QImage image(file);
    // A file that is not a readable image gives an empty result rather than a null image.
    return image.isNull() ? QVariant() : QVariant(image);
}

void PreviewHtmlView::ShowLetter(const QString &html, const QMap<int, qreal> &pointSizes)
{
    // The widget's font is the document's default: the size of unsized text.
    QFont unsized = font();
    unsized.setPointSizeF(pointSizes.value(0, unsized.pointSizeF()));
    setFont(unsized);
    setHtml(html);
    // Collected first: changing a format can merge or split the fragments walked.
    struct Sized {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Sized> sized;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            if (!format.hasProperty(QTextFormat::FontSizeAdjustment))
                continue;
            // Qt stores an HTML font size n as the adjustment n - 3. For example, size="5" is
            // adjustment 2, which maps back to 5 here. The bound keeps the result within 1 to 7.
            const int htmlSize = qBound(1, format.intProperty(QTextFormat::FontSizeAdjustment) + 3, 7);
            // A size missing from the map keeps its adjustment and the view's scaling.
            if (!pointSizes.contains(htmlSize))
                continue;
            // The adjustment would scale any size given beside it, so it goes.
            format.clearProperty(QTextFormat::FontSizeAdjustment);
            format.setFontPointSize(pointSizes.value(htmlSize));
            sized.append({it.fragment().position(), it.fragment().length(), format});
        }
    // The cursor is placed over each collected range and the whole format is set on it.
    QTextCursor cursor(document());
    for (const Sized &piece : std::as_const(sized)) {
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(piece.format);
    }
}

// ---- construction ----

DefinitionTestWindow::DefinitionTestWindow(DefinitionPagesWindow *parent)
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    // Closing deletes the window, so every reference to it must be given up by Event_Close.
    setAttribute(Qt::WA_DeleteOnClose);
    pParentWindow = parent;
    // The shared cancel flag is cleared, so a cancel from an earlier operation does not stop this
    // window's first step.
    gCancelled = false;
    Layout();
    // The identifier is taken from the fixed title Layout sets, before the title gains the
    // definition's name, so it does not depend on which definition is being tested.
    SetIdentifier(windowTitle());
    setWindowTitle(QStringLiteral("Definition Test (") + (parent ? parent->GetDefinitionName() : QString()) + QLatin1Char(')'));
    CreateControls();
    show();
}

DefinitionTestWindow::~DefinitionTestWindow() = default;

void DefinitionTestWindow::Layout()
{
    setWindowTitle(QStringLiteral("Definition Test Window"));
    SetDesignSize(674, 682);
    SetMinimumContentSize(674, 657);
    // 32000 leaves the window practically unbounded in size.
    SetMaximumContentSize(32000, 32000);
    SetPlacement(kPlacementParentWindowScreen);
    SetMenuBarVisible(true);
    WindowControls::SetWhiteBackground(this);
}

void DefinitionTestWindow::CreateControls()
{
    using namespace WindowControls;
    const QColor grey(136, 136, 136);
    // The index lets Caption_ST(index) find each of the nine captions that share the name
    // "Caption_ST".
    const auto caption = [](QWidget *panel, int index, const QString &text, const QColor &colour) {
        QLabel *label = MakeLabel(panel, text, 11, true, false, colour);
        SetControlIndex(label, index);
        return label;
    };
    const auto value = [](QWidget *panel) { return MakeLabel(panel, QString(), 11, false, false, Qt::black); };
    // The outcome labels start as empty grey text, to be replaced by blue or red text after each
    // step.
    const auto outcome = [](QWidget *panel) {
        auto *label = new ProgressStaticText(panel);
        label->setFont(LayoutFont(11));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->GreyText(QString());
        return label;
    };

    // The database panel.
    RoundRectangle *database = MakePanel(this, QStringLiteral("DatabaseArea"), 109, 212, LockLeft | LockTop | LockRight,
                                         QStringLiteral("If database processing has been defined then this panel will contain "
                                                        "details of the requested database operation"));
    PlaceIn(database, caption(database, 0, QStringLiteral("Database Details :"), Qt::black), QStringLiteral("Caption_ST"), 10, 6,
            CaptionWidth({QStringLiteral("Database Details :")}, 150), 16, LockLeft | LockTop);
    QLabel *info = MakeLabel(database, kReturnsNote, 10, false, false, grey);
    info->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    info->hide();
    PlaceIn(database, info, QStringLiteral("Info_ST"), 369, 189, 264, 14, LockRight | LockBottom);
    PlaceIn(database, outcome(database), QStringLiteral("DatabaseResult_ST"), 243, 6, 390, 16, LockLeft | LockTop | LockRight);
    auto *record = new ExtdListbox(database);
    record->setFont(LayoutFont(11));
    record->SetColumnCount(2);
    record->SetColumnWidths(QStringLiteral("30%,70%"));
    record->SetHasHeading(true);
    record->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    record->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    PlaceIn(database, record, QStringLiteral("Record_LB"), 18, 26, 615, 160, LockLeft | LockTop | LockRight | LockBottom);
    // Disabled until the database details give a database controller.
    database->setEnabled(false);

    // The notification panel.
    RoundRectangle *notification = MakePanel(this, QStringLiteral("NotificationArea"), 330, 312,
                                             LockLeft | LockTop | LockRight | LockBottom,
                                             QStringLiteral("If a notification email has been defined then this panel will contain "
                                                            "details of the automatically generated email"));
    auto *border = new QFrame(notification);
    border->setFrameShape(QFrame::Box);
    border->setLineWidth(1);
    QPalette framed = border->palette();
    framed.setColor(QPalette::WindowText, grey);
    framed.setColor(QPalette::Window, Qt::white);
    border->setPalette(framed);
    border->setAutoFillBackground(true);
    PlaceIn(notification, border, QStringLiteral("HTMLBorder"), 18, 116, 615, 186, LockLeft | LockTop | LockRight | LockBottom);
    // One width for all three captions, so the To, Cc and Subject values share a left edge.
    const int rowCaption = CaptionWidth({QStringLiteral("To :"), QStringLiteral("Cc :"), QStringLiteral("Subject :")}, 60);
    PlaceIn(notification, caption(notification, 5, QStringLiteral("Message :"), grey), QStringLiteral("Caption_ST"), 18, 96,
            CaptionWidth({QStringLiteral("Message :")}, 80), 16, LockLeft | LockTop);
    PlaceIn(notification, caption(notification, 4, QStringLiteral("Subject :"), grey), QStringLiteral("Caption_ST"), 18, 72, rowCaption,
            16, LockLeft | LockTop);
    PlaceIn(notification, caption(notification, 3, QStringLiteral("Cc :"), grey), QStringLiteral("Caption_ST"), 18, 50, rowCaption, 16,
            LockLeft | LockTop);
    PlaceIn(notification, caption(notification, 2, QStringLiteral("To :"), grey), QStringLiteral("Caption_ST"), 18, 28, rowCaption, 16,
            LockLeft | LockTop);
    PlaceIn(notification, caption(notification, 1, QStringLiteral("Notification Email :"), Qt::black), QStringLiteral("Caption_ST"), 10,
            6, CaptionWidth({QStringLiteral("Notification Email :")}, 150), 16, LockLeft | LockTop);
    auto *html = new PreviewHtmlView(notification);
    html->setFrameShape(QFrame::NoFrame);
    PlaceIn(notification, html, QStringLiteral("Email_HTML"), 20, 118, 611, 182, LockLeft | LockTop | LockRight | LockBottom);
    // The three lines end before the button column, whatever the captions took.
    const int valueLeft = 18 + rowCaption + 4;
    // Example: a 60 px caption gives a left edge of 82 and a width of min(400, 423) = 400. A 150
    // px caption gives a left edge of 172 and a width of 333, so the line still ends at 505,
    // before the buttons at 513.
    const int valueWidth = qMin(400, 505 - valueLeft);
    PlaceIn(notification, value(notification), QStringLiteral("Subject_ST"), valueLeft, 72, valueWidth, 16, LockLeft | LockTop | LockRight);
    PlaceIn(notification, value(notification), QStringLiteral("Cc_ST"), valueLeft, 50, valueWidth, 16, LockLeft | LockTop | LockRight);
    // The recipients and their caption hang from the row's top: level with each other.
    QLabel *to = value(notification);
    to->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // This comes after caption 2 is placed, since Caption_ST looks it up by name and index.
    Caption_ST(2)->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    PlaceIn(notification, to, QStringLiteral("To_ST"), valueLeft, 28, valueWidth, 20, LockLeft | LockTop | LockRight);
    QPushButton *showAttachs = MakeButton(notification, QStringLiteral("Show Attachments"),
                                          QStringLiteral("Click this button to display (via the Finder) the locations of all email attachments"));
    showAttachs->setEnabled(false);
    PlaceIn(notification, showAttachs, QStringLiteral("ShowAttachs_PB"), 513, 26, 120, 20, LockTop | LockRight);
    QPushButton *print = MakeButton(notification, QStringLiteral("Print Email"), QStringLiteral("Click this button to print the sample email message"));
    PlaceIn(notification, print, QStringLiteral("PrintEmail_PB"), 513, 82, 120, 20, LockTop | LockRight);
    PlaceIn(notification, outcome(notification), QStringLiteral("NotificationResult_ST"), 243, 6, 390, 16, LockLeft | LockTop | LockRight);
    QPushButton *send = MakeButton(notification, QStringLiteral("Send Email"),
                                   QStringLiteral("Click this button to transmit this sample email to the specified recipient"));
    send->setEnabled(false);
    PlaceIn(notification, send, QStringLiteral("SendEmail_PB"), 513, 54, 120, 20, LockTop | LockRight);
    // Idle enables the notification panel on its first run.
    notification->setEnabled(false);

    pIdleTimer = new QTimer(this);
    pIdleTimer->setObjectName(QStringLiteral("Idle_TM"));
    pIdleTimer->setInterval(300);

    auto *status = new ActionStatusControl(this);
    Place(status, QStringLiteral("Progress_ASC"), 20, 648, 487, 27, LockLeft | LockRight | LockBottom);

    // The navigation buttons.
    RoundRectangle *buttons = MakePanel(this, QStringLiteral("ButtonArea"), 8, 36, LockLeft | LockTop | LockRight, QString());
    QPushButton *first = MakeButton(buttons, QStringLiteral("First Email"), QStringLiteral("Click this button to process the first email from your email source"));
    PlaceIn(buttons, first, QStringLiteral("FirstEmail_PB"), 10, 8, 100, 20, LockLeft | LockTop);
    QPushButton *next = MakeButton(buttons, QStringLiteral("Next Email"), QStringLiteral("Click this button to process the next email from your email source"));
    PlaceIn(buttons, next, QStringLiteral("NextEmail_PB"), 118, 8, 100, 20, LockLeft | LockTop);
    QPushButton *exit = MakeButton(buttons, QStringLiteral("Close"), QStringLiteral("Click this button to dismiss this window"));
    PlaceIn(buttons, exit, QStringLiteral("Exit_PB"), 542, 8, 100, 20, LockTop | LockRight);
    QPushButton *cancel = MakeButton(this, QStringLiteral("Cancel"), QStringLiteral("Click this button to cancel the current operation"));
    cancel->hide();
    Place(cancel, QStringLiteral("Cancel_PB"), 526, 650, 120, 20, LockRight | LockBottom);
    SetCancelButton(cancel);

    // The current message.
    RoundRectangle *details = MakePanel(this, QStringLiteral("ButtonArea1"), 52, 48, LockLeft | LockTop | LockRight,
                                        QStringLiteral("This panel contains details of the current email that has been read read from "
                                                       "your email source"));
    PlaceIn(details, caption(details, 6, QStringLiteral("Email Details :"), Qt::black), QStringLiteral("Caption_ST"), 10, 5,
            CaptionWidth({QStringLiteral("Email Details :")}, 150), 16, LockLeft | LockTop);
    const int fromCaption = CaptionWidth({QStringLiteral("From :")}, 40);
    PlaceIn(details, caption(details, 7, QStringLiteral("From :"), grey), QStringLiteral("Caption_ST"), 18, 25, fromCaption, 16,
            LockLeft | LockTop);
    const int subjectCaption = CaptionWidth({QStringLiteral("Subject :")}, 56);
    auto *row = new DetailsRow(details, 652);
    row->Place(caption(details, 8, QStringLiteral("Subject :"), grey), QStringLiteral("Caption_ST"), QRect(326, 25, subjectCaption, 16),
               DetailsRow::Moves);
    // The sender takes the room up to the subject's caption.
    row->Place(value(details), QStringLiteral("EmailFrom_ST"), QRect(18 + fromCaption + 4, 25, 326 - 8 - (18 + fromCaption + 4), 16),
               DetailsRow::Grows);
    // Example: a 56 px caption puts the subject at 386 with a width of 247, ending at 633, level
    // with the panels' other right-hand controls.
    row->Place(value(details), QStringLiteral("EmailSubject_ST"), QRect(326 + subjectCaption + 4, 25, 633 - 330 - subjectCaption, 16),
               DetailsRow::MovesAndGrows);

    // No button presses Return; none takes the focus from the list.
    for (QPushButton *button : {first, next, exit, cancel, showAttachs, send, print}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    // The record list gets its two column headings before any row is added.
    Record_LB_Open();

    connect(pIdleTimer, &QTimer::timeout, this, &DefinitionTestWindow::Idle_TM_Action);
    connect(first, &QPushButton::clicked, this, &DefinitionTestWindow::FirstEmail_PB_Action);
    connect(next, &QPushButton::clicked, this, &DefinitionTestWindow::NextEmail_PB_Action);
    connect(exit, &QPushButton::clicked, this, &DefinitionTestWindow::Exit_PB_Action);
    connect(cancel, &QPushButton::clicked, this, &DefinitionTestWindow::Cancel_PB_Action);
    connect(showAttachs, &QPushButton::clicked, this, &DefinitionTestWindow::ShowAttachs_PB_Action);
    connect(send, &QPushButton::clicked, this, &DefinitionTestWindow::SendEmail_PB_Action);
    connect(print, &QPushButton::clicked, this, &DefinitionTestWindow::PrintEmail_PB_Action);
    // Activation of the window runs Event_Activate, which replays a step that a group change asked
    // for.
    EmailBrowserList::OnActivation(this, [this] { Event_Activate(); });
    // The timer starts last, after every control its Idle looks up exists.
    pIdleTimer->start();
}

QWidget *DefinitionTestWindow::DatabaseArea() const { return Control(QStringLiteral("DatabaseArea")); }
QLabel *DefinitionTestWindow::Caption_ST(int index) const { return Control<QLabel>(QStringLiteral("Caption_ST"), index); }
QLabel *DefinitionTestWindow::Info_ST() const { return Control<QLabel>(QStringLiteral("Info_ST")); }
ProgressStaticText *DefinitionTestWindow::DatabaseResult_ST() const { return Control<ProgressStaticText>(QStringLiteral("DatabaseResult_ST")); }
ExtdListbox *DefinitionTestWindow::Record_LB() const { return Control<ExtdListbox>(QStringLiteral("Record_LB")); }
QWidget *DefinitionTestWindow::NotificationArea() const { return Control(QStringLiteral("NotificationArea")); }
QFrame *DefinitionTestWindow::HTMLBorder() const { return Control<QFrame>(QStringLiteral("HTMLBorder")); }
PreviewHtmlView *DefinitionTestWindow::Email_HTML() const { return Control<PreviewHtmlView>(QStringLiteral("Email_HTML")); }
QLabel *DefinitionTestWindow::Subject_ST() const { return Control<QLabel>(QStringLiteral("Subject_ST")); }
QLabel *DefinitionTestWindow::Cc_ST() const { return Control<QLabel>(QStringLiteral("Cc_ST")); }
QLabel *DefinitionTestWindow::To_ST() const { return Control<QLabel>(QStringLiteral("To_ST")); }
QPushButton *DefinitionTestWindow::ShowAttachs_PB() const { return Control<QPushButton>(QStringLiteral("ShowAttachs_PB")); }
QPushButton *DefinitionTestWindow::PrintEmail_PB() const { return Control<QPushButton>(QStringLiteral("PrintEmail_PB")); }
ProgressStaticText *DefinitionTestWindow::NotificationResult_ST() const
{
    return Control<ProgressStaticText>(QStringLiteral("NotificationResult_ST"));
}
QPushButton *DefinitionTestWindow::SendEmail_PB() const { return Control<QPushButton>(QStringLiteral("SendEmail_PB")); }
ActionStatusControl *DefinitionTestWindow::Progress_ASC() const { return Control<ActionStatusControl>(QStringLiteral("Progress_ASC")); }
QWidget *DefinitionTestWindow::ButtonArea() const { return Control(QStringLiteral("ButtonArea")); }
QPushButton *DefinitionTestWindow::FirstEmail_PB() const { return Control<QPushButton>(QStringLiteral("FirstEmail_PB")); }
QPushButton *DefinitionTestWindow::NextEmail_PB() const { return Control<QPushButton>(QStringLiteral("NextEmail_PB")); }
QPushButton *DefinitionTestWindow::Exit_PB() const { return Control<QPushButton>(QStringLiteral("Exit_PB")); }
QPushButton *DefinitionTestWindow::Cancel_PB() const { return Control<QPushButton>(QStringLiteral("Cancel_PB")); }
QWidget *DefinitionTestWindow::ButtonArea1() const { return Control(QStringLiteral("ButtonArea1")); }
QLabel *DefinitionTestWindow::EmailFrom_ST() const { return Control<QLabel>(QStringLiteral("EmailFrom_ST")); }
QLabel *DefinitionTestWindow::EmailSubject_ST() const { return Control<QLabel>(QStringLiteral("EmailSubject_ST")); }

void DefinitionTestWindow::Record_LB_Open()
{
    Record_LB()->SetHeading(0, QStringLiteral("Field Name"));
    Record_LB()->SetHeading(1, QStringLiteral("Value"));
}

// A window closed while the editor still set it up (a failed initialisation) is not shown again.
void DefinitionTestWindow::setVisible(bool visible)
{
    if (visible && pClosed)
        return;
    // Hiding is always passed on; only showing after a close is refused.
    BaseWindow::setVisible(visible);
}

// ---- the editor's groups ----

QList<DefnPanel *> DefinitionTestWindow::UTPages() const
{
    // The seven pages in editor order. With no editor the list is empty, and an entry may be null,
    // so callers check each page.
    if (!pParentWindow)
        return {};
    return {pParentWindow->EmailDetails_PN(),     pParentWindow->EmailSelection_PN(),   pParentWindow->Variables_PN(),
            pParentWindow->DatabaseDetails_PN(),  pParentWindow->DatabaseSelection_PN(), pParentWindow->Mapping_PN(),
            pParentWindow->NotificationEmail_PN()};
}

void DefinitionTestWindow::Initialise()
{
    // The editor's Test button while a step runs: the step keeps the source it is inside, and the
    // groups are taken when it ends, as a change of the pages is.
    if (IsBusy()) {
        for (DefnPanel *page : UTPages())
            if (page)
                pPendingGroups.append(page->CurrentValues());
        return;
    }
    // Every page's group is loaded in order. The returned step numbers are not used here; the
    // first step is chosen by the user.
    ActionStatusControl *status = Progress_ASC();
    status->ShowProgress(QStringLiteral("Initializing test environment..."));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        for (DefnPanel *page : UTPages())
            if (page)
                UTLoadParameters(page->CurrentValues());
    } catch (const ApplicationException &error) {
        QApplication::restoreOverrideCursor();
        status->Reset(false);
        if (gError)
            gError->Display(error, this);
        // Close is allowed explicitly, since the window may otherwise refuse it.
        SetAllowClose(true);
        close();
        return;
    }
    pRecord.Clear();
    status->Reset(false);
    // No message has been read yet, so the source counts as at its end until a scan starts.
    pEmailEOF = true;
    QApplication::restoreOverrideCursor();
    // Idle sets the buttons from the groups just loaded.
    Idle();
}

void DefinitionTestWindow::RefreshParameters(std::shared_ptr<DefnParams> params)
{
    if (!params)
        return;
    // A running step keeps its source and groups; the change is taken when it ends.
    if (IsBusy()) {
        pPendingGroups.append(std::move(params));
        return;
    }
    try {
        // The returned number is kept for Event_Activate: 2 re-reads from the first message, 1
        // reprocesses the current message, and 0 asks for nothing.
        pRefreshProcessAction = UTLoadParameters(params);
    } catch (const ApplicationException &error) {
        // Every stacked wait cursor is removed, since the failure may come from inside a step that
        // set one.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        if (gError)
            gError->Display(error, this);
        close();
    }
}

void DefinitionTestWindow::UTTakePendingGroups()
{
    // Groups are taken oldest first. The loop stops if a refresh fails and closes the window.
    while (!pPendingGroups.isEmpty() && !pClosed)
        RefreshParameters(pPendingGroups.takeFirst());
}

qint32 DefinitionTestWindow::UTLoadParameters(const std::shared_ptr<DefnParams> &group)
{
    // Group names are compared without regard to letter case. A name not listed here is ignored
    // and returns 0.
    const QString name = group->GetParamName();
    const auto is = [&name](const char *groupName) { return name.compare(QLatin1String(groupName), Qt::CaseInsensitive) == 0; };
    if (is("EmailDetails")) {
        // The same email details again keep the open connection, and no step is asked for.
        if (group->Equals(pEmailDetails.get()))
            return 0;
        if (pEmailController) {
            // The member is emptied before the old source disconnects, so nothing reaches the old
            // source during or after its disconnect.
            const std::shared_ptr<IEmailController> held = std::move(pEmailController);
            held->DisconnectServer();
        }
        pEmailDetails = group;
        // The new source is connected just below, so no reconnect is owed.
        pReconnect = false;
        pEmailController = EmailBrowserList::SourceForReading(*group, Progress_ASC());
        if (pEmailController)
            pEmailController->ConnectServer();
        return 2;
    }
    if (is("EmailSelectionDetails")) {
        pEmailSelectionDetails = group;
        // Full messages are read only when the selection looks at the body; otherwise summaries
        // suffice.
        pBodyType = Text(group, "SelectEmailFieldName").compare(QStringLiteral("body"), Qt::CaseInsensitive) == 0;
        return 2;
    }
    if (is("Variables")) {
        pVariables = group;
        return 1;
    }
    if (is("DatabaseDetails")) {
        if (pDatabaseController) {
            const std::shared_ptr<DatabaseController> held = std::move(pDatabaseController);
            held->Disconnect();
        }
        pDatabaseDetails = group;
        pDatabaseMode = Number(group, "DatabaseMode");
        // Mode 0 or less means no database work: no controller is made and the database panel
        // stays disabled.
        if (pDatabaseMode > 0)
            pDatabaseController = std::dynamic_pointer_cast<DatabaseController>(group->GetProcessObject(Progress_ASC()));
        DatabaseArea()->setEnabled(pDatabaseController != nullptr);
        return 1;
    }
    if (is("DatabaseSelectionDetails")) {
        pDatabaseSelectionDetails = group;
        return 1;
    }
    if (is("DatabaseFieldsDetails")) {
        pFieldMappings = group;
        return 1;
    }
    if (is("NotificationEmailDetails")) {
        pNotificationEmailDetails = group;
        pHasNotificationEmail = NotificationEmailParams::IsOn(Text(group, "NotificationSendEmail"));
        return 1;
    }
    return 0;
}

// ---- the message step ----

bool DefinitionTestWindow::UTHaveSource()
{
    if (pEmailController)
        return true;
    if (gError)
        gError->Display(kNoSource, 2, QString(), this);
    return false;
}

void DefinitionTestWindow::FirstEmail_PB_Action()
{
    UTProcess(2);
}

void DefinitionTestWindow::NextEmail_PB_Action()
{
    UTProcess(3);
}

void DefinitionTestWindow::Exit_PB_Action()
{
    close();
}

void DefinitionTestWindow::Cancel_PB_Action()
{
    gCancelled = true;
}

void DefinitionTestWindow::Idle_TM_Action()
{
    if (isActiveWindow())
        Idle();
}

void DefinitionTestWindow::Event_Activate()
{
    if (!pEmail || pRefreshProcessAction <= 0 || IsBusy() || pClosed)
        return;
    // The request is cleared before the step runs, so a further activation does not repeat it.
    const qint32 action = std::exchange(pRefreshProcessAction, 0);
    UTProcess(action);
}

void DefinitionTestWindow::UTProcess(qint32 processType)
{
    if (IsBusy() || pClosed)
        return;
    // 2 and 3 read from the source and need one; 1 reprocesses the message already held.
    if ((processType == 2 || processType == 3) && !UTHaveSource())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The flag is set before Idle, so the buttons disable and Cancel shows for the whole step.
    pProcessingEmail = true;
    Idle();
    ActionStatusControl *status = Progress_ASC();
    try {
        std::shared_ptr<Email> email;
        if (processType == 2 || processType == 3)
            email = UTRetrieveEmail(processType == 2);
        else if (processType == 1)
            email = pEmail;
        // A scan that found no message leaves everything from the previous message on screen.
        if (email) {
            pEmail = email;
            WindowControls::SetFittedText(EmailFrom_ST(), email->ExtractField(QStringLiteral("From")));
            WindowControls::SetFittedText(EmailSubject_ST(), email->ExtractField(QStringLiteral("Subject")));
            pRecord.Clear();
            Record_LB()->DeleteAllRows();
            DatabaseResult_ST()->GreyText(QString());
            Info_ST()->hide();
            repaint();
            // Every value comes from this message, not from the cache of the last one.
            if (pVariables) {
                // Each variable's cached "Value" is removed, so the record and the notification
                // work it out again from this message.
                for (int i = 0; i < pVariables->Count(); ++i) {
                    const std::shared_ptr<DefnParams> variable = pVariables->GetAttribute(pVariables->Key(i)).ToGroup();
                    if (variable && variable->HasKey(QStringLiteral("Value")))
                        variable->Remove(QStringLiteral("Value"));
                }
            }
            if (pDatabaseController) {
                pDatabaseController->Connect();
                // The field names are read afresh for each message and give the record list's
                // rows.
                pFieldNames = pDatabaseController->GetFieldNames();
                Record_LB()->setEnabled(true);
                UTProcessRecord(*email);
            } else {
                Record_LB()->setEnabled(false);
                DatabaseResult_ST()->RedText(QStringLiteral("No database processing specified"));
            }
            repaint();
            if (pHasNotificationEmail) {
                UTShowNotification();
            } else {
                NotificationResult_ST()->RedText(QStringLiteral("No notification email specified"));
            }
            status->ShowStatus(QStringLiteral("Message ") + QString::number(pMessageNo) + QStringLiteral(" of mailbox '") + pMailbox
                               + QStringLiteral("' selected and processed"));
        }
        QApplication::restoreOverrideCursor();
    } catch (const ApplicationException &error) {
        QApplication::restoreOverrideCursor();
        if (gError)
            gError->Display(error, this);
        UTDropSourceLink();
        status->Reset(false);
    } catch (const FileIOException &error) {
        // A mail file that cannot be read ends the step, as the run ends its source.
        QApplication::restoreOverrideCursor();
        if (gError)
            gError->DisplayUnreadableFile(error, this);
        UTDropSourceLink();
        status->Reset(false);
    } catch (const CancelException &) {
        QApplication::restoreOverrideCursor();
        // Closed before the note, whose three seconds the source's own progress would cut short.
        UTDropSourceLink();
        UTShowCancelled();
    }
    // Reached after success and after each handled failure, so the flags, buttons and queued
    // groups are always brought up to date.
    pProcessingEmail = false;
    Idle();
    UTTakePendingGroups();
}

void DefinitionTestWindow::UTDropSourceLink()
{
    try {
        if (pEmailController)
            pEmailController->DisconnectServer();
    } catch (const ApplicationException &) {
        // The step's own failure is the one reported; the link is made again before the next scan.
    } catch (const CancelException &) {
    }
    // The next read reconnects first, whether or not the disconnect succeeded.
    pReconnect = true;
}

void DefinitionTestWindow::UTShowCancelled()
{
    ActionStatusControl *status = Progress_ASC();
    // Nothing to fall back to: once its time is up the note goes and the line is empty.
    status->ShowStatus(QString());
    // The note lasts three seconds.
    status->ShowActionStatus(QStringLiteral("<RED>Cancelled by user"), 3);
}

std::shared_ptr<Email> DefinitionTestWindow::UTRetrieveEmail(bool firstMessage)
{
    // After a failed or cancelled step the source was disconnected: connecting again starts it
    // at its first message, as First Email asks anyway.
    if (pReconnect) {
        // Reconnecting starts the source at its first message, so a Next after a failure rescans
        // from the start.
        pEmailController->ConnectServer();
        pReconnect = false;
    }
    // First Email rewinds the source; Next carries on from where the last scan stopped.
    if (firstMessage)
        pEmailController->ResetServer();
    pEmailEOF = false;
    ActionStatusControl *status = Progress_ASC();
    while (true) {
        // A 50 ms pause comes before every read, including each one that is passed over.
        gDelay(50);
        QString mailbox;
        qint32 number = 0;
        std::shared_ptr<Email> email = pBodyType ? pEmailController->GetNextMessage(mailbox, number)
                                                 : pEmailController->GetNextMessageSummary(mailbox, number);
        // The end of the source ends the scan: pEmailEOF is set and a note is shown for three
        // seconds.
        if (!email) {
            pEmailEOF = true;
            status->ShowActionStatus(QStringLiteral("<RED>Scanning complete"), 3);
            return nullptr;
        }
        status->ShowProgress(QStringLiteral("scanning message ") + QString::number(number) + QStringLiteral(" of '") + mailbox
                             + QLatin1Char('\''));
        // Messages the selection refuses are skipped; the loop ends only on a selected message or
        // the end of the source.
        if (email->IsSelected(pEmailSelectionDetails.get())) {
            pMailbox = mailbox;
            pMessageNo = number;
            return email;
        }
    }
}

// ---- the record outcome ----

void DefinitionTestWindow::UTProcessRecord(Email &email)
{
    // Mode 1 adds, 2 updates, 3 deletes, 4 adds or updates, and 5 reads. Any other mode shows
    // nothing.
    const qint32 mode = Number(pDatabaseDetails, "DatabaseMode");
    const QString keyField = Text(pDatabaseSelectionDetails, "KeyFieldName");
    const QString keyVariable = Text(pDatabaseSelectionDetails, "KeyVariableName");
    const bool allowDuplicates = IsTrue(Text(pDatabaseSelectionDetails, "KeyAllowDuplicates"));
    const bool exact = IsTrue(Text(pDatabaseSelectionDetails, "KeyExactMatching"));
    const auto lookup = [&](bool exactMatch) {
        return pDatabaseController->DBReadRecordByKey(exactMatch, keyField, keyVariable, pVariables.get(), &email);
    };
    ProgressStaticText *result = DatabaseResult_ST();
    const QString added = QStringLiteral("Record to be added to the database");
    const QString noMatch = QStringLiteral("No matching record found");
    switch (mode) {
    case 1:
        // A duplicate is always found exactly, whatever the matching setting says.
        if (!allowDuplicates && !lookup(true).isEmpty()) {
            result->RedText(QStringLiteral("Record already exists (duplicates not allowed)"));
            return;
        }
        // There is no existing record, so every value comes from the message.
        UTBuildRecord(&email, QString());
        result->BlueText(added);
        break;
    case 2:
    case 3:
    case 5: {
        const QString record = lookup(exact);
        if (record.isEmpty()) {
            result->RedText(noMatch);
            break;
        }
        // Only an update fills values from the message. Delete and read show the stored record as
        // found.
        UTBuildRecord(mode == 2 ? &email : nullptr, record);
        result->BlueText(mode == 2   ? QStringLiteral("Record to be updated in the database")
                         : mode == 3 ? QStringLiteral("Record to be deleted from the database")
                                     : QStringLiteral("Record read from the database"));
        break;
    }
    case 4: {
        const QString record = lookup(exact);
        // Built from the message on top of the found record, if there is one. No match gives a
        // record to be added.
        UTBuildRecord(&email, record);
        result->BlueText(record.isEmpty() ? added : QStringLiteral("Record to be updated in the database"));
        break;
    }
    default:
        return;
    }
    // Only reached when a record was built or a no-match outcome was shown.
    if (gWindowHandler)
        gWindowHandler->BringToForeground();
}

void DefinitionTestWindow::UTBuildRecord(Email *email, const QString &recordText)
{
    pRecord.Clear();
    ExtdListbox *list = Record_LB();
    // Field names are comma-separated. The record text is split on the field separator, and its
    // item i + 1 belongs to field i. For example, two names and three items show items 1 and 2.
    const QStringList names = pFieldNames.split(kComma);
    const QStringList items = recordText.split(kFieldSeparator);
    bool hadReturns = false;
    for (int i = 0; i < names.size(); ++i) {
        const QString &name = names.at(i);
        // A record shorter than the name list gives empty values for the remaining fields.
        QString value = gTextReplace->ReplaceAll(items.value(i + 1), kSubFieldSeparator, gSFDelimiter);
        // A mapped field, when a message is given, takes the value its mapping works out from this
        // message instead of the stored value.
        if (email && pFieldMappings && pFieldMappings->HasKey(name)) {
            try {
                value = email->ExtractVariableValue(*pVariables, pFieldMappings->GetAttribute(name).ToString());
            } catch (ScriptExecutionException &error) {
                // Rows added before the failing field are drawn before the error is rethrown.
                list->viewport()->update();
                // The error's message is replaced by one naming the field, and the same exception
                // goes on to UTProcess.
                error.SetErrorMessage(gError->BuildMessage(kScriptInRecord, 2, Errors::Arguments({name})));
                throw;
            }
        }
        pRecord.Value(name, value);
        list->AddRow(QStringList{name, RowText(value, hadReturns)});
        if (hadReturns)
            Info_ST()->show();
        // The thread yields after each row, so a long record does not stall the event loop.
        Thread::Yield();
    }
    list->viewport()->update();
}

// ---- the notification ----

// The collector counts from 0 (the index of its last message) and says -1 when it holds none.
bool DefinitionTestWindow::UTHaveMessages()
{
    return gError && gError->GetErrorCount() >= 0;
}

void DefinitionTestWindow::UTShowNotification()
{
    // Needs pVariables and pEmail; UTProcess calls this only after setting pEmail.
    DefnParams &variables = *pVariables;
    Email &email = *pEmail;
    // A long line ends in an ellipsis; the test send takes the whole of each.
    const auto header = [&](const char *key) {
        return gReferenceHandler->ProcessHeaderReferences(Text(pNotificationEmailDetails, key), &pRecord, variables, email);
    };
    WindowControls::SetFittedText(To_ST(), header("NotificationToAddress"));
    WindowControls::SetFittedText(Cc_ST(), header("NotificationCcAddress"));
    WindowControls::SetFittedText(Subject_ST(), header("NotificationSubject"));
    // false builds the preview; sending rebuilds with true. The attachment and inline image lists
    // are filled here, and Idle reads them for Show Attachments.
    QString body = gReferenceHandler->ProcessBodyReferences(
        gStringHandler->DecryptBase64(Text(pNotificationEmailDetails, "NotificationMessageHTML")), &pRecord, variables, email, false,
        pAttachments, pInlineGraphics, pAttachmentCache);
    body.replace(kEndOfLine, QStringLiteral("<BR>"));
    // The view is reloaded only when the body differs from the last one shown, ignoring letter
    // case. pHtmlLoads counts the reloads.
    if (body.compare(pEmailMessageHTML, Qt::CaseInsensitive) != 0) {
        Email_HTML()->ShowLetter(body, LetterPointSizes(pNotificationEmailDetails));
        // A shown body is also what enables Print Email in Idle.
        pEmailMessageHTML = body;
        ++pHtmlLoads;
    }
}

void DefinitionTestWindow::ShowAttachs_PB_Action()
{
    UTShowAttachments();
}

void DefinitionTestWindow::PrintEmail_PB_Action()
{
    QPrinter printer;
    // Nothing is printed if the print dialog is dismissed.
    if (DialogSeam::PrintDialog(&printer, this))
        Email_HTML()->print(&printer);
}

void DefinitionTestWindow::SendEmail_PB_Action()
{
    UTSendEmail();
}

void DefinitionTestWindow::UTShowAttachments()
{
    if (!gError)
        return;
    // The collector is emptied first, so only this check's findings are shown.
    gError->Clear();
    for (const std::shared_ptr<NotificationAttachment> &attachment : std::as_const(pAttachments)) {
        const QUrl url(attachment->Url);
        // Only file URLs and scheme-less paths name a file; any other URL counts as an invalid
        // format.
        const QString file = url.isLocalFile() ? url.toLocalFile() : (url.scheme().isEmpty() ? url.path() : QString());
        QString reason;
        if (!url.isValid() || file.isEmpty())
            reason = QStringLiteral(" the file has an invalid format");
        else if (!QFileInfo::exists(file))
            reason = QStringLiteral(" the file does not exist");
        else if (!MacFile::RevealInFileManager(file))
            reason = QStringLiteral(" the file cannot be located in the Finder");
        if (!reason.isEmpty())
            gError->Append(kInvalidAttachment, 2, Errors::Arguments({attachment->Url, reason}));
        Thread::Yield();
    }
    // The collector is shown only if at least one attachment failed.
    if (UTHaveMessages())
        gError->Display(this);
}

void DefinitionTestWindow::UTSendEmail()
{
    if (IsBusy() || !gError || !pNotificationEmailDetails)
        return;
    // Each stage below stops at its own findings, so later stages run only on a clean collector.
    gError->Clear();
    if (gPreferences)
        gPreferences->ValidateSMTPParameters();
    if (UTHaveMessages()) {
        gError->Display(this);
        return;
    }
    pNotificationEmailDetails->Validate(nullptr);
    if (UTHaveMessages()) {
        gError->Display(this);
        return;
    }
    // The full texts behind the fitted labels are sent, not the shortened ones shown.
    const QString to = WindowControls::FittedText(To_ST());
    const QString cc = WindowControls::FittedText(Cc_ST());
    const QString from = Text(pNotificationEmailDetails, "NotificationFromAddress");
    const QString subject = WindowControls::FittedText(Subject_ST());
    // A line break in a header would start a header (or a command) of its own: nothing is sent.
    for (const auto &[line, text] : {std::pair{"To", to}, {"Cc", cc}, {"From", from}, {"Subject", subject}})
        if (text.contains(kCr) || text.contains(kLf))
            gError->Append(kLineBreakInHeader, 2, Errors::Arguments({QString::fromLatin1(line)}));
    if (UTHaveMessages()) {
        gError->Display(this);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ActionStatusControl *status = Progress_ASC();
    std::unique_ptr<EmailSMTPServerController> smtp;
    const auto disconnect = [&smtp] {
        if (!smtp)
            return;
        try {
            smtp->DisconnectServer();
        } catch (const ApplicationException &) {
        } catch (const CancelException &) {
        }
    };
    try {
        smtp = std::make_unique<EmailSMTPServerController>(status);
        status->ShowStatus(QStringLiteral("Sending email..."));
        // Set only after the SMTP controller exists; Idle then disables the other controls and
        // shows Cancel.
        pSendingMail = true;
        Idle();
        // The body is built again with true for sending, which refills the attachment and inline
        // image lists.
        QString body = gReferenceHandler->ProcessBodyReferences(
            gStringHandler->DecryptBase64(Text(pNotificationEmailDetails, "NotificationMessageHTML")), &pRecord, *pVariables, *pEmail,
            true, pAttachments, pInlineGraphics, pAttachmentCache);
        body.replace(kEndOfLine, QStringLiteral("<BR>"));
        const std::shared_ptr<NotificationEmail> message = MIMEBuilder::CreateMIMEFromHTML(
            to, cc, from, subject, body, pAttachments, pInlineGraphics, Number(pNotificationEmailDetails, "NotificationSendMode"));
        if (message->Validate()) {
            // The HELO domain is taken from the message's From address.
            smtp->ConnectServer(EmailSMTPServerController::HeloDomain(message->FromAddress));
            smtp->SendEmail(*message);
            smtp->DisconnectServer();
        } else {
            gError->Display(this);
        }
        pSendingMail = false;
        status->ShowStatus(QString());
        status->Reset(false);
        QApplication::restoreOverrideCursor();
    } catch (const ApplicationException &error) {
        // The disconnect swallows its own errors, so the send's failure is the one reported.
        disconnect();
        pSendingMail = false;
        status->ShowStatus(QString());
        status->Reset(false);
        QApplication::restoreOverrideCursor();
        gError->Display(error, this);
    } catch (const CancelException &) {
        disconnect();
        pSendingMail = false;
        QApplication::restoreOverrideCursor();
        UTShowCancelled();
    }
    Idle();
    UTTakePendingGroups();
}

// ---- control states and window events ----

void DefinitionTestWindow::Idle()
{
    using WindowControls::SetEnabledIfChanged;
    // The navigation buttons and closing are allowed only while neither a step nor a send runs.
    const bool buttons = !pSendingMail && !pProcessingEmail;
    ButtonArea()->setEnabled(buttons);
    DatabaseArea()->setEnabled(!pSendingMail && pDatabaseController != nullptr);
    NotificationArea()->setEnabled(!pSendingMail);
    Cancel_PB()->setVisible(pSendingMail || pProcessingEmail);
    SetAllowClose(buttons);
    if (buttons) {
        SetEnabledIfChanged(FirstEmail_PB(), true);
        // Next needs a connected source that says it holds more mail.
        SetEnabledIfChanged(NextEmail_PB(), pEmailController && pEmailController->HasMoreEmail());
    }
    if (!pSendingMail) {
        SetEnabledIfChanged(ShowAttachs_PB(), !pAttachments.isEmpty());
        // Send needs a To line and a Subject that are not blank.
        SetEnabledIfChanged(SendEmail_PB(), !WindowControls::FittedText(To_ST()).trimmed().isEmpty()
                                                && !WindowControls::FittedText(Subject_ST()).trimmed().isEmpty());
        SetEnabledIfChanged(PrintEmail_PB(), !pEmailMessageHTML.isEmpty());
    }
}

void DefinitionTestWindow::Event_Open()
{
    FollowOpenProtocol(true);
    // Every page tells this window of its edits from now on, through RefreshParameters.
    for (DefnPanel *page : UTPages())
        if (page)
            page->AddListener(this);
}

void DefinitionTestWindow::Event_Close()
{
    // Set first, so pending refreshes, Event_Activate and setVisible all see the window as closed.
    pClosed = true;
    pIdleTimer->stop();
    if (pEmailController) {
        // The members are emptied before disconnecting, so nothing reaches either connection
        // during or after the disconnect.
        const std::shared_ptr<IEmailController> source = std::move(pEmailController);
        EmailBrowserList::DisconnectQuietly(source);
    }
    if (pDatabaseController) {
        const std::shared_ptr<DatabaseController> database = std::move(pDatabaseController);
        database->Disconnect();
    }
    // The window leaves each page's listener list, since closing deletes it.
    for (DefnPanel *page : UTPages())
        if (page)
            page->RemoveListener(this);
    FollowCloseProtocol(QString(), true);
}

bool DefinitionTestWindow::Event_CancelClose(bool)
{
    return IsBusy();
}
