#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "TestSupport.h"

// Some failures can only be provoked in a process of their own: permission bits stop nobody
// who runs as root (as CI does), and resource limits would hold for the rest of the tests.

// Exit codes of the child processes.
constexpr int kExpectedError = 0;
constexpr int kOtherError = 1;
constexpr int kNoError = 2;
constexpr int kCannotSwitchUser = 3;

// The wait status of `child` once it has ended, within about `milliseconds`; nothing when it had
// not, and it was killed.
inline std::optional<int> StatusWithin(pid_t child, int milliseconds) {
    int status = 0;
    for (int waited = 0; waitpid(child, &status, WNOHANG) != child; waited += 10) {
        if (waited >= milliseconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return std::nullopt;
        }
        usleep(10000);
    }
    return status;
}

// Whether `handle` is readable now.
inline bool ReadableNow(int handle) {
    pollfd watched{handle, POLLIN, 0};
    return poll(&watched, 1, 0) == 1;
}

// Waits, however long it takes, until `handle` becomes readable or the process `child` ends;
// true for the first. A writer that the lease holds back ends only once the lease is given back,
// or once the system takes it back after its lease break time: the notice must come before.
inline bool ReadableBeforeTheEndOf(int handle, pid_t child) {
    const int childHandle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    if (childHandle < 0) return false;
    pollfd watched[2] = {{handle, POLLIN, 0}, {childHandle, POLLIN, 0}};
    int ready = 0;
    // The signal that brings the notice breaks the wait for it. The wait is cut into short ones
    // all the same: ThreadSanitizer holds a signal back until the thread next enters a call it
    // watches, and a wait that began before that would last until the writer's end.
    while ((ready = poll(watched, 2, 100)) == 0 || (ready < 0 && errno == EINTR)) {
    }
    close(childHandle);
    return ready > 0 && (watched[0].revents & POLLIN) != 0;
}

// Runs `body` in a child process and returns its exit code; -1 when it did not exit, or hung
// for a minute and was killed (a fork of a threaded process may find a lock held for good).
inline int ExitCodeInChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    const std::optional<int> status = StatusWithin(child, 60000);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

// Whether `action` raises an Exception with exactly the `expected` message, as an exit code.
inline int ExitCodeForError(const std::function<void()>& action, const std::string& expected) {
    const std::string message = ErrorOf(action);
    if (message.empty()) return kNoError;
    return message == expected ? kExpectedError : kOtherError;
}

// The unprivileged user and group "nobody".
constexpr uid_t kNobody = 65534;

// In a child: becomes a user whom permission bits stop. Root becomes "nobody"; a normal user
// already is one. False when root cannot switch.
inline bool BecomeUnprivileged() {
    return geteuid() != 0 || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

// In a child: becomes "nobody", another user than the one who made the test's files. Only root
// can; false for a normal user, whose test must then be skipped.
inline bool BecomeAnotherUser() {
    return geteuid() == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

// The address space this process takes now, in bytes: a limit just above it lets through only
// what the test means to allow.
inline rlim_t AddressSpaceNow() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A memory cgroup of a test's own, below the one the test runs in (cgroup v2, else v1's memory
// hierarchy), limited to `limit` bytes without swap: children that join it see that limit as the
// kernel enforces it, killing a process that touches more. It can be made only as root and where
// the memory controller reaches the test's cgroup; Made() says whether it was. Removed when it
// goes, once every child that joined it has ended.
class MemoryCgroup {
  public:
    explicit MemoryCgroup(int64_t limit) {
#if defined(__SANITIZE_THREAD__)
        // Its shadow memory, several times what the program takes, counts against the limit.
        whyNot_ = "ThreadSanitizer's memory would count against the cgroup's limit";
        return;
#endif
        const auto [parent, limitFile, swapFile] = Own();
        const std::string path = parent + "/test." + std::to_string(getpid());
        if (parent.empty() || mkdir(path.c_str(), 0755) != 0) {
            whyNot_ = "no memory cgroup can be made here (root only)";
            return;
        }
        path_ = path;
        // v1 takes its limit of memory and swap together only once the memory limit is set.
        std::ofstream(path_ + "/" + limitFile) << limit;
        if (std::filesystem::exists(path_ + "/" + swapFile)) {
            std::ofstream(path_ + "/" + swapFile) << (swapFile == "memory.swap.max" ? 0 : limit);
        }
        if (ReadFile(path_ + "/" + limitFile) != std::to_string(limit) + "\n") {
            Remove();
            whyNot_ = "the memory cgroup takes no limit";
        }
    }
    MemoryCgroup(const MemoryCgroup&) = delete;
    MemoryCgroup& operator=(const MemoryCgroup&) = delete;
    ~MemoryCgroup() {
        Remove();
    }

    bool Made() const {
        return !path_.empty();
    }
    // Why it was not made, for the test's skip.
    const std::string& WhyNotMade() const {
        return whyNot_;
    }
    // In a child: moves the calling process into the cgroup; false where it cannot.
    bool Join() const {
        std::ofstream procs(path_ + "/cgroup.procs");
        procs << getpid() << std::flush;
        return procs.good();
    }

  private:
    struct Files {
        std::string folder;  // none where the test runs in no memory cgroup
        std::string limit;
        std::string swap;
    };
    // The memory cgroup this process runs in, from /proc/self/cgroup ("0::path" under v2 where
    // its memory controller is on, "n:memory:path" under v1).
    static Files Own() {
        std::ifstream file("/proc/self/cgroup");
        for (std::string line; std::getline(file, line);) {
            const std::string path = line.substr(line.find(':', line.find(':') + 1) + 1);
            if (line.starts_with("0::") &&
                std::filesystem::exists("/sys/fs/cgroup" + path + "/memory.max")) {
                return {"/sys/fs/cgroup" + path, "memory.max", "memory.swap.max"};
            }
            if (line.find(":memory:") != std::string::npos) {
                return {"/sys/fs/cgroup/memory" + path, "memory.limit_in_bytes",
                        "memory.memsw.limit_in_bytes"};
            }
        }
        return {};
    }
    void Remove() {
        if (!path_.empty()) rmdir(path_.c_str());
        path_.clear();
    }

    std::string path_;
    std::string whyNot_;
};
