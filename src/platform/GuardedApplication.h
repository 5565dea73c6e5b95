#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The Qt application whose event dispatch never lets an exception through: whatever a slot,
// timer or event handler throws is handed to the last-resort handler instead.
class GuardedApplication : public QApplication {
    Q_OBJECT
public:
    // Returns true when the program is to carry on.
    using Handler = std::function<bool(const std::exception &)>;

    GuardedApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    static void SetUnhandledExceptionHandler(Handler handler);
    // Hands an exception to the last-resort handler; used by fiber entries and other guards.
    static void HandleUnhandledException(const std::exception &error);
};
