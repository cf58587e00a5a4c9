// The host ignores SIGPIPE and SIGXFSZ for the whole run (proc_start). A
// program started in the caller's place must get the dispositions the
// process started with.
#pragma once

namespace plat::host {

// While an object of this type lives, SIGPIPE and SIGXFSZ have the
// dispositions the process started with; when it goes, they are ignored
// again (for a start that failed and came back).
struct SignalsAsStarted {
    SignalsAsStarted();
    ~SignalsAsStarted();
    SignalsAsStarted(const SignalsAsStarted&) = delete;
    SignalsAsStarted& operator=(const SignalsAsStarted&) = delete;
};

}  // namespace plat::host
