#include "platform/basic/BasicProgram.h"

#include "platform/basic/BasicNodes.h"

BasicFunction::BasicFunction() = default;
BasicFunction::~BasicFunction() = default;
