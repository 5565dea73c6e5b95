#pragma once

#include "definitions/DefnParams.h"

#include <QByteArray>
#include <optional>

// The notification group: the e-mail a definition sends for each processed message.
class NotificationEmailParams : public DefnParams {
public:
    explicit NotificationEmailParams(const QString &name);
    using DefnParams::Validate;

    // When a notification is to be sent: recipient, sender (and its form), subject and text.
    void Validate(Definition *definition) override;

    // The group's values decoded, as the notification page holds them.
    struct Values {
        bool send = false;
        QString from;
        // The selected send mode; none when no button is selected.
        std::optional<qint32> sendMode;
        QString text;
        QByteArray styles;
        QString alignments;
        QString html;
        QString to;
        QString cc;
        QString subject;
    };
    // An absent key reads as empty, a mode that is no number as 0.
    static Values Read(const DefnParams &group);
    // Switched on: every key (the mode only when there is one, else the stored one stays).
    // Switched off: "False" and nothing else, so the letter and addresses leave the file.
    static void Write(DefnParams &group, const Values &values);
    // The switch is on for "True" in any letter case only.
    static bool IsOn(const QString &value);

    static inline const QString kGroupName = QStringLiteral("NotificationEmailDetails");
    // Reported, with no arguments, for a From address that is not an e-mail address.
    static const QString kInvalidFromMessage;
};
