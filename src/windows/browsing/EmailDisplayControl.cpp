/*
 * Shows one message in five panels chosen by a row of buttons, above a read-only field editor with
 * its own scroll bars. Initialise stores the message and opens the source panel. ChangePanel fills
 * the field with that panel's text; for the HTML panel it also renders the same text in a
 * SafeHtmlView laid over the field and its bars. Controls are looked up again by object name, and
 * buttons by control index, so the names and indices set in CreateControls must match those
 * lookups. Drops are passed on as DropObject only for the flavour given to AcceptFlavour.
 */
#include "windows/browsing/EmailDisplayControl.h"

#include "common/Globals.h"
#include "email/Email.h"
#include "errors/ApplicationException.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ExtdListbox.h"
#include "ui/base/TextViewCommands.h"
#include "ui/base/WindowControls.h"
#include "ui/base/WindowLayout.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>

namespace EmailDisplayControlParts {

// Captions in panel order. ChangePanel picks content by comparing a button's caption with these,
// so this order and the button indices must agree.
const QString kCaptions[EmailDisplayControl::kPanelCount] = {
    QStringLiteral("Source"), QStringLiteral("Plain Text"), QStringLiteral("HTML Text"), QStringLiteral("Rich Text"),
    QStringLiteral("Attachments")};
const QString kKeywordFile = QStringLiteral("EmailKeywords.xml");
// The index of "HTML Text" in kCaptions.
constexpr int kHtmlPanel = 2;

}

SafeHtmlView::SafeHtmlView(QWidget *parent)
    : QTextBrowser(parent)
{
    // Clicked links go nowhere, and with no search paths a relative name never resolves to a local
    // file.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setSearchPaths({});
    ServeTextViewCommands(this);
    // The view owns the document as its parent, and the document refuses resources too.
    setDocument(new SafeHtmlDocument(this));
}

// Every resource the view asks for gets an empty variant, so nothing is fetched.
QVariant SafeHtmlView::loadResource(int, const QUrl &)
{
    return QVariant();
}

// Zero when the document is not a SafeHtmlDocument.
int SafeHtmlView::RefusedResources() const
{
    auto *safe = dynamic_cast<SafeHtmlDocument *>(document());
    return safe ? safe->Refused : 0;
}

// Refused is never reset here, so the count grows across every message shown in the view.
QVariant SafeHtmlDocument::loadResource(int, const QUrl &)
{
    ++Refused;
    return QVariant();
}

EmailDisplayControl::EmailDisplayControl(QWidget *parent)
    : QWidget(parent)
{
    resize(kDesignWidth, kDesignHeight);
    setFocusPolicy(Qt::StrongFocus);
    CreateControls();
}

EmailDisplayControl::~EmailDisplayControl() = default;

