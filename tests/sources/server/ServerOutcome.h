/*
 * Turns the end of a session operation into a value that tests can compare. Attempt runs the
 * operation and maps each of four caught exception types to a kind string with that exception's
 * message, and leaves the kind at "none" when nothing is thrown.
 */
#pragma once

#include "errors/EmailControllerException.h"
#include "errors/EmailServerDisconnectionException.h"
#include "platform/CancelException.h"

#include <QString>
#include <functional>

// What a session operation ended in, for tests that compare outcomes in tables.
struct ServerOutcome {
    QString kind = QStringLiteral("none"); // none, controller, disconnection, no-internet, cancel
    QString message;
};

inline ServerOutcome Attempt(const std::function<void()> &operation)
{
    ServerOutcome outcome;
    try {
        operation();
    } catch (const EmailControllerException &error) {
        outcome = {QStringLiteral("controller"), error.GetErrorMessage()};
    } catch (const EmailServerDisconnectionException &error) {
        outcome = {QStringLiteral("disconnection"), error.GetErrorMessage()};
    } catch (const NoInternetException &error) {
        outcome = {QStringLiteral("no-internet"), error.GetErrorMessage()};
    } catch (const CancelException &) {
        // A cancel carries no message, so the message stays empty. An exception of any other type
        // is not caught and leaves Attempt.
        outcome.kind = QStringLiteral("cancel");
    }
    return outcome;
}
