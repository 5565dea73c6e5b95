#pragma once

#include "errors/ApplicationException.h"

// A variable's start or end pattern that does not compile, or whose search the engine gave up
// on for a message's text: the variable has no value for that message, so the message fails
// rather than have that value stored empty.
class EmailPatternException : public EmailException {
public:
    using EmailException::EmailException;
};
