/*
 * Lays out the notification page at fixed positions and keeps the letter in members between
 * Initialise and Save. Initialise reads the group through NotificationEmailParams::Read into the
 * controls and members. UTWrite gathers the same values back, into the page's own group for Save
 * or into a new group for CurrentValues. The letter's text, styles, alignments, HTML and addresses
 * are edited in a template-editor window made by the registered EditorMaker hook. That window
 * reads them with GetEmailMessage and returns them with SetEmailMessage. ChangeSettings enables or
 * dims the controls from pSendNotification, and each control handler checks gAllowChange before it
 * raises TriggerChange.
 */
#include "windows/pages/NotificationEmailPanel.h"

#include "common/Globals.h"
#include "definitions/NotificationEmailParams.h"
#include "errors/Errors.h"
#include "platform/LayoutFont.h"
#include "services/StringHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/ClassHook.h"
#include "ui/fieldeditor/FieldEditor.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace NotificationEmailPanelText {
using EditorHook = ClassHook<NotificationEmailPanel, NotificationEmailPanel::EditorMaker>;

// Only the WindowText role changes, which is the colour a QLabel draws its text in.
void SetCaptionColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}
} // namespace NotificationEmailPanelText

// The maker is kept in a class-wide hook, so every page's "Edit Template Message" uses the same
// maker.
void NotificationEmailPanel::SetEditorMaker(EditorMaker maker)
{
    NotificationEmailPanelText::EditorHook::Set(std::move(maker));
}

NotificationEmailPanel::NotificationEmailPanel(QWidget *parent)
    : DefnPanel(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(392, 332);
    CreateControls();
}

NotificationEmailPanel::~NotificationEmailPanel() = default;

void NotificationEmailPanel::CreateControls()
{
    // "System at 11 points" as every page lays it out: 11 pixels, whatever the screen.
    const QFont font = LayoutFont(11);

    pNotificationSendEmail_CB = new QCheckBox(QStringLiteral("Send a notification email"), this);
    pNotificationSendEmail_CB->setObjectName(QStringLiteral("NotificationSendEmail_CB"));
    pNotificationSendEmail_CB->setFont(font);
    pNotificationSendEmail_CB->setToolTip(QStringLiteral(
        "Check this box if, upon successful processing of an email a notification email is to be dispatched"));
    pNotificationSendEmail_CB->setGeometry(12, 12, 300, 22);
    // clicked is emitted only for a user's click, not for setChecked, so Initialise setting the
    // box raises no change.
    connect(pNotificationSendEmail_CB, &QCheckBox::clicked, this, [this] { NotificationSendEmail_CB_Action(); });

    const char *captions[] = {"From :", "Send email as :"};
    const QRect places[] = {QRect(12, 50, 52, 20), QRect(12, 88, 120, 20)};
    // Both captions share the name "Caption_ST" and are told apart by their control index, 0 for
    // "From :" and 1 for "Send email as :".
    for (int index = 0; index < 2; ++index) {
        QLabel *label = new QLabel(QString::fromLatin1(captions[index]), this);
        label->setObjectName(QStringLiteral("Caption_ST"));
        BaseWindow::SetControlIndex(label, index);
        label->setFont(font);
        label->setGeometry(places[index]);
        NotificationEmailPanelText::SetCaptionColour(label, QColor(136, 136, 136));
        pCaption_ST[index] = label;
    }

    auto *field = new FieldEditor(this);
    field->setObjectName(QStringLiteral("NotificationFromAddress_EF"));
    field->setToolTip(QStringLiteral("Enter the 'from' address for the email (this must be a valid email address "
                                     "otherwise the send operation will fail)"));
    field->SetOneLineEntrySettings();
    field->SetFindEnabled(true);
    field->setGeometry(68, 48, 310, 22);
    pNotificationFromAddress_EF = field;
    connect(field, &FieldEditor::Open, this, [this] { NotificationFromAddress_EF_Open(); });
    connect(field, &FieldEditor::TextChanged, this, [this] { NotificationFromAddress_EF_TextChanged(); });
    // The Open connection is made just above, so anything Event_Open emits reaches
    // NotificationFromAddress_EF_Open.
    field->Event_Open();

    pSendMode_GB = new QGroupBox(this);
    pSendMode_GB->setObjectName(QStringLiteral("SendMode_GB"));
    pSendMode_GB->setToolTip(QStringLiteral(
        "Check one of these mutually exclusive options to determine the text contents of the notification email"));
    pSendMode_GB->setGeometry(12, 110, 366, 100);
    // The button ids 0 to 2 are the stored send-mode numbers, so checkedId is the mode itself, or
    // -1 when no button is checked.
    pSendModes = new QButtonGroup(this);
    const char *modes[] = {"Plain text", "HTML text", "HTML && plain text"};
    for (int index = 0; index < 3; ++index) {
        // A caption's "&&" stands for one "&", as Qt reads it too.
        auto *button = new QRadioButton(QString::fromLatin1(modes[index]), pSendMode_GB);
        button->setObjectName(QStringLiteral("NotificationSendMode_RB"));
        BaseWindow::SetControlIndex(button, index);
        button->setFont(font);
        // The buttons take focus only on a click, so the tab order stops at the group box instead
        // of at each button.
        button->setFocusPolicy(Qt::ClickFocus);
        button->setGeometry(14, 10 + index * 28, 300, 22);
        pSendModes->addButton(button, index);
    }
    connect(pSendModes, &QButtonGroup::idClicked, this, [this] { NotificationSendMode_RB_Action(); });

    pNotificationMessage_PB = new QPushButton(QStringLiteral("Edit Template Message"), this);
    pNotificationMessage_PB->setObjectName(QStringLiteral("NotificationMessage_PB"));
    pNotificationMessage_PB->setFont(font);
    pNotificationMessage_PB->setAutoDefault(false);
    pNotificationMessage_PB->setDefault(false);
    pNotificationMessage_PB->setToolTip(QStringLiteral("Edit the notifiction email"));
    pNotificationMessage_PB->setGeometry(168, 226, 210, 28);
    connect(pNotificationMessage_PB, &QPushButton::clicked, this, [this] { NotificationMessage_PB_Action(); });

    setTabOrder(pNotificationSendEmail_CB, pNotificationFromAddress_EF);
    setTabOrder(pNotificationFromAddress_EF, pSendMode_GB);
    setTabOrder(pSendMode_GB, pNotificationMessage_PB);
    // pSendNotification is still false here, so the page starts dimmed until Initialise reads the
    // group.
    ChangeSettings();
}

