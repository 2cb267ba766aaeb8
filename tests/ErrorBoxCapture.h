#pragma once

#include <functional>
#include <vector>

#include "ErrorReport.h"

// Records the error boxes the program would show instead of showing them, for as long as it
// lives.
class ErrorBoxCapture {
  public:
    ErrorBoxCapture() : saved_(ErrorBoxPresenter) {
        ErrorBoxPresenter = [this](const ErrorBox& box) { boxes.push_back(box); };
    }
    ~ErrorBoxCapture() { ErrorBoxPresenter = saved_; }
    ErrorBoxCapture(const ErrorBoxCapture&) = delete;
    ErrorBoxCapture& operator=(const ErrorBoxCapture&) = delete;

    std::vector<ErrorBox> boxes;

  private:
    std::function<void(const ErrorBox&)> saved_;
};