void EmailDisplayControl::CreateControls()
{
    using namespace EmailDisplayControlParts;
    // The layout keeps each control's design rectangle and its locks, measured against 740 by 260.
    auto *layout = pLayout = new WindowLayout(this, kDesignWidth, kDesignHeight);

    // The bars take no focus, so keyboard focus stays on the field.
    QScrollBar *horizontal = WindowControls::MakeScrollBar(this, Qt::Horizontal);
    horizontal->setFocusPolicy(Qt::NoFocus);
    layout->Place(horizontal, QStringLiteral("HorzScroll_SB"), 0, 244, 720, 16, LockLeft | LockRight | LockBottom);
    QScrollBar *vertical = WindowControls::MakeScrollBar(this, Qt::Vertical);
    vertical->setFocusPolicy(Qt::NoFocus);
    layout->Place(vertical, QStringLiteral("VertScroll_SB"), 724, 20, 16, 222, LockTop | LockRight | LockBottom);

    auto *data = new FieldEditor(this);
    data->SetReadOnly(true);
    data->SetMultipleLine(true);
    data->SetFindEnabled(true);
    data->SetRemoveInvalidChars(true);
    data->SetTrimText(false);
    data->SetTabWidth(30);
    data->SetAcceptTabInput(true);
    data->SetTextFont(QStringLiteral("System"));
    data->SetTextSize(11);
    data->SetTextColour(QColor(0x00, 0x00, 0x00));
    data->SetLineColour(QColor(0xB3, 0xB3, 0xB3));
    data->SetCommentColour(QColor(0xA6, 0x00, 0x00));
    data->SetKeywordColour(QColor(0x00, 0x40, 0x80));
    data->SetTopMarginWidth(5);
    data->SetLeftMarginWidth(5);
    data->SetBorder(true);
    data->SetDrawBlockLines(false);
    data->SetPassword(false);
    data->SetIgnoreTopBoundary(false);
    // Keyword highlighting for the source panel. ChangePanel clears it for every other panel.
    data->SetKeywordDetails(kKeywordFile);
    layout->Place(data, QStringLiteral("Data_EF"), 0, 20, 724, 224, LockLeft | LockTop | LockRight | LockBottom);

    // Over the field and its bars; shown only on the HTML panel.
    auto *html = new SafeHtmlView(this);
    html->setFont(LayoutFont(11));
    html->hide();
    // 740 by 240 covers the field (724 by 224) and both bars, all below the button row.
    layout->Place(html, QStringLiteral("Html_HTML"), 0, 20, 740, 240, LockLeft | LockTop | LockRight | LockBottom);

    // Button i sits at 298 + 85i, so index 0 is at 298 and index 4 at 638. Each is 86 wide, so
    // neighbours share one pixel, and the last ends at 724. All share the name Content_BB; the
    // control index tells them apart.
    for (int index = kPanelCount - 1; index >= 0; --index) {
        auto *button = new QPushButton(kCaptions[index], this);
        button->setFont(LayoutFont(10));
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
        layout->Place(button, QStringLiteral("Content_BB"), 298 + 85 * index, 0, 86, 20, LockTop | LockRight);
        BaseWindow::SetControlIndex(button, index);
        connect(button, &QPushButton::clicked, this, [this, index] { Content_BB_Action(index); });
    }

    QLabel *caption = WindowControls::MakeLabel(this, QStringLiteral("Email Details"), 11, true, false, Qt::black);
    layout->Place(caption, QStringLiteral("Caption_ST"), 4, 0, 288, 20, LockLeft | LockTop);

    // The field binds its scroll bars only when it raises Open.
    connect(data, &FieldEditor::Open, this, [data, vertical, horizontal] { data->Initialise(vertical, horizontal); });
    // Any scroll repaints the field.
    connect(horizontal, &QScrollBar::valueChanged, data, [data] { data->Repaint(true); });
    connect(vertical, &QScrollBar::valueChanged, data, [data] { data->Repaint(true); });
    // Drops on the field pass the same flavour check as drops on the control itself.
    connect(data, &FieldEditor::DropObject, this, [this](const QMimeData *item, int) {
        if (Accepts(item))
            emit DropObject(item);
    });
}

// Each accessor searches the children by name on every call and returns null when nothing matches.
QScrollBar *EmailDisplayControl::HorzScroll_SB() const { return findChild<QScrollBar *>(QStringLiteral("HorzScroll_SB")); }
QScrollBar *EmailDisplayControl::VertScroll_SB() const { return findChild<QScrollBar *>(QStringLiteral("VertScroll_SB")); }
FieldEditor *EmailDisplayControl::Data_EF() const { return findChild<FieldEditor *>(QStringLiteral("Data_EF")); }
QLabel *EmailDisplayControl::Caption_ST() const { return findChild<QLabel *>(QStringLiteral("Caption_ST")); }
SafeHtmlView *EmailDisplayControl::Html_HTML() const { return findChild<SafeHtmlView *>(QStringLiteral("Html_HTML")); }

// Linear search among the buttons that share one name. An index outside 0 to 4 gives null.
QPushButton *EmailDisplayControl::Content_BB(int index) const
{
    for (QPushButton *button : findChildren<QPushButton *>(QStringLiteral("Content_BB")))
        if (BaseWindow::ControlIndex(button) == index)
            return button;
    return nullptr;
}

void EmailDisplayControl::Content_BB_Action(int index)
{
    ChangePanel(index);
}

// A null message is stored, but ChangePanel then returns at once and the display stays as it was.
void EmailDisplayControl::Initialise(std::shared_ptr<Email> email)
{
    pEmail = std::move(email);
    ChangePanel(0);
}

