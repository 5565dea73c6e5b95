/*
 * Builds the fixed-size, application-modal white box that the version-check result windows derive
 * from: a logo, a bold one-line header, a wrapping message and a Continue button. The constructor
 * fills the "+" and "*" placeholders through FillIn, then sizes each control and places it under a
 * name. The accessor methods look the controls up again by those same names. Pressing Continue
 * only closes the window.
 */
#include "windows/application/VersionWindow.h"

#include "BuildInfo.h"
#include "common/Pictures.h"
#include "platform/LayoutFont.h"
#include "ui/base/WindowControls.h"

#include <QLabel>
#include <QPushButton>

namespace {
// Every "+" becomes the build's product name first, then every "*" becomes the version, so a
// header "+ *" with version "2.1.0" reads as the name, a space and "2.1.0".
QString FillIn(QString text, const QString &version)
{
    text.replace(QLatin1Char('+'), QString::fromLatin1(BuildInfo::kProductName));
    return text.replace(QLatin1Char('*'), version);
}

// Labels made here show their text literally rather than as rich text, cannot be selected, and
// draw in black on the white background the window sets.
QLabel *MakeLabel(QWidget *parent, const char *name, int pixelSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(LayoutFont(pixelSize, bold));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(palette);
    return label;
}
}

VersionWindow::VersionWindow(const QString &title, const QSize &size, const QString &header, const QString &message,
                             const QRect &messageRect, const QRect &okRect, const QString &version)
    : BaseWindow(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint)
{
    setWindowModality(Qt::ApplicationModal);
    // Only "+" is filled into the title; a "*" in a title stays as written.
    setWindowTitle(QString(title).replace(QLatin1Char('+'), QString::fromLatin1(BuildInfo::kProductName)));
    SetDesignSize(size.width(), size.height());
    // The size is fixed because the message and button rectangles arrive from the caller in these
    // same coordinates.
    setFixedSize(size);
    SetPlacement(kPlacementMainScreen);
    WindowControls::SetWhiteBackground(this);

    auto *logo = new QLabel(this);
    logo->setFocusPolicy(Qt::NoFocus);
    logo->setPixmap(AppNameKVW_SM());
    logo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(logo, QStringLiteral("Logo_CV1"), 20, 16, 20, 150, 0);

    QLabel *headerLabel = MakeLabel(this, "Header_ST", 12, true);
    headerLabel->setWordWrap(false);
    headerLabel->setText(FillIn(header, version));
    // The header stays one unwrapped line in a 315-wide slot, beside the logo placed at x 20.
    Place(headerLabel, QStringLiteral("Header_ST"), 57, 10, 315, 20, 0);

    QLabel *messageLabel = MakeLabel(this, "Message_ST", 11, false);
    messageLabel->setWordWrap(true);
    // The message's line ends are carriage returns; a label breaks lines at "\n".
    messageLabel->setText(FillIn(message, version).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    Place(messageLabel, QStringLiteral("Message_ST"), messageRect.left(), messageRect.top(), messageRect.width(),
          messageRect.height(), 0);

    auto *ok = new QPushButton(QStringLiteral("Continue"), this);
    ok->setFont(LayoutFont(11));
    // As the default button, Continue answers Return anywhere in the dialog.
    ok->setDefault(true);
    Place(ok, QStringLiteral("OK_PB"), okRect.left(), okRect.top(), okRect.width(), okRect.height(), 0);
    connect(ok, &QPushButton::clicked, this, &VersionWindow::OK_PB_Action);
}

QLabel *VersionWindow::Message_ST() const { return Control<QLabel>(QStringLiteral("Message_ST")); }
QPushButton *VersionWindow::OK_PB() const { return Control<QPushButton>(QStringLiteral("OK_PB")); }
QLabel *VersionWindow::Header_ST() const { return Control<QLabel>(QStringLiteral("Header_ST")); }
QWidget *VersionWindow::Logo_CV1() const { return Control<QWidget>(QStringLiteral("Logo_CV1")); }

void VersionWindow::OK_PB_Action()
{
    close();
}
