#pragma once

#include <oneapi/tbb/info.h>
#include <oneapi/tbb/parallel_pipeline.h>

#include <cstddef>
#include <memory>

#include "StepObserver.h"

// The shape of the load and of the search of loaded lines: a source makes items of work in the
// order of the text, each is searched on whichever core is free, and the items are merged one at
// a time in the order the source made them. The two differ only in their sources.

template <class Item>
using Step = tbb::filter<std::shared_ptr<Item>, std::shared_ptr<Item>>;

// A source of one step: `next()` gives the next item, or null once there is none.
template <class Item, class Next>
tbb::filter<void, std::shared_ptr<Item>> SerialSource(Next next) {
    return tbb::make_filter<void, std::shared_ptr<Item>>(tbb::filter_mode::serial_in_order,
                                                         [next](tbb::flow_control& control) {
                                                             std::shared_ptr<Item> item = next();
                                                             if (!item) control.stop();
                                                             return item;
                                                         });
}

// A step in which `work(Item&)` runs on several items at once, for a source of several steps.
template <class Item, class Work>
Step<Item> OnEveryCore(Work work) {
    return tbb::make_filter<std::shared_ptr<Item>, std::shared_ptr<Item>>(
        tbb::filter_mode::parallel, [work](std::shared_ptr<Item> item) {
            work(*item);
            return item;
        });
}

// A step in which `work(Item&)` takes the items one at a time, in the order the source made them.
template <class Item, class Work>
Step<Item> InOrder(Work work) {
    return tbb::make_filter<std::shared_ptr<Item>, std::shared_ptr<Item>>(
        tbb::filter_mode::serial_in_order, [work](std::shared_ptr<Item> item) {
            work(*item);
            return item;
        });
}

// A step in which `merge(Item&)` takes the items one at a time, in the order the source made
// them, and ends their way through the pipeline.
template <class Item, class Merge>
tbb::filter<std::shared_ptr<Item>, void> MergeInOrder(Merge merge) {
    return tbb::make_filter<std::shared_ptr<Item>, void>(
        tbb::filter_mode::serial_in_order, [merge](std::shared_ptr<Item> item) { merge(*item); });
}

// Items per core in flight: enough to keep every core busy while the items wait for their turn
// to be merged. The open and filter of the bench's log was no faster with twice as many, which
// only took more memory (when the load's long lines were given twice as many; to repeat:
// bench/run.py build-bench --against a build with 4).
inline constexpr int kItemsInFlightPerCore = 2;

// Runs the items of `source` through `search(Item&)` on every core, then through `merge(Item&)`
// one at a time in the order of the source, `perCore` items per core in flight. `observer`, where
// given, hears of each item at each step.
template <class Item, class Search, class Merge>
void SearchInOrder(const tbb::filter<void, std::shared_ptr<Item>>& source, Search search,
                   Merge merge, int perCore = kItemsInFlightPerCore,
                   StepObserver* observer = nullptr) {
    const auto inFlight = static_cast<size_t>(perCore * tbb::info::default_concurrency());
    if (!observer) {
        tbb::parallel_pipeline(inFlight,
                               source & OnEveryCore<Item>(search) & MergeInOrder<Item>(merge));
        return;
    }
    const auto made = InOrder<Item>([observer](Item& item) { observer->Made(&item); });
    const auto searched = OnEveryCore<Item>([observer, search](Item& item) {
        observer->BeforeSearch(&item);
        search(item);
    });
    const auto merged = MergeInOrder<Item>([observer, merge](Item& item) {
        merge(item);
        observer->Merged(&item);
    });
    tbb::parallel_pipeline(inFlight, source & made & searched & merged);
}
