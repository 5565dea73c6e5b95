/*
 * Loads saved window positions from an XML file in the preferences folder into the pWindow
 * dictionary when constructed, and writes the dictionary back on Close. GetState either records a
 * new window's current place or applies a saved one, cascading it off other windows' tops and
 * lefts, keeping a saved size only within the window's limits, and then bringing the window onto a
 * visible screen. SaveState refreshes a record from the window's current geometry and the given
 * RefCon. Screens come from the real display list unless SetScreenSource has installed a
 * replacement.
 */
#include "ui/base/WindowState.h"

#include "common/Globals.h"
#include "common/XMLFileEnvelope.h"
#include "errors/Errors.h"
#include "errors/FileIOException.h"
#include "platform/SystemFolders.h"
#include "platform/WindowList.h"
#include "services/FileHandler.h"
#include "ui/base/BaseWindow.h"
#include "ui/base/WindXmlReader.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace {

const QString kReadFailedTemplate = QStringLiteral(
    "Unable to retrieve window preferences.;+ has been unable to retrieve the window size and "
    "location preferences from the windows Preference file (*) because *.\rNB. The default "
    "window sizes and locations will be used.");
const QString kWriteFailedTemplate = QStringLiteral(
    "Unable to write the windows preferences.;+ has been unable to write the window size and "
    "location preferences file (*) because *. \rNB. Any changes to window sizes and locations "
    "that you may have made will not have been saved. ");

// A window this much inside a screen can still be grabbed and moved by the user.
constexpr int kOnScreenMargin = 20;

// A function-local static, made on first use, so an installed source lasts across calls; an empty
// function means none is set.
WindowState::ScreenSource &screenSource()
{
    static WindowState::ScreenSource source;
    return source;
}

void showError(const QString &messageTemplate, const QString &arguments)
{
    // Without an error display, read and write failures pass silently.
    if (gError)
        gError->Display(messageTemplate, 2, arguments);
}

// The half of a difference as the centring stores it: a half pixel goes up and left.
int half(int difference)
{
    // Integer division rounds toward zero; floor does not: half(5) is 2 but half(-5) is
    // floor(-2.5), which is -3.
    return int(std::floor(difference / 2.0));
}

}

WindowState::WindowState()
{
    // The path is built once here; the constructor then reads the file straight away.
    pWindowsFile = QDir(SystemFolders::Preferences()).filePath(QStringLiteral("Tillerby WindowStatus.xml"));
    LoadWindowState();
}

// ---- the file ----

void WindowState::LoadWindowState()
{
    // Clearing first means a reload never mixes old and new records; a missing file leaves the
    // store empty with no message.
    pWindow.Clear();
    if (!QFileInfo::exists(pWindowsFile))
        return;
    try {
        ReadAsXML();
    } catch (const XmlReaderException &) {
        showError(kReadFailedTemplate,
                  QFileInfo(pWindowsFile).fileName() + kSemiColon + QStringLiteral(" the file contains invalid XML"));
        // Records filed before the failure are dropped, so a partly read file yields no positions
        // at all.
        pWindow.Clear();
    } catch (const FileIOException &error) {
        showError(kReadFailedTemplate, Errors::Arguments({error.GetFileName(), error.GetReason()}));
        pWindow.Clear();
    }
}

void WindowState::ReadAsXML()
{
    FileHandler local;
    // The shared handler is used when one exists, a local one otherwise.
    FileHandler *handler = gFileHandler ? gFileHandler : &local;
    const QString text = handler->ReadFile(pWindowsFile, kDefaultEncoding);
    WindXmlReader reader;
    reader.Initialise(&pWindow);
    // The reader files each record into pWindow as its WindowDetails element ends.
    reader.Parse(text);
}

void WindowState::Close()
{
    SaveWindowState();
}

void WindowState::SaveWindowState()
{
    SaveAsXML();
}

