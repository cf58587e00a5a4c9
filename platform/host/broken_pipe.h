// The host console ignores SIGPIPE for the whole run (console.cpp), so that a
// reader that closes its pipe early changes no exit code. A program started
// in the caller's place must get the disposition the process started with.
#pragma once

namespace plat::host {

// While an object of this type lives, SIGPIPE has the disposition the
// process started with; when it goes, SIGPIPE is ignored again (for a start
// that failed and came back).
struct BrokenPipeAsStarted {
    BrokenPipeAsStarted();
    ~BrokenPipeAsStarted();
    BrokenPipeAsStarted(const BrokenPipeAsStarted&) = delete;
    BrokenPipeAsStarted& operator=(const BrokenPipeAsStarted&) = delete;
};

}  // namespace plat::host
