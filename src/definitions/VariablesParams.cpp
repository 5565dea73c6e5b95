#include "definitions/VariablesParams.h"

VariablesParams::VariablesParams(const QString &name) : DefnParams(name) {}
