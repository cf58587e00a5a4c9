// Starting a program without waiting for it, for the tests that kill a run
// part-way or run two at once.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace trel {

// Starts exe with args in cwd, standard streams on /dev/null (standard
// output into the file out_path, standard error into err_path, when one is
// given), the extra environment entries added to ours. Returns the process id.
inline pid_t spawn(const std::string& exe, const std::vector<std::string>& args, const std::string& cwd,
                   const std::vector<std::string>& env = {}, const std::string& out_path = "",
                   const std::string& err_path = "") {
    std::vector<std::string> argv_store = {exe};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_store(env);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        if (!out_path.empty()) {
            int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (out_fd < 0) _exit(127);
            dup2(out_fd, 1);
        }
        if (!err_path.empty()) {
            int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (err_fd < 0) _exit(127);
            dup2(err_fd, 2);
        }
        for (auto& e : env_store) putenv(e.data());
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for the process; its exit status, or 128 + the signal that ended it
// (-1 when there is no such child to wait for).
inline int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// True once the process has ended; it is left to wait_for to collect.
inline bool has_ended(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits until cond holds; false if it does not within a generous while.
template <class F>
bool eventually(F cond) {
    for (int i = 0; i < 20000; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Limits this process, and the programs it starts, to its first usable core.
class OneCore {
public:
    OneCore() {
        sched_getaffinity(0, sizeof all_, &all_);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = 0; c < CPU_SETSIZE; ++c) {
            if (CPU_ISSET(c, &all_)) {
                CPU_SET(c, &one);
                break;
            }
        }
        sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCore() { sched_setaffinity(0, sizeof all_, &all_); }

private:
    cpu_set_t all_;
};

}  // namespace trel
