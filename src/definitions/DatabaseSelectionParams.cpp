#include "definitions/DatabaseSelectionParams.h"

DatabaseSelectionParams::DatabaseSelectionParams(const QString &name) : DefnParams(name) {}
