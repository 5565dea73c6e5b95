#pragma once

#include "errors/EmailControllerException.h"

// The server refused a command on one message (an IMAP "NO") and the session stays in step:
// the message keeps its place, and the next one can still be read.
class EmailRefusedException : public EmailControllerException {
public:
    using EmailControllerException::EmailControllerException;
};

// The server handed out a message with no text at all: nothing can be read from it, but the
// messages after it can.
class EmptyEmailException : public EmailControllerException {
public:
    using EmailControllerException::EmailControllerException;
};