QLabel *NotificationEmailPanel::Caption_ST(int index) const
{
    // Any index other than 0 or 1 returns nullptr.
    return index >= 0 && index < 2 ? pCaption_ST[index] : nullptr;
}

QRadioButton *NotificationEmailPanel::NotificationSendMode_RB(int index) const
{
    return qobject_cast<QRadioButton *>(pSendModes->button(index));
}

void NotificationEmailPanel::Initialise(std::shared_ptr<DefnParams> params)
{
    // With no group given, a new empty one under the notification group name is made, so Save
    // always has a group to write into.
    pDefnParams = params ? std::move(params) : std::make_shared<DefnParams>(NotificationEmailParams::kGroupName);
    const NotificationEmailParams::Values values = NotificationEmailParams::Read(*pDefnParams);
    pSendNotification = values.send;
    pNotificationSendEmail_CB->setChecked(values.send);
    pNotificationFromAddress_EF->SetText(values.from);
    // A stored mode that names no button selects none.
    pSendModes->setExclusive(false);
    for (int index = 0; index < 3; ++index)
        NotificationSendMode_RB(index)->setChecked(values.sendMode == index);
    pSendModes->setExclusive(true);
    pMessageText = values.text;
    pMessageStyles = values.styles;
    pMessageAlignments = values.alignments;
    pMessageHTML = values.html;
    pMessageToAddress = values.to;
    pMessageCcAddress = values.cc;
    pMessageSubject = values.subject;
    ChangeSettings();
}

void NotificationEmailPanel::ChangeSettings()
{
    // The field is enabled before it is given focus, because a disabled widget cannot take focus.
    const bool on = pSendNotification;
    if (on) {
        pNotificationFromAddress_EF->setEnabled(true);
        pNotificationFromAddress_EF->setFocus();
    } else if (QWidget *focused = window()->focusWidget()) {
        focused->clearFocus();
    }
    // Black when the page is on, grey when it is off.
    for (QLabel *label : pCaption_ST)
        NotificationEmailPanelText::SetCaptionColour(label, on ? QColor(Qt::black) : QColor(135, 135, 135));
    pNotificationFromAddress_EF->setEnabled(on);
    for (QAbstractButton *button : pSendModes->buttons())
        button->setEnabled(on);
    pNotificationMessage_PB->setEnabled(on);
}

void NotificationEmailPanel::UTWrite(DefnParams &group)
{
    NotificationEmailParams::Values values;
    values.send = pSendNotification;
    values.from = pNotificationFromAddress_EF->Text();
    // With no mode selected, sendMode keeps whatever the Values type starts with.
    if (pSendModes->checkedId() >= 0)
        values.sendMode = pSendModes->checkedId();
    values.text = pMessageText;
    values.styles = pMessageStyles;
    values.alignments = pMessageAlignments;
    values.html = pMessageHTML;
    values.to = pMessageToAddress;
    values.cc = pMessageCcAddress;
    values.subject = pMessageSubject;
    NotificationEmailParams::Write(group, values);
}

// It writes into the group that Initialise set, so Initialise must have run first.
std::shared_ptr<DefnParams> NotificationEmailPanel::Save()
{
    UTWrite(*pDefnParams);
    return pDefnParams;
}

