#pragma once

#include "definitions/DefnParams.h"

// The notification group: the e-mail a definition sends for each processed message.
class NotificationEmailParams : public DefnParams {
public:
    explicit NotificationEmailParams(const QString &name);
    using DefnParams::Validate;

    // When a notification is to be sent: recipient, sender (and its form), subject and text.
    void Validate(Definition *definition) override;
};
