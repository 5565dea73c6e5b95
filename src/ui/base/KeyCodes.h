#pragma once

#include <QString>
#include <functional>

class QKeyEvent;

// The framework's key characters: a KeyDown event receives the key as a one-character text,
// special keys as the control codes below, so handlers test Asc(key) as the windows do.
class KeyCodes {
public:
    KeyCodes() = delete;

    static constexpr int kHome = 1;
    static constexpr int kEnter = 3;
    static constexpr int kEnd = 4;
    static constexpr int kHelp = 5;
    static constexpr int kBackspace = 8;
    static constexpr int kTab = 9;
    static constexpr int kPageUp = 11;
    static constexpr int kPageDown = 12;
    static constexpr int kReturn = 13;
    static constexpr int kEscape = 27;
    static constexpr int kLeftArrow = 28;
    static constexpr int kRightArrow = 29;
    static constexpr int kUpArrow = 30;
    static constexpr int kDownArrow = 31;
    static constexpr int kDelete = 127;

    // The key as the framework hands it to KeyDown; empty for a key that has no character
    // there (a modifier alone, a function key).
    static QString KeyString(const QKeyEvent *event);
    // The character code of a key text (its first character), 0 for an empty text.
    static int Asc(const QString &key);

    // The keys of the lists of files and definitions: Backspace and Delete delete the selected
    // item, Return opens it. True when the key was one of them.
    static bool HandleListKey(const QString &key, const std::function<void()> &deleteItem,
                              const std::function<void()> &openItem);
    // The keys of the windows that turn pages: Page Up turns forward, Page Down back. True when
    // the key was one of them.
    static bool HandlePagingKey(const QString &key, const std::function<void()> &pageUp,
                                const std::function<void()> &pageDown);
    // Page Up or Page Down without modifiers, which such a window takes before its controls.
    static bool IsPagingKey(const QKeyEvent *event);
};
