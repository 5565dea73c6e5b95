#pragma once

// What the definition-control window offers the windows above it that start processing too:
// the editor's "Process Definition(s)" does exactly what the control window's button does.
class ProcessingStarter {
public:
    // The processing list holds a definition and no run is going on.
    virtual bool ProcessingMayStart() const = 0;
    virtual void ProcessDefinitions() = 0;

protected:
    ~ProcessingStarter() = default;
};