void WindowState::SaveAsXML()
{
    try {
        XMLFileEnvelope document(QStringLiteral("WindowState"), QStringLiteral("Window Property Details"));
        for (const WindowDetails &details : pWindow.Values()) {
            document.StartElement(QStringLiteral("WindowDetails"));
            document.WriteValueElement(QStringLiteral("WindowName"), details.GetName());
            document.WriteValueElement(QStringLiteral("WindowHeight"), QString::number(details.GetHeight()));
            document.WriteValueElement(QStringLiteral("WindowWidth"), QString::number(details.GetWidth()));
            document.WriteValueElement(QStringLiteral("WindowTop"), QString::number(details.GetTop()));
            document.WriteValueElement(QStringLiteral("WindowLeft"), QString::number(details.GetLeft()));
            document.WriteValueElement(QStringLiteral("WindowRefCon"), details.GetRefCon());
            document.EndElement();
        }
        FileHandler local;
        FileHandler *handler = gFileHandler ? gFileHandler : &local;
        // The document is built in full before writing, so a failure while building leaves the old
        // file untouched.
        handler->WriteFile(pWindowsFile, document.ToString());
    } catch (const FileIOException &error) {
        showError(kWriteFailedTemplate, Errors::Arguments({error.GetFileName(), error.GetReason()}));
    } catch (const std::exception &) {
        // Quitting goes on whatever else went wrong with the positions.
    }
}

// ---- the windows ----

void WindowState::GetState(BaseWindow *window)
{
    if (!window)
        return;
    const QString identifier = window->GetIdentifier();
    const std::optional<WindowDetails> found = pWindow.Lookup(identifier);
    // On first sight the window's current geometry is recorded, without a RefCon, and the window
    // is not moved.
    if (!found) {
        WindowDetails details;
        details.SetName(identifier);
        details.SetTop(window->Top());
        details.SetLeft(window->Left());
        details.SetHeight(window->Height());
        details.SetWidth(window->Width());
        pWindow.Value(identifier, details);
        return;
    }
    // The saved top and left go through the cascade, so a window does not open exactly on another
    // listed window's top or left.
    window->SetTop(CheckTopPosition(found->GetTop()));
    window->SetLeft(CheckLeftPosition(found->GetLeft()));
    // With a minimum of 200 and a maximum of 800, a saved height of 300 is applied, while 900 is
    // ignored and the window keeps its current height.
    if (window->MinHeight() <= found->GetHeight() && found->GetHeight() <= window->MaxHeight())
        window->SetHeight(found->GetHeight());
    if (window->MinWidth() <= found->GetWidth() && found->GetWidth() <= window->MaxWidth())
        window->SetWidth(found->GetWidth());
    const QList<ScreenArea> screens = Screens();
    // With a single screen, a position beyond the available size recentres: available width 1280,
    // window width 400, left 1500 gives left = geometry.left + half(880) = geometry.left + 440.
    if (screens.size() == 1) {
        const ScreenArea &screen = screens.first();
        if (screen.available.width() < window->Left())
            window->SetLeft(screen.geometry.left() + half(screen.available.width() - window->Width()));
        if (screen.available.height() < window->Top())
            window->SetTop(screen.geometry.top() + half(screen.available.height() - window->Height()));
    }
    BringOntoScreen(window, screens);
}

// A saved place on a screen that is gone (or far off every screen) would open the window where
// nobody can see or reach it: such a window is centred on the main screen instead. A window still
// partly on a screen is brought wholly onto that screen, so its edges and buttons can be reached.
void WindowState::BringOntoScreen(BaseWindow *window, const QList<ScreenArea> &screens)
{
    // With no screens there is nothing to measure against, so the window stays where it is.
    if (screens.isEmpty())
        return;
    const QRect rect(window->Left(), window->Top(), window->Width(), window->Height());
    // The visible part needed is 20 pixels, or the whole side of a smaller window, but at least 1:
    // a window 10 wide needs 10.
    const int neededWidth = qMin(kOnScreenMargin, qMax(1, rect.width()));
    const int neededHeight = qMin(kOnScreenMargin, qMax(1, rect.height()));
    const ScreenArea *holder = nullptr;
    qint64 shown = 0;
    for (const ScreenArea &screen : screens) {
        const QRect seen = screen.available.intersected(rect);
        if (seen.width() < neededWidth || seen.height() < neededHeight)
            continue;
        // The screen showing the largest area wins; on a tie the earlier one is kept, and the
        // primary comes first.
        if (qint64(seen.width()) * seen.height() > shown) {
            shown = qint64(seen.width()) * seen.height();
            holder = &screen;
        }
    }
    // If no screen shows enough, the window is centred on the first screen's available area, which
    // is the primary's.
    if (!holder) {
        const QRect area = screens.first().available;
        window->SetLeft(area.left() + half(area.width() - window->Width()));
        window->SetTop(area.top() + half(area.height() - window->Height()));
        holder = &screens.first();
    }
    FitWithin(window, holder->available);
}

