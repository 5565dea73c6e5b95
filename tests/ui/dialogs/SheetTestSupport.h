#pragma once

#include "platform/DialogSeam.h"

#include <QDialog>
#include <functional>
#include <gtest/gtest.h>

// Answers the question sheets a test opens: the next one is shown, the test's steps run on it
// (they should close it) and whatever is left open is closed.
class SheetTest : public ::testing::Test {
protected:
    void TearDown() override { DialogSeam::ClearAnswerers(); }

    void answerWith(std::function<void(QDialog *)> steps)
    {
        DialogSeam::SetAnswerer([this, steps](QDialog *dialog) {
            ++shown;
            dialog->show();
            steps(dialog);
            stillOpen = dialog->isVisible();
            if (stillOpen)
                dialog->close();
            return dialog->result();
        });
    }

    int shown = 0;
    // Whether the steps left the sheet open.
    bool stillOpen = false;
};
