#pragma once

#include "ui/dialogs/ErrorWindowBase.h"

// The error window shown when no program window is open: a titled, movable modal dialog.
class ModalErrorWindow : public ErrorWindowBase {
    Q_OBJECT
public:
    explicit ModalErrorWindow(std::shared_ptr<ErrorList> list, QWidget *parent = nullptr);
};
