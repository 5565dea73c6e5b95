/*
 * Answers whether modifier keys and a few other keys are down at this moment. Modifiers come from
 * the window system when it can be asked. Otherwise, and for every other key, they come from a
 * KeyTracker that works as an application-wide event filter and records state from key, mouse and
 * wheel events. The tracker is made once and parented to the application, either by the startup
 * function or by the first query. It is reached through a QPointer, so a destroyed tracker reads
 * as null and counts as nothing held.
 */
#include "platform/Keyboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QSet>

namespace {

// This is a Mac virtual key code, and heldKeys stores codes like this one rather than Qt keys.
constexpr int kMacPeriodKey = 47;

// Gives -1 for every key that is not followed, so heldKeys only ever holds the period key's code.
int MacKeyCode(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Period:
        return kMacPeriodKey;
    default:
        return -1;
    }
}

Qt::KeyboardModifier ModifierOfKey(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

class KeyTracker : public QObject {
public:
    // The filter's own copy of the modifiers, used where the platform cannot be asked.
    Qt::KeyboardModifiers modifiers;
    QSet<int> heldKeys;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride: // a shortcut that takes the key swallows its KeyPress
            Note(static_cast<QKeyEvent *>(event), true);
            break;
        case QEvent::KeyRelease: {
            auto *key = static_cast<QKeyEvent *>(event);
            // Auto-repeat sends releases while the key is still down, and counting them would drop
            // a held key.
            if (!key->isAutoRepeat())
                Note(key, false);
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            // Mouse and wheel events carry the current modifiers, which catches changes made
            // without any key event reaching the filter.
            modifiers = static_cast<QInputEvent *>(event)->modifiers();
            break;
        case QEvent::ApplicationDeactivate:
            // Releases made while another program has focus never reach us.
            modifiers = Qt::NoModifier;
            heldKeys.clear();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Note(QKeyEvent *key, bool down)
    {
        // A modifier key's own event does not reliably carry its new state.
        modifiers = key->modifiers();
        // For example, a Shift press may arrive with ShiftModifier still clear, so the flag is set
        // from the key itself; its release clears the flag.
        if (const Qt::KeyboardModifier modifier = ModifierOfKey(key->key()); modifier != Qt::NoModifier)
            modifiers.setFlag(modifier, down);
        if (const int code = MacKeyCode(key->key()); code >= 0) {
            if (down)
                heldKeys.insert(code);
            else
                heldKeys.remove(code);
        }
    }
};

QPointer<KeyTracker> &Tracker()
{
    static QPointer<KeyTracker> tracker;
    return tracker;
}

Qt::KeyboardModifiers Modifiers()
{
    // Where the window system can be asked, ask it; the offscreen and minimal platforms only
    // echo the last event, so there the filter's record is the answer.
    const QString platform = QGuiApplication::platformName();
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && platform != QLatin1String("offscreen")
        && platform != QLatin1String("minimal"))
        return QGuiApplication::queryKeyboardModifiers();
    // Installing here covers a query made before the startup function ran. With no application
    // object the tracker stays null and no modifier counts as down.
    Keyboard::Install();
    return Tracker() ? Tracker()->modifiers : Qt::NoModifier;
}

#ifdef Q_OS_MACOS
// Qt reports Cmd as Control and the Control key as Meta on the Mac.
constexpr Qt::KeyboardModifier kControlKey = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kControlKey = Qt::ControlModifier;
#endif

}

void Keyboard::Install()
{
    QCoreApplication *application = QCoreApplication::instance();
    // A second call, or a call made before any application exists, does nothing.
    if (Tracker() || !application)
        return;
    Tracker() = new KeyTracker;
    // Parented to the application, so it is deleted with the application and the QPointer then
    // reads null.
    Tracker()->setParent(application);
    application->installEventFilter(Tracker());
}

namespace {
void InstallKeyTracker()
{
    Keyboard::Install();
}
}
Q_COREAPP_STARTUP_FUNCTION(InstallKeyTracker)

bool Keyboard::AsyncOSKey()
{
    // Qt's Control flag is Cmd on the Mac and Ctrl elsewhere, so this tests the platform's command
    // key.
    return Modifiers().testFlag(Qt::ControlModifier);
}

bool Keyboard::AsyncCommandKey()
{
    return AsyncOSKey();
}

bool Keyboard::AsyncOptionKey()
{
    return Modifiers().testFlag(Qt::AltModifier);
}

bool Keyboard::AsyncShiftKey()
{
    return Modifiers().testFlag(Qt::ShiftModifier);
}

bool Keyboard::AsyncControlKey()
{
    return Modifiers().testFlag(kControlKey);
}

bool Keyboard::AsyncKeyDown(int macKeyCode)
{
    Install();
    return Tracker() && Tracker()->heldKeys.contains(macKeyCode);
}
