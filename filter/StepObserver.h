#pragma once

// Hears of each item as it passes the steps of SearchInOrder, on the thread of each step, where
// a caller passes one in: a test holds a step back with it, so that a merge that lost the order
// shows on any machine. The program passes none.
class StepObserver {
  public:
    // `item` was made by the source, in the source's order.
    virtual void Made(const void* item) = 0;
    // `item` is about to be searched.
    virtual void BeforeSearch(const void* item) = 0;
    // `item` has been merged.
    virtual void Merged(const void* item) = 0;

  protected:
    ~StepObserver() = default;
};
