#pragma once

#include <QString>
#include <functional>

// The steps of start-up that belong to windows and stores of other parts of the program.
// Each is set where its part is built; tests set them to fakes to watch the order and the
// choice of the first window. An unset step is skipped.
struct StartupHooks {
    // Called with each step's name as start-up reaches it.
    std::function<void(const QString &step)> Trace;
    std::function<void()> CreateReferenceHandler;
    std::function<void()> CreateFolderStores;
    std::function<void()> StartVersionCheck;
    std::function<void()> OpenProcessingWindow;
    // Tests only: stand in for the definitions store's processing list and main window.
    std::function<QString()> ProcessingList;
    std::function<void()> OpenMainWindow;

    static StartupHooks &Instance();
};
