/*
 * Base behaviour shared by the definition editor's pages. It keeps a list of listener windows,
 * each at most once, and tells them of a page's values on every change, dropping windows that no
 * longer exist. TriggerChange notifies the listeners first and then emits Changed. The
 * page-specific calls are empty defaults here: CurrentValues returns nullptr, Save returns the
 * kept group, and Complete returns true. QueryUser asks a modal question and returns the chosen
 * option.
 */
#include "windows/shared/DefnPanel.h"

#include "common/Globals.h"
#include "definitions/DefnParams.h"
#include "ui/base/BaseWindow.h"
#include "ui/dialogs/QueryOptionWindow.h"
#include "ui/dialogs/WindowHandler.h"

DefnPanel::DefnPanel(QWidget *parent)
    : QWidget(parent)
{
}

DefnPanel::~DefnPanel() = default;

void DefnPanel::TriggerChange()
{
    NotifyWindowListeners();
    emit Changed(this);
}

void DefnPanel::AddListener(BaseWindow *window)
{
    // A window already in the list is not added again, so it is told once per change.
    for (const QPointer<BaseWindow> &listener : pWindows)
        if (listener == window)
            return;
    pWindows.append(window);
}

void DefnPanel::RemoveListener(BaseWindow *window)
{
    // Stops at the first match, which is the only one since AddListener refuses duplicates.
    for (qsizetype i = 0; i < pWindows.size(); ++i)
        if (pWindows[i] == window) {
            pWindows.removeAt(i);
            return;
        }
}

void DefnPanel::NotifyWindowListeners()
{
    // Downwards, so removing a closed window keeps the positions still to visit valid.
    for (qsizetype i = pWindows.size() - 1; i >= 0; --i) {
        BaseWindow *window = pWindows[i].data();
        if (gWindowHandler && gWindowHandler->WindowExists(window)) {
            // CurrentValues is called once for each listener, so each receives its own result.
            window->RefreshParameters(CurrentValues());
        } else {
            // Windows the window handler no longer knows, or with no handler at all, are dropped
            // instead of being told.
            pWindows.removeAt(i);
        }
    }
}

std::shared_ptr<DefnParams> DefnPanel::CurrentValues()
{
    return nullptr;
}

void DefnPanel::Initialise(std::shared_ptr<DefnParams>)
{
}

void DefnPanel::Validate()
{
}

std::shared_ptr<DefnParams> DefnPanel::Save()
{
    return pDefnParams;
}

bool DefnPanel::Complete()
{
    return true;
}

void DefnPanel::Idle()
{
}

void DefnPanel::SetInitialFocus()
{
}

qint32 DefnPanel::GetMode()
{
    return 0;
}

qint32 DefnPanel::QueryUser(const QString &message, const QString &arguments, QWidget *window)
{
    // A QPointer is used so that a dialog destroyed while it is shown reads as null rather than
    // dangling. In that case the answer is 0.
    QPointer<QueryOptionWindow> question = new QueryOptionWindow(message, arguments, window);
    question->ShowModalWithin(window);
    const qint32 option = question ? question->GetOption() : 0;
    // Deleting a null QPointer's data deletes nothing.
    delete question.data();
    return option;
}
