#include "definitions/NotificationEmailParams.h"

NotificationEmailParams::NotificationEmailParams(const QString &name) : DefnParams(name) {}
