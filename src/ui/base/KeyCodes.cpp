/*
 * Turns a Qt key event into the framework's one-character key text, then lets list and paging
 * windows act on that text by its first character code. KeyString maps special keys to the control
 * codes, gives function keys no text, and rebuilds letters that a held command key turned into
 * control characters; Asc reads the code back, and HandleListKey and HandlePagingKey switch on it.
 */
#include "ui/base/KeyCodes.h"

#include <QKeyEvent>

QString KeyCodes::KeyString(const QKeyEvent *event)
{
    int code = 0;
    switch (event->key()) {
    case Qt::Key_Home: code = kHome; break;
    case Qt::Key_Enter: code = kEnter; break;
    case Qt::Key_End: code = kEnd; break;
    case Qt::Key_Help: code = kHelp; break;
    case Qt::Key_Backspace: code = kBackspace; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: code = kTab; break;
    case Qt::Key_PageUp: code = kPageUp; break;
    case Qt::Key_PageDown: code = kPageDown; break;
    case Qt::Key_Return: code = kReturn; break;
    case Qt::Key_Escape: code = kEscape; break;
    case Qt::Key_Left: code = kLeftArrow; break;
    case Qt::Key_Right: code = kRightArrow; break;
    case Qt::Key_Up: code = kUpArrow; break;
    case Qt::Key_Down: code = kDownArrow; break;
    case Qt::Key_Delete: code = kDelete; break;
    default: break;
    }
    // Tab and Backtab both give kTab; Enter and Return stay apart, as 3 and 13.
    if (code)
        return QString(QChar(code));
    // Checked after the special keys, so a function key returns empty whatever text Qt gives it.
    if (event->key() >= Qt::Key_F1 && event->key() <= Qt::Key_F35)
        return QString();
    const QString text = event->text();
    // With the command key held Qt gives a letter as a control character; the framework
    // gives the letter, leaving the modifier to be tested apart.
    if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z
        && (text.isEmpty() || text.at(0).unicode() < 32)) {
        // Example: Ctrl+C gives Key_C with a control character as text, so the result is "c", or
        // "C" with Shift held.
        const QChar letter(char16_t(u'a' + (event->key() - Qt::Key_A)));
        return event->modifiers().testFlag(Qt::ShiftModifier) ? QString(letter.toUpper()) : QString(letter);
    }
    return text;
}

int KeyCodes::Asc(const QString &key)
{
    return key.isEmpty() ? 0 : key.at(0).unicode();
}

bool KeyCodes::HandleListKey(const QString &key, const std::function<void()> &deleteItem,
                             const std::function<void()> &openItem)
{
    // An empty key gives 0, which matches no case, so no callback runs and the result is false.
    switch (Asc(key)) {
    case kBackspace:
    case kDelete:
        deleteItem();
        return true;
    case kReturn:
        openItem();
        return true;
    default:
        return false;
    }
}

bool KeyCodes::HandlePagingKey(const QString &key, const std::function<void()> &pageUp,
                               const std::function<void()> &pageDown)
{
    switch (Asc(key)) {
    case kPageUp:
        pageUp();
        return true;
    case kPageDown:
        pageDown();
        return true;
    default:
        return false;
    }
}

bool KeyCodes::IsPagingKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) && event->modifiers() == Qt::NoModifier;
}
