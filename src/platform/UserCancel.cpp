/*
 * Watches the key presses and shortcut overrides that reach the application through one event
 * filter, and stamps the time of a Ctrl or Cmd with period. IsPending reads that stamp and lets it
 * lapse after a second; UserCancelled also clears it. Install runs at application start and again
 * on every query, but makes the filter only once.
 */
#include "platform/UserCancel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPointer>

namespace {

constexpr qint64 kPressLifetime = 1000;

class CancelKeyFilter : public QObject {
public:
    // Restarted by each press, so a second press only renews the second; invalidated when read
    // past its lifetime or cleared.
    QElapsedTimer pressed; // valid while a press is pending

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        // Qt reports the Mac's Cmd as Control, so this is the command key on every platform.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Period && key->modifiers().testFlag(Qt::ControlModifier))
            pressed.start();
        return false;
    }
};

QPointer<CancelKeyFilter> &Filter()
{
    static QPointer<CancelKeyFilter> filter;
    return filter;
}

}

void UserCancel::Install()
{
    QCoreApplication *application = QCoreApplication::instance();
    // The filter is a child of the application, so the QPointer turns null when the application
    // deletes it, and a later application gets a new filter.
    if (Filter() || !application)
        return;
    Filter() = new CancelKeyFilter;
    Filter()->setParent(application);
    application->installEventFilter(Filter());
}

namespace {
void InstallCancelKeyFilter()
{
    UserCancel::Install();
}
}
Q_COREAPP_STARTUP_FUNCTION(InstallCancelKeyFilter)

bool UserCancel::IsPending()
{
    Install();
    CancelKeyFilter *filter = Filter();
    if (!filter || !filter->pressed.isValid())
        return false;
    // Example: a press 1200 ms ago is past the 1000 ms lifetime, so it is forgotten here and no
    // press is reported.
    if (filter->pressed.elapsed() > kPressLifetime) {
        filter->pressed.invalidate();
        return false;
    }
    return true;
}

bool UserCancel::UserCancelled()
{
    const bool pending = IsPending();
    Clear();
    return pending;
}

void UserCancel::Clear()
{
    if (CancelKeyFilter *filter = Filter())
        filter->pressed.invalidate();
}
