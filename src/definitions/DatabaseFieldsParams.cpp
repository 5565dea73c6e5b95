#include "definitions/DatabaseFieldsParams.h"

DatabaseFieldsParams::DatabaseFieldsParams(const QString &name) : DefnParams(name) {}
