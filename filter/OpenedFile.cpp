/*
 * Keeps lines that point into a leased file mapping usable when another program is about to change
 * the file: they are copied into memory, and only then is the lease given back. ChangedElsewhere
 * handles a notice in one of two ways. While work runs it only cancels it, and WorkUnderWay's
 * destructor queues the call again; otherwise MoveOff, MoveEachOff and CopyLinesOff do the move at
 * once. MoveLinesOff takes the same path for a file given by name.
 */
#include "OpenedFile.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "Memory.h"

OpenedFile::WorkUnderWay::WorkUnderWay(OpenedFile& file, Progress& progress) : file_(file) {
    file_.work_ = &progress;
}

OpenedFile::WorkUnderWay::~WorkUnderWay() {
    // Cleared first, because ChangedElsewhere moves lines only when no work is registered.
    file_.work_ = nullptr;
    // A change asked elsewhere stopped the work: the lines move off the file now, once the
    // handler that ran the work has ended.
    if (!file_.workStoppedBy_.empty()) {
        file_.window_.RunLater([&file = file_] { file.ChangedElsewhere(); });
    }
}

OpenedFile::OpenedFile(TStringList& lines, Window& window) : lines_(lines), window_(window) {}

int OpenedFile::ChangeNotices() {
    return files::LeaseBreakNotices();
}

void OpenedFile::ChangedElsewhere() {
    files::TakeLeaseBreakNotices();
    // The lines are moving off already: changes it has not seen are handled once it ends.
    if (movingOff_) {
        changedWhileMovingOff_ = true;
        return;
    }
    const auto breaking = [](const files::LeasedMapping& mapping) { return mapping.Breaking(); };
    if (work_) {
        // The work may read the file's bytes where they lie: it ends first (WorkUnderWay then
        // calls this again), well within the time the system gives.
        for (const auto& mapping : files::LiveMappings()) {
            // The first breaking file found gives the name; that name being set is also what makes
            // the destructor of WorkUnderWay call back.
            if (breaking(*mapping) && workStoppedBy_.empty()) workStoppedBy_ = mapping->FileName();
        }
        if (!workStoppedBy_.empty()) work_->Cancellation().Cancel();
        return;
    }
    // Emptied before the move, so that work ending later does not queue another call for a stop
    // already dealt with.
    const std::string stoppedBy = std::exchange(workStoppedBy_, {});
    MoveOff(breaking);
    if (!stoppedBy.empty()) {
        TellLater(FormatMessage(
            "The file %s is being changed by another program: the work under way was stopped.",
            stoppedBy));
    }
}

void OpenedFile::MoveLinesOff(const std::string& fileName) {
    MoveOff([&](const files::LeasedMapping& mapping) { return mapping.IsOf(fileName); });
}

void OpenedFile::MoveOff(const Which& which) {
    StopWarming();
    movingOff_ = true;
    const auto ended = [this] {
        movingOff_ = false;
        // Queued rather than called here, so that a new move starts only after this one has
        // unwound, also when it ends in an exception.
        if (std::exchange(changedWhileMovingOff_, false)) {
            window_.RunLater([this] { ChangedElsewhere(); });
        }
    };
    try {
        MoveEachOff(which);
    } catch (...) {
        ended();
        throw;
    }
    ended();
}

void OpenedFile::MoveEachOff(const Which& which) {
    for (const auto& mapping : files::LiveMappings()) {
        if (!which(*mapping)) continue;
        if (lines_.Holds(mapping)) {
            CopyLinesOff(mapping);
            // The copy reads every byte: a file cut regardless shows here.
            TellIfCut(*mapping);
        }
        // Comes after the copy, since the lines point into the mapping until then. A mapping that
        // holds none of the lines gives its lease back without a copy.
        mapping->GiveBackLease();
    }
}

void OpenedFile::CopyLinesOff(const std::shared_ptr<files::LeasedMapping>& mapping) {
    const std::string_view bytes = mapping->Bytes();
    // Weighed before it is touched, as the load is.
    memory::Budget budget(memory::AvailableBytes());
    bool memoryForCopy = true;
    bool copied = false;
    Progress progress;
    try {
        window_.KeepLinesAsLongWork(mapping->FileName(), progress, [&] {
            copied = lines_.CopyLinesWithin(bytes, mapping, budget, progress);
        });
    } catch (const std::bad_alloc&) {
        memoryForCopy = false;
    }
    // Two ways lead past this: memory ran out, or CopyLinesWithin returned false. Either way the
    // list is emptied, so the caller can go on to give back the lease.
    if (copied) return;
    lines_.Clear();
    TellLater(FormatMessage(memoryForCopy
                                ? "The file %s is being changed by another program: only the "
                                  "lines shown were kept."
                                : "The file %s is being changed by another program, and there "
                                  "is not enough memory to keep its lines: only the lines "
                                  "shown were kept.",
                            mapping->FileName()));
}

void OpenedFile::TellOfFilesCut() {
    for (const auto& mapping : files::LiveMappings()) {
        if (lines_.Holds(mapping)) TellIfCut(*mapping);
    }
}

void OpenedFile::TellIfCut(files::LeasedMapping& mapping) {
    if (mapping.TakeLostEnd()) {
        TellLater(FormatMessage(
            "The file %s became shorter while it was in use; its lines past the new end read "
            "as NUL bytes.",
            mapping.FileName()));
    }
}

void OpenedFile::TellLater(const std::string& message) {
    // The exception is thrown from the queued call, so the move that reports it runs to its end
    // first.
    window_.RunLater([message] { throw ENotice(message); });
}

void OpenedFile::StartWarming() {
    std::vector<std::shared_ptr<files::LeasedMapping>> held;
    for (auto& mapping : files::LiveMappings()) {
        if (lines_.Holds(mapping)) held.push_back(std::move(mapping));
    }
    if (held.empty()) return;
    // The thread shares ownership of the mappings, so they outlive its reads. Assigning over a
    // thread that still runs asks it to stop and waits for it.
    warming_ = std::jthread([held = std::move(held)](std::stop_token stop) {
        for (const auto& mapping : held) mapping->WarmPages(stop);
    });
}
