#pragma once

#include "ui/dialogs/ErrorWindowBase.h"

// The error window shown while a program window is open: a sheet on that window, or on its
// own when no window is given.
class SheetErrorWindow : public ErrorWindowBase {
    Q_OBJECT
public:
    explicit SheetErrorWindow(std::shared_ptr<ErrorList> list, QWidget *parent = nullptr);
};
