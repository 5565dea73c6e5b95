#pragma once

// The owner of an Idle timer: its Idle runs on the main thread after every period.
// Inside a class that implements Idler the member Idle() hides the timer class, so such a
// class names the timer as ::Idle.
class Idler {
public:
    virtual ~Idler() = default;
    virtual void Idle() = 0;
};
