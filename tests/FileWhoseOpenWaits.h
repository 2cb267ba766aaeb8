#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "TestSupport.h"

// A file that another process holds a write lease on: whoever opens it waits until that process
// gives the lease up (for up to the system's lease break time, 45 s by default), as a read of a
// kernel's log or of a file on a network that hangs waits for good. The holder counts each open
// that comes, then gives the lease up at once and takes it again: a test that opens the file
// fails at once, instead of hanging. (A pipe would not do: Qt never reads one to guess its type.)
class FileWhoseOpenWaits {
  public:
    explicit FileWhoseOpenWaits(const std::string& path) {
        WriteFile(path, "first bytes, which only an open reads\n");
        if (pipe2(report_, O_CLOEXEC) != 0) return;
        const char* name = path.c_str();
        child_ = fork();
        if (child_ == 0) HoldLease(name);  // never returns
        close(report_[1]);
        char ready = 0;
        leased_ = child_ > 0 && read(report_[0], &ready, 1) == 1 && ready == 'l';
        fcntl(report_[0], F_SETFL, O_NONBLOCK);
    }
    ~FileWhoseOpenWaits() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(report_[0]);
    }
    FileWhoseOpenWaits(const FileWhoseOpenWaits&) = delete;
    FileWhoseOpenWaits& operator=(const FileWhoseOpenWaits&) = delete;

    // Whether the lease was taken; a file system without leases cannot make such a file.
    bool Leased() const { return leased_; }

    // How many opens of the file have come so far, its holder's own aside.
    int Opens() {
        char told = 0;
        while (read(report_[0], &told, 1) == 1) ++opens_;
        return opens_;
    }

  private:
    // In the child: only calls that are safe after a fork of a process with threads.
    [[noreturn]] void HoldLease(const char* name) {
        sigset_t breaks;
        sigemptyset(&breaks);
        sigaddset(&breaks, SIGIO);  // the lease's break is told by this signal
        sigprocmask(SIG_BLOCK, &breaks, nullptr);
        const int file = open(name, O_RDWR);
        const bool leased = file >= 0 && fcntl(file, F_SETLEASE, F_WRLCK) == 0;
        Tell(leased ? 'l' : 'n');
        const timespec aMoment{0, 1000000};
        for (int signal = 0; leased && sigwait(&breaks, &signal) == 0;) {
            Tell('o');
            fcntl(file, F_SETLEASE, F_UNLCK);
            // Taken again once the opener has closed the file: until then the kernel refuses it.
            while (fcntl(file, F_SETLEASE, F_WRLCK) != 0) nanosleep(&aMoment, nullptr);
        }
        _exit(0);
    }

    void Tell(char what) const {
        [[maybe_unused]] const ssize_t told = write(report_[1], &what, 1);
    }

    int report_[2] = {-1, -1};
    pid_t child_ = -1;
    bool leased_ = false;
    int opens_ = 0;
};
