#pragma once

// What a parameter group's GetProcessObject hands out: the message source of the mail-source
// group or the database back end of the database group. Callers cast it to the interface they
// expect (IEmailController, DatabaseController), which derive from this class.
class ProcessObject {
public:
    virtual ~ProcessObject() = default;
};
