/*
 * Shows one XML text at a time in a read-only text area, where DisplayXmlReader writes a coloured
 * outline of it, and lets it be printed or replaced by a dropped file. Register puts Display
 * behind WindowHandler's hook; Display reuses the window held in gXMLWindow or builds one, fills
 * it through the three-argument Initialise and brings it forward. The global is cleared both on
 * close and on destruction, so the next Display never reaches a closed window. Controls are found
 * again by the names given to Place, so each accessor's name must match the one used in
 * CreateControls.
 */
#include "ui/dialogs/XMLWindow.h"
#include "ui/base/WindowControls.h"

#include "common/Globals.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/LayoutFont.h"
#include "services/Extensions.h"
#include "services/FileHandler.h"
#include "ui/dialogs/DisplayXmlReader.h"
#include "ui/dialogs/WindowHandler.h"

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QUrl>

namespace {
using WindowControls::MakeButton;
using WindowControls::WaitCursor;

const QString kTitle = QStringLiteral("XML Debug Display");



// The first file of a drag, or an empty text.
QString DroppedFile(const QMimeData *item)
{
    // A drag with no data, no URLs or an empty URL list gives an empty text; only the first URL is
    // looked at.
    if (!item || !item->hasUrls() || item->urls().isEmpty())
        return QString();
    const QUrl url = item->urls().constFirst();
    // A URL that is not a local file, such as a web link, also gives an empty text, so the drag is
    // refused.
    return url.isLocalFile() ? url.toLocalFile() : QString();
}
}

XMLWindow::XMLWindow()
    : BaseWindow(nullptr, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(kTitle);
    // Before the controls: the place saved under the identifier is restored when it opens.
    SetIdentifier(kTitle);
    // The minimum equals the design size, so the window can grow from 496 by 400 but not shrink
    // below it.
    SetDesignSize(496, 400);
    SetMinimumContentSize(496, 400);
    SetMaximumContentSize(32000, 32000);
    CreateControls();
}

// Clearing the global keeps Display from reaching a deleted window.
XMLWindow::~XMLWindow()
{
    if (gXMLWindow == this)
        gXMLWindow = nullptr;
}

void XMLWindow::CreateControls()
{
    auto *caption = new QLabel(QStringLiteral("File :"), this);
    caption->setFont(LayoutFont(11));
    Place(caption, QStringLiteral("Caption_ST"), 20, 5, 30, 20, LockLeft | LockTop);

    auto *details = new QLabel(this);
    details->setFont(LayoutFont(11));
    details->setTextFormat(Qt::PlainText);
    Place(details, QStringLiteral("FileDetails_ST"), 52, 5, 388, 20, LockLeft | LockTop);

    auto *area = new QTextEdit(this);
    area->setFont(LayoutFont(11));
    area->setReadOnly(true);
    area->setAcceptRichText(false);
    area->setLineWrapMode(QTextEdit::NoWrap);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setToolTip(QStringLiteral("Drag and drop any XML file to this window"));
    QPalette colours = area->palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    // The selection is hidden while the window is inactive.
    colours.setColor(QPalette::Inactive, QPalette::Highlight, Qt::white);
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
    area->setPalette(colours);
    // Drops go to the window, which reads the dropped file.
    area->setAcceptDrops(false);
    // Both the edit and its viewport must refuse drops, since the viewport is what receives them.
    area->viewport()->setAcceptDrops(false);
    Place(area, QStringLiteral("XML_EF"), 20, 28, 456, 327, LockLeft | LockTop | LockRight | LockBottom);

    QPushButton *print = MakeButton(this, QStringLiteral("Print"), QStringLiteral("Print the contents of the display field above"));
    Place(print, QStringLiteral("Print_PB"), 278, 367, 93, 20, LockRight | LockBottom);
    // Initialise enables Print once the area holds any text.
    print->setEnabled(false);

    QPushButton *close = MakeButton(this, QStringLiteral("Close"), QStringLiteral("Close the window"));
    Place(close, QStringLiteral("Close_PB"), 383, 367, 93, 20, LockRight | LockBottom);
    close->setDefault(true);

    setTabOrder(area, close);
    setTabOrder(close, print);

    connect(close, &QPushButton::clicked, this, &XMLWindow::Close_PB_Action);
    connect(print, &QPushButton::clicked, this, &XMLWindow::Print_PB_Action);
}

void XMLWindow::Register()
{
    WindowHandler::SetDisplayXMLHook([](const QString &xml, const QString &fileType, const QString &file) {
        Display(xml, fileType, file);
    });
}