// The whole window, its menu bar included, inside the area: shrunk only where it is larger
// (never below its minimum), then moved in as a shown frame is.
void WindowState::FitWithin(BaseWindow *window, const QRect &area)
{
    if (window->Width() > area.width())
        window->SetWidth(qMax(window->MinWidth(), area.width()));
    // bar is how far the content's top lies below the geometry's top; the height check adds it
    // back.
    const int bar = window->Top() - window->geometry().top();
    // With an area height of 800 and a bar of 20, a height of 900 shrinks to 780, unless the
    // minimum is higher.
    if (window->Height() + bar > area.height())
        window->SetHeight(qMax(window->MinHeight(), area.height() - bar));
    const QRect whole = window->geometry();
    const QPoint corner = BaseWindow::FrameOnScreen(whole, area);
    if (corner.x() != whole.left())
        window->SetLeft(corner.x());
    // Only a changed coordinate is set; the top gets bar added back because SetTop takes the
    // content top, not the geometry's top.
    if (corner.y() != whole.top())
        window->SetTop(corner.y() + bar);
}

QString WindowState::GetRefCon(BaseWindow *window)
{
    if (!window)
        return QString();
    const std::optional<WindowDetails> found = pWindow.Lookup(window->GetIdentifier());
    // A null window, or one with no record, gets an empty RefCon.
    return found ? found->GetRefCon() : QString();
}

void WindowState::SaveState(BaseWindow *window, const QString &refCon)
{
    if (!window)
        return;
    const QString identifier = window->GetIdentifier();
    // Starts from the existing record or a blank one; all six fields are then overwritten.
    WindowDetails details = pWindow.Lookup(identifier, WindowDetails());
    details.SetName(identifier);
    details.SetRefCon(refCon);
    details.SetTop(window->Top());
    details.SetLeft(window->Left());
    details.SetHeight(window->Height());
    details.SetWidth(window->Width());
    pWindow.Value(identifier, details);
}

qint32 WindowState::CheckTopPosition(qint32 top)
{
    // With one or no listed window the value is returned unchanged.
    if (WindowList::WindowCount() <= 1)
        return top;
    for (int index = 0; index < WindowList::WindowCount(); ++index) {
        // With listed tops 40 and 60, a top of 40 becomes 60, the scan restarts, then it becomes
        // 80 and no further window matches.
        if (BaseWindow::ContentRectOf(WindowList::Window(index)).top() == top) {
            top += 20;
            // Setting the index to -1 restarts the scan at 0, so earlier windows are checked again
            // against the new value.
            index = -1;
        }
    }
    return top;
}

qint32 WindowState::CheckLeftPosition(qint32 left)
{
    if (WindowList::WindowCount() <= 1)
        return left;
    for (int index = 0; index < WindowList::WindowCount(); ++index) {
        if (BaseWindow::ContentRectOf(WindowList::Window(index)).left() == left) {
            left += 20;
            index = -1;
        }
    }
    return left;
}

// ---- screens ----

void WindowState::SetScreenSource(ScreenSource source)
{
    // Installing an empty function brings back the real screens.
    screenSource() = std::move(source);
}

QList<WindowState::ScreenArea> WindowState::Screens()
{
    if (screenSource())
        return screenSource()();
    QList<ScreenArea> screens;
    // The primary screen first, as the framework's Screen(0) is the main screen.
    QList<QScreen *> all = QGuiApplication::screens();
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        all.removeAll(primary);
        // The primary goes first, so BringOntoScreen's fallback and its ties favour the main
        // screen.
        all.prepend(primary);
    }
    for (QScreen *screen : std::as_const(all))
        screens.append({screen->geometry(), screen->availableGeometry()});
    return screens;
}
