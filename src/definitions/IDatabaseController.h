#pragma once

#include "definitions/ProcessObject.h"

#include <QString>

// What the database group asks of the back end it hands out, to check a definition's table and
// fields; DatabaseController, above this layer, is the full back end.
class IDatabaseController : public ProcessObject {
public:
    ~IDatabaseController() override = default;

    // Throws DatabaseControllerException when the database cannot be reached.
    virtual void Connect() = 0;
    // The tables of the connected database, comma-separated.
    virtual QString DBGetTableNames() = 0;
    // The fields of the current table (ODBC: names;types;keys;nulls, each comma-separated).
    virtual QString DBGetTableFieldNames() = 0;
};
