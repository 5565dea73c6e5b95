#pragma once

class QPushButton;

// Makes the button its window's default button (pressed by Return) only while it has the
// keyboard focus. It is not an auto-default button either: a dialog would keep the first of those
// as its default, and Return elsewhere would press it.
void DefaultWhileFocused(QPushButton *button);
