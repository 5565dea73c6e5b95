#include "ui/base/DefaultWhileFocused.h"

#include <QEvent>
#include <QObject>
#include <QPushButton>

namespace {

class DefaultWhileFocusedFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *button = qobject_cast<QPushButton *>(watched)) {
            if (event->type() == QEvent::FocusIn)
                button->setDefault(true);
            else if (event->type() == QEvent::FocusOut)
                button->setDefault(false);
        }
        return false;
    }
};

}

void DefaultWhileFocused(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(false);
    button->installEventFilter(new DefaultWhileFocusedFilter(button));
}
