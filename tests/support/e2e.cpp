/*
 * Implements the test helpers on plain POSIX calls: temporary directories, whole-file reads and
 * writes, and two ways to start a program. run forks, points the child's descriptors at files in a
 * directory of their own, polls until it ends and then reads those files back. TerminalRun keeps
 * its child alive between calls: the constructor starts it, read_some gathers terminal output into
 * screen_ for both wait_for and finish, and the destructor kills whatever finish has not reaped.
 * Both build the argument arrays before fork, so that the child only rewires itself and calls
 * exec.
 */
#include "e2e.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tsup {

TempDir::TempDir() {
    // mkdtemp overwrites the six X's in place, so it needs a writable string, and path_ can be
    // taken only after the call.
    std::string tmpl = (fs::temp_directory_path() / "qbtest.XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's permissions off the directory, which would stop its
    // contents from being removed. The error_code overloads keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
    fs::path p = path_ / name;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    write_file(p, bytes);
}

std::string TempDir::read(const std::string& name) const { return read_file(path_ / name); }

bool TempDir::exists(const std::string& name) const {
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is missing still counts as
    // existing.
    return fs::exists(fs::symlink_status(path_ / name, ec));
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path_)) {
        if (!e.is_directory()) names.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets callers compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> TempDir::snapshot() const {
    std::map<std::string, std::string> m;
    for (const auto& e : fs::recursive_directory_iterator(path_)) {
        // Directories leave no entry of their own, so an empty one does not show in the snapshot.
        if (e.is_regular_file()) m[fs::relative(e.path(), path_).string()] = read_file(e.path());
    }
    return m;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    // For an empty file this insertion sets failbit on ss, which does no harm: str() still returns
    // an empty string.
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string program(const std::string& exe) {
    const char* dir = std::getenv("QB_PROGRAM_DIR");
    if (!dir || !*dir) return exe;
    fs::path other = fs::path(dir) / fs::path(exe).filename();
    return fs::exists(other) ? other.string() : exe;
}

RunResult run(const std::string& exe_given, const std::vector<std::string>& args, const fs::path& cwd,
              const RunOptions& opts) {
    const std::string exe = program(exe_given);
    TempDir io;  // captured streams live apart from the program's directory
    write_file(io / "stdin", opts.stdin_bytes);
    std::string in_path = (io / "stdin").string();
    std::string out_path = (io / "stdout").string();
    std::string err_path = (io / "stderr").string();

    std::vector<std::string> env_store;
    if (!opts.replace_env) {
        for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
    }
    for (const auto& e : opts.env) env_store.push_back(e);
    // The pointers are taken once env_store is complete, because a later push_back could
    // reallocate it and leave them dangling. The same holds for arg_store and argv below.
    std::vector<char*> envp;
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> arg_store;
    arg_store.push_back(exe);
    for (const auto& a : args) arg_store.push_back(a);
    std::vector<char*> argv;
    for (auto& a : arg_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = -1;
        if (opts.stdout_reader_gone) {
            int ends[2];
            // With the read end closed at once, the program's first write to standard output
            // raises SIGPIPE. The default action is set explicitly because an ignored signal stays
            // ignored across exec.
            if (pipe(ends) == 0) {
                close(ends[0]);
                out = ends[1];
            }
            signal(SIGPIPE, SIG_DFL);
        } else {
            out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // This comes after the dup2 calls, which would otherwise open these descriptors again.
        for (int fd : opts.closed) close(fd);
        // If SIGXFSZ were inherited as ignored, a write past the limit would fail with an error
        // instead of ending the program.
        signal(SIGXFSZ, SIG_DFL);
        const std::pair<int, uint64_t> limits[] = {{RLIMIT_FSIZE, opts.file_size_limit},
                                                   {RLIMIT_AS, opts.address_space_limit}};
        for (const auto& [resource, bytes] : limits) {
            // Soft and hard limit are set alike, so an unprivileged program cannot raise its own.
            struct rlimit l = {bytes, bytes};
            if (bytes != 0 && setrlimit(resource, &l) != 0) _exit(126);
        }
        execve(exe.c_str(), argv.data(), envp.data());
        // Said where the test shows it: a run that could not start is no run of the program.
        dprintf(2, "execve of %s failed: %s\n", exe.c_str(), strerror(errno));
        _exit(127);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(opts.timeout_seconds);
    for (;;) {
        // WNOHANG keeps the loop free to check the deadline. After a kill the second waitpid
        // blocks until the child is reaped, and a run that timed out reports 128 + 9 = 137.
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RunResult res;
    if (WIFEXITED(status)) res.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) res.exit_code = 128 + WTERMSIG(status);
    // In the reader-gone case the stdout file was never created, and read_file would throw on it.
    if (!opts.stdout_reader_gone) res.out = read_file(out_path);
    res.err = read_file(err_path);
    return res;
}

TerminalRun::TerminalRun(const std::string& exe_given, const std::vector<std::string>& args, const fs::path& cwd) {
    const std::string exe = program(exe_given);
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt have to succeed before the terminal side can be opened.
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
    int terminal = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (terminal < 0) throw std::runtime_error("cannot open the pseudo-terminal");
    termios mode{};
    tcgetattr(terminal, &mode);
    // Raw mode turns off output processing, which would otherwise send each "\n" on as "\r\n".
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
    int ends[2];
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> arg_store{exe};
    arg_store.insert(arg_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : arg_store) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // A session of its own detaches the program from the controlling terminal of whoever runs
        // the tests.
        setsid();
        if (chdir(cwd.c_str()) != 0) _exit(126);
        dup2(ends[0], 0);
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(ends[0]);
        // If the child kept this write end, its own standard input would never reach end of file
        // after close_input.
        close(ends[1]);
        close(terminal);
        close(master_);
        execv(exe.c_str(), argv.data());
        dprintf(2, "execve of %s failed: %s\n", exe.c_str(), strerror(errno));
        _exit(127);
    }
    // While the parent held the terminal side open, reading the master would not fail after the
    // program ended, and finish would run to its deadline.
    close(terminal);
    close(ends[0]);
    input_ = ends[1];
}

TerminalRun::~TerminalRun() {
    // finish sets pid_ to -1 once it has reaped the child, so a process id that may since have
    // been reused is not signalled.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) close(input_);
    if (master_ >= 0) close(master_);
}

bool TerminalRun::read_some(int timeout_ms) {
    pollfd p{master_, POLLIN, 0};
    // A timeout also returns true: the result says the terminal is still open, not that bytes
    // arrived.
    if (poll(&p, 1, timeout_ms) <= 0) return true;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: every descriptor of the terminal is closed
    screen_.append(buf, static_cast<size_t>(n));
    return true;
}

bool TerminalRun::wait_for(const std::string& text, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The whole of screen_ is searched, so text that appeared before the call is found at once.
    while (screen_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !read_some(20))
            return screen_.find(text) != std::string::npos;
    }
    return true;
}

void TerminalRun::send(const std::string& bytes) {
    if (write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        throw std::runtime_error("cannot write to the program's standard input");
    }
}

void TerminalRun::close_input() {
    close(input_);
    // The destructor then skips the descriptor, and a later send throws because its write fails.
    input_ = -1;
}

int TerminalRun::finish(int timeout_seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    // Draining the terminal also keeps the program from blocking on a full buffer. At the deadline
    // pid_ stays set, which leaves the kill to the destructor.
    while (read_some(20)) {
        if (std::chrono::steady_clock::now() > deadline) return -1;
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so bits 23 to 30 are taken.
        // Seed 7 steps to 3429651764, which shifted is 0x198, and the cast leaves 0x98 as the
        // first byte.
        c = static_cast<char>(seed >> 23);
    }
    return s;
}

std::string show(const std::string& b) {
    std::string s;
    char tmp[8];
    // As unsigned char, 0x80 prints as \x80; a signed char would be widened to \xFFFFFF80 and cut
    // off by tmp. Doubling the backslash keeps a literal "\x41" apart from an escape.
    for (unsigned char c : b) {
        if (c == '\n') s += "\\n";
        else if (c == '\\') s += "\\\\";
        else if (c >= 0x20 && c < 0x7F) s += static_cast<char>(c);
        else {
            std::snprintf(tmp, sizeof tmp, "\\x%02X", c);
            s += tmp;
        }
    }
    return s;
}

}  // namespace tsup
