#pragma once

#include "errors/EmailControllerException.h"

// The server refused a command on one message (an IMAP "NO") and the session stays in step:
// the message keeps its place, and the next one can still be read.
class EmailRefusedException : public EmailControllerException {
public:
    using EmailControllerException::EmailControllerException;
};

// The server handed out a message that cannot be read (no text at all, or answers that cannot be
// told apart from another message's): it fails alone, and the messages after it can be read.
class UnreadableEmailException : public EmailControllerException {
public:
    using EmailControllerException::EmailControllerException;
};

// The message is no longer at the source (another client removed it): nothing is left to read or
// to act on, and the messages after it can be read.
class EmailGoneException : public EmailControllerException {
public:
    using EmailControllerException::EmailControllerException;
};
