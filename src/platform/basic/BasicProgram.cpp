/*
 * Defaulted constructors and destructors, defined here so the unique_ptr members see complete
 * BasicStmt and BasicClass types.
 */
#include "platform/basic/BasicProgram.h"

#include "platform/basic/BasicClass.h"
#include "platform/basic/BasicNodes.h"

BasicFunction::BasicFunction() = default;
BasicFunction::~BasicFunction() = default;

BasicProgram::BasicProgram() = default;
BasicProgram::~BasicProgram() = default;
