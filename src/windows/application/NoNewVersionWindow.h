#pragma once

#include "windows/application/VersionWindow.h"

// Tells the user that the running version is the newest.
class NoNewVersionWindow : public VersionWindow {
    Q_OBJECT
public:
    // version: the running program's short version text.
    explicit NoNewVersionWindow(const QString &version);
};