void EmailDisplayControl::ChangePanel(int index)
{
    using namespace EmailDisplayControlParts;
    // Without a message, or with an index out of range, nothing changes, pPanel included.
    if (!pEmail || index < 0 || index >= kPanelCount)
        return;
    FieldEditor *data = Data_EF();
    SafeHtmlView *html = Html_HTML();
    {
        // The wait cursor ends with this block, before the panel is switched over.
        WindowControls::WaitCursor wait;
        // The caption, not the index, chooses the content. RemoveTab hides buttons but leaves
        // their captions.
        const QString caption = Content_BB(index)->text();
        // An EmailException leaves the panel, the buttons and pPanel as they were, after the error
        // is shown over this window when a handler exists.
        try {
            if (caption.compare(kCaptions[0], Qt::CaseInsensitive) == 0) {
                data->SetKeywordDetails(kKeywordFile);
                data->SetText(pEmail->GetSource());
            } else if (caption.compare(kCaptions[1], Qt::CaseInsensitive) == 0) {
                data->SetKeywordDetails(QString());
                data->SetText(pEmail->ExtractField(QStringLiteral("Body of Email (Plain Text)")));
            } else if (caption.compare(kCaptions[2], Qt::CaseInsensitive) == 0) {
                data->SetKeywordDetails(QString());
                data->SetText(pEmail->ExtractField(QStringLiteral("Body of Email (HTML Text)")));
            } else if (caption.compare(kCaptions[3], Qt::CaseInsensitive) == 0) {
                data->SetKeywordDetails(QString());
                data->SetText(pEmail->GetRichText());
            } else if (caption.compare(kCaptions[4], Qt::CaseInsensitive) == 0) {
                data->SetKeywordDetails(QString());
                data->SetText(pEmail->GetAttachmentDetails());
            } else {
                return;
            }
        } catch (const EmailException &error) {
            if (gError)
                gError->Display(error, window());
            return;
        }
    }
    pPanel = index;
    // The chosen button is disabled and the others enabled, hidden ones included.
    for (int i = 0; i < kPanelCount; ++i)
        Content_BB(i)->setEnabled(i != index);
    // The HTML panel renders what the field holds; the field keeps it for printing.
    const bool rendered = index == kHtmlPanel;
    // With index 2, the view gets the field's text and covers the field. Any other index empties
    // the view.
    if (rendered)
        html->setHtml(data->Text());
    else
        html->clear();
    html->setVisible(rendered);
    data->setVisible(!rendered);
    VertScroll_SB()->setVisible(!rendered);
    HorzScroll_SB()->setVisible(!rendered);
    // Undoes the disabling done by Reset.
    setEnabled(true);
    if (rendered)
        html->setFocus(Qt::OtherFocusReason);
    else
        data->setFocus(Qt::OtherFocusReason);
}

// Hides one button, then repacks the visible ones right to left, starting 16 px short of the right
// edge. Example: at width 840 the first visible button goes to x = 824 − 86 = 738, stored as 638
// in design units, and the right lock keeps the gap.
void EmailDisplayControl::RemoveTab(int index)
{
    if (index < 0 || index >= kPanelCount)
        return;
    Content_BB(index)->setVisible(false);
    int x = width() - 16;
    for (int n = kPanelCount - 1; n >= 0; --n) {
        QPushButton *button = Content_BB(n);
        // isVisibleTo checks the button's own hidden state even while this control is not shown.
        if (button->isVisibleTo(this)) {
            x -= button->width();
            // Kept by the layout, so the place holds through later resizes.
            pLayout->Place(button, QString(), x - (width() - kDesignWidth), 0, button->width(), button->height(),
                           LockTop | LockRight);
        }
    }
}

// Disables the control until the next ChangePanel. pEmail and pPanel are kept.
void EmailDisplayControl::Reset()
{
    setEnabled(false);
    Data_EF()->SetText(QString());
    Html_HTML()->clear();
}

// True while the field holds any text, on any panel. A message whose panel text is empty reads as
// not displayed.
bool EmailDisplayControl::IsDisplayingEmail()
{
    return !Data_EF()->Text().isEmpty();
}

// Prints the field's text under a title such as "Email 'Hello'" and the local date and time in
// short format. On the HTML panel that text is the HTML itself.
void EmailDisplayControl::Print()
{
    if (!pEmail)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    WindowControls::WaitCursor wait;
    const QString title = QStringLiteral("Email '") + pEmail->ExtractField(QStringLiteral("Subject")) + QStringLiteral("'");
    const QLocale locale;
    const QString subtitle = QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat)
                             + QStringLiteral(" at ") + locale.toString(now.time(), QLocale::ShortFormat);
    Data_EF()->Print(title, subtitle, true);
}

// An empty flavour still turns drops on, but Accepts then refuses every item.
void EmailDisplayControl::AcceptFlavour(const QString &flavour)
{
    pFlavour = flavour;
    setAcceptDrops(true);
}

bool EmailDisplayControl::Accepts(const QMimeData *item) const
{
    return !pFlavour.isEmpty() && ExtdListbox::HasFlavour(item, pFlavour);
}

// A drag that is not accepted stays ignored, so the drop is refused.
void EmailDisplayControl::dragEnterEvent(QDragEnterEvent *event)
{
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
}

void EmailDisplayControl::dragMoveEvent(QDragMoveEvent *event)
{
    if (Accepts(event->mimeData()))
        event->acceptProposedAction();
}

void EmailDisplayControl::dropEvent(QDropEvent *event)
{
    if (!Accepts(event->mimeData()))
        return;
    event->acceptProposedAction();
    emit DropObject(event->mimeData());
}

void EmailDisplayControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Event_Resized();
}

// The field is looked up and skipped when it is not found, then told to recompute its layout for
// the new size.
void EmailDisplayControl::Event_Resized()
{
    if (FieldEditor *data = Data_EF())
        data->Resize();
}