// Each call replaces the content of the one viewer rather than opening another.
XMLWindow *XMLWindow::Display(const QString &xml, const QString &fileType, const QString &file)
{
    if (!gXMLWindow)
        gXMLWindow = new XMLWindow;
    XMLWindow *window = gXMLWindow;
    window->Initialise(xml, fileType, file);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

QLabel *XMLWindow::FileDetails_ST() const { return Control<QLabel>(QStringLiteral("FileDetails_ST")); }
QTextEdit *XMLWindow::XML_EF() const { return Control<QTextEdit>(QStringLiteral("XML_EF")); }
QPushButton *XMLWindow::Print_PB() const { return Control<QPushButton>(QStringLiteral("Print_PB")); }
QPushButton *XMLWindow::Close_PB() const { return Control<QPushButton>(QStringLiteral("Close_PB")); }

void XMLWindow::Event_Open()
{
    // The window takes drops only once it is open; the text area refuses them so they reach this
    // window's handlers.
    FollowOpenProtocol(true);
    setAcceptDrops(true);
}

void XMLWindow::Event_Close()
{
    FollowCloseProtocol(QString(), true);
    if (gXMLWindow == this)
        gXMLWindow = nullptr;
}

void XMLWindow::Close_PB_Action()
{
    close();
}

void XMLWindow::Print_PB_Action()
{
    PrintReport();
}

void XMLWindow::Initialise(const QString &xml, const QString &fileType, const QString &file)
{
    // The given path and type are kept for the printed title; the label below shows the type the
    // reader found instead.
    pFile = file;
    pFileType = fileType;
    QTextEdit *area = XML_EF();
    DisplayXmlReader reader;
    reader.Initialise(area);
    {
        WaitCursor wait;
        // A text that fails before the document starts must not leave the last file's outline.
        area->clear();
        try {
            reader.Parse(xml);
            // On success the view starts at the first character, scrolled to the top and left.
            area->moveCursor(QTextCursor::Start);
            area->verticalScrollBar()->setValue(0);
            area->horizontalScrollBar()->setValue(0);
        } catch (const XmlReaderException &error) {
            const QColor black(0, 0, 0);
            const QColor red(255, 0, 0);
            Extensions::Append(area, QStringLiteral(" "), 0, 2, false, false, false, 11, black);
            Extensions::Append(area, QStringLiteral("XML Parsing Error : ") + error.Message, 0, 2, true, false, false,
                               11, red);
        }
    }
    area->setFocus();
    // After a parse error the area holds at least the message, so Print is enabled.
    Print_PB()->setEnabled(!area->document()->isEmpty());
    const QFileInfo info(file);
    FileDetails_ST()->setText(info.fileName() + QStringLiteral("  (File Type: ") + reader.GetFileType()
                              + QLatin1Char(')'));
    // With no file path the label still shows the type after an empty name, and no tool tip is
    // set.
    FileDetails_ST()->setToolTip(file.isEmpty() ? QString() : info.absoluteFilePath());
}

void XMLWindow::Initialise(const QString &file)
{
    QString text;
    try {
        FileHandler local;
        // The shared gFileHandler is used when set, otherwise a FileHandler made for this read.
        text = (gFileHandler ? gFileHandler : &local)->ReadFile(file, kDefaultEncoding);
    } catch (const FileIOException &error) {
        // On failure the error is reported when gError exists, and the return leaves the shown
        // text, path and type unchanged.
        if (gError)
            gError->DisplayUnreadableFile(error, nullptr, QFileInfo(file).fileName());
        return;
    }
    Initialise(text, QStringLiteral("Unknown"), file);
}

void XMLWindow::PrintReport()
{
    WaitCursor wait;
    // For pFile "/data/a.xml" and type "Unknown" the title is "a.xml (Unknown)"; the subtitle
    // gives the date and time in the locale's short format.
    const QString title = QFileInfo(pFile).fileName() + QStringLiteral(" (") + pFileType + QLatin1Char(')');
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const QString subtitle = QStringLiteral("Printed on ") + locale.toString(now.date(), QLocale::ShortFormat)
                             + QStringLiteral(" at ") + locale.toString(now.time(), QLocale::ShortFormat);
    Extensions::PrintText(XML_EF(), title, subtitle, true);
}

void XMLWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // A drag is accepted only when it carries a local file; the same test is made again on each
    // move.
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void XMLWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (!DroppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void XMLWindow::dropEvent(QDropEvent *event)
{
    // The drop is always accepted; Event_DropObject ignores one without a local file.
    event->acceptProposedAction();
    Event_DropObject(event->mimeData());
}

void XMLWindow::Event_DropObject(const QMimeData *item)
{
    const QString file = DroppedFile(item);
    if (!file.isEmpty())
        Initialise(file);
}
