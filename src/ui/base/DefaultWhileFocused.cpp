/*
 * An event filter moves the dialog's default role onto the button while it holds the focus. On
 * focus in, it remembers the window's current default and takes that role. On focus out, it gives
 * the role back.
 */
#include "ui/base/DefaultWhileFocused.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QPushButton>

namespace {

class DefaultWhileFocusedFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *button = qobject_cast<QPushButton *>(watched);
        if (!button)
            return false;
        if (event->type() == QEvent::FocusIn && !button->isDefault()) {
            // A dialog has one default button: taking it clears the window's own (Next), which
            // comes back when the focus leaves.
            pWindowDefault = nullptr;
            // The window() check skips buttons in nested windows, which have their own default.
            for (QPushButton *other : button->window()->findChildren<QPushButton *>())
                if (other != button && other->isDefault() && other->window() == button->window())
                    pWindowDefault = other;
            button->setDefault(true);
        } else if (event->type() == QEvent::FocusOut && button->isDefault()) {
            button->setDefault(false);
            if (pWindowDefault)
                pWindowDefault->setDefault(true);
            pWindowDefault = nullptr;
        }
        // Returns false always, so the button still receives its focus events.
        return false;
    }

private:
    // A QPointer, so a default button deleted in the meantime reads as null and is not restored.
    QPointer<QPushButton> pWindowDefault;
};

}

void DefaultWhileFocused(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    // The filter is parented to the button and is deleted with it.
    button->installEventFilter(new DefaultWhileFocusedFilter(button));
}