// Builds a snapshot in a new group and leaves the page's own group as it is.
std::shared_ptr<DefnParams> NotificationEmailPanel::CurrentValues()
{
    auto values = std::make_shared<NotificationEmailParams>(NotificationEmailParams::kGroupName);
    UTWrite(*values);
    return values;
}

// With the notification off the page is always complete. With it on, From, the text, To and
// Subject must be filled, while Cc may stay empty.
bool NotificationEmailPanel::Complete()
{
    // Nothing is trimmed: the group's own check trims when the definition runs.
    return !pSendNotification
           || (!pNotificationFromAddress_EF->Text().isEmpty() && !pMessageText.isEmpty()
               && !pMessageToAddress.isEmpty() && !pMessageSubject.isEmpty());
}

// Checks the address stored in the group, not the one in the field, so it reflects the last
// Initialise or Save. An empty address is not reported here.
void NotificationEmailPanel::Validate()
{
    const QString from =
        pDefnParams->GetAttribute(QStringLiteral("NotificationFromAddress")).ToString().trimmed();
    if (!from.isEmpty() && !gStringHandler->CheckValidEmailAddress(from) && gError)
        gError->Append(NotificationEmailParams::kInvalidFromMessage, 2, QString());
}

void NotificationEmailPanel::SetInitialFocus()
{
    if (pSendNotification)
        pNotificationFromAddress_EF->setFocus();
    else
        pNotificationSendEmail_CB->setFocus();
}

// The HTML is not handed out; SetEmailMessage receives it back with the rest.
void NotificationEmailPanel::GetEmailMessage(QString &text, QByteArray &styles, QString &alignments, QString &to,
                                             QString &cc, QString &subject) const
{
    text = pMessageText;
    styles = pMessageStyles;
    alignments = pMessageAlignments;
    to = pMessageToAddress;
    cc = pMessageCcAddress;
    subject = pMessageSubject;
}

void NotificationEmailPanel::SetEmailMessage(const QString &text, const QByteArray &styles, const QString &alignments,
                                             const QString &html, const QString &to, const QString &cc,
                                             const QString &subject)
{
    // The HTML is taken as it comes and is not compared, so a change to the HTML alone raises no
    // TriggerChange.
    pMessageHTML = html;
    bool changed = false;
    // The lambda is generic, so it works for both the QString and the QByteArray members.
    const auto take = [&changed](auto &kept, const auto &value) {
        if (kept != value) {
            kept = value;
            changed = true;
        }
    };
    take(pMessageText, text);
    take(pMessageStyles, styles);
    take(pMessageAlignments, alignments);
    take(pMessageToAddress, to);
    take(pMessageCcAddress, cc);
    take(pMessageSubject, subject);
    if (changed)
        TriggerChange();
}

// pEmailLetterWindow is a QPointer, so a window already deleted counts as none here.
void NotificationEmailPanel::TerminateEditorWindow()
{
    if (!pEmailLetterWindow)
        return;
    // Its own close handling may ask about the letter and hand it back first.
    pEmailLetterWindow->close();
    // Cleared after close returns, so anything handed back during the close has already been
    // taken.
    pEmailLetterWindow = nullptr;
}

// Only leading and trailing white space is dropped; the stored text keeps it.
QString NotificationEmailPanel::GetEmailText() const
{
    return pMessageText.trimmed();
}

void NotificationEmailPanel::NotificationSendEmail_CB_Action()
{
    // While changes are blocked the click is not taken into pSendNotification, and the dimming is
    // left as it was.
    if (!gAllowChange)
        return;
    pSendNotification = pNotificationSendEmail_CB->isChecked();
    ChangeSettings();
    TriggerChange();
}

void NotificationEmailPanel::NotificationMessage_PB_Action()
{
    // A window that is still visible is reused. A hidden or deleted one is replaced by a new one
    // from the hook, with a wait cursor shown while it is made.
    if (!pEmailLetterWindow || !pEmailLetterWindow->isVisible()) {
        if (!NotificationEmailPanelText::EditorHook::IsSet())
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        pEmailLetterWindow = NotificationEmailPanelText::EditorHook::Call(*this);
        QApplication::restoreOverrideCursor();
    }
    // The maker may return nullptr, and then nothing is shown.
    if (!pEmailLetterWindow)
        return;
    pEmailLetterWindow->show();
    pEmailLetterWindow->raise();
    pEmailLetterWindow->activateWindow();
}

void NotificationEmailPanel::NotificationFromAddress_EF_TextChanged()
{
    if (gAllowChange)
        TriggerChange();
}

void NotificationEmailPanel::NotificationFromAddress_EF_Open()
{
    pNotificationFromAddress_EF->Initialise(nullptr, nullptr);
}

void NotificationEmailPanel::NotificationSendMode_RB_Action()
{
    if (gAllowChange)
        TriggerChange();
}
