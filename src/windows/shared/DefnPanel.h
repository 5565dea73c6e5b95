#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class BaseWindow;
class DefnParams;

// The base of the definition editor's pages: a panel that edits one group of a definition,
// tells its listener windows (test window, mail browsers) the values it shows after every
// edit, and raises Changed so the editor marks the page changed.
class DefnPanel : public QWidget {
    Q_OBJECT
public:
    explicit DefnPanel(QWidget *parent = nullptr);
    ~DefnPanel() override;

    // The pages call it after each user edit, only while gAllowChange is true; code that
    // corrects a page's values itself may call it regardless.
    virtual void TriggerChange();
    // Each window at most once; the most recently added is told first.
    virtual void AddListener(BaseWindow *window);
    virtual void NotifyWindowListeners();
    // A new group holding what the controls show; the kept group is not touched.
    virtual std::shared_ptr<DefnParams> CurrentValues();
    virtual void RemoveListener(BaseWindow *window);
    // Keeps the group itself (not a copy), or a new empty one when given none.
    virtual void Initialise(std::shared_ptr<DefnParams> params);
    // Appends its findings to gError; never raises for what it finds.
    virtual void Validate();
    // The number of the button pressed, 1 for the first caption.
    virtual qint32 QueryUser(const QString &message, const QString &arguments, QWidget *window);

    // What the editor window asks of every page. Save writes the controls into the kept group
    // and returns the group to store; Complete says whether the user may go on; Idle is the
    // page's periodic work; GetMode is answered by the database page only.
    virtual std::shared_ptr<DefnParams> Save();
    virtual bool Complete();
    virtual void Idle();
    virtual void SetInitialFocus();
    virtual qint32 GetMode();

    int ListenerCount() const { return pWindows.size(); }
    std::shared_ptr<DefnParams> Params() const { return pDefnParams; }

signals:
    void Changed(DefnPanel *panel);

protected:
    std::shared_ptr<DefnParams> pDefnParams;

private:
    QList<QPointer<BaseWindow>> pWindows;
};
