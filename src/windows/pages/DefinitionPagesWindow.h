#pragma once

#include "ui/base/BaseWindow.h"

#include <QString>

class DefnPanel;

// The definition wizard as the windows it opens know it: the definition's name and its pages.
// The definition and variable tests read the pages through it, so they need not know the wizard.
class DefinitionPagesWindow : public BaseWindow {
    Q_OBJECT
public:
    using BaseWindow::BaseWindow;

    // The pages of the wizard, in the order it shows them.
    enum Page {
        kNamePage = 0,
        kEmailPage,
        kEmailSelectionPage,
        kVariablesPage,
        kDatabasePage,
        kDatabaseSelectionPage,
        kMappingPage,
        kNotificationPage,
        kAppleScriptPage,
        kFinalPage,
        kPageCount
    };

    virtual QString GetDefinitionName() const = 0;
    // The pages, null for a step whose page does not exist.
    virtual DefnPanel *Page(int page) const = 0;
    DefnPanel *EmailDetails_PN() const { return Page(kEmailPage); }
    DefnPanel *EmailSelection_PN() const { return Page(kEmailSelectionPage); }
    DefnPanel *Variables_PN() const { return Page(kVariablesPage); }
    DefnPanel *DatabaseDetails_PN() const { return Page(kDatabasePage); }
    DefnPanel *DatabaseSelection_PN() const { return Page(kDatabaseSelectionPage); }
    DefnPanel *Mapping_PN() const { return Page(kMappingPage); }
    DefnPanel *NotificationEmail_PN() const { return Page(kNotificationPage); }
    DefnPanel *AppleScriptPanel_PN() const { return Page(kAppleScriptPage); }
};
