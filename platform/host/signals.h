// The host's side of interrupt.h that the rest of the backend shares: the
// stop signals kept from cutting a stretch of work in two, and the tracked
// names changed with the files they name.
#pragma once

#include <signal.h>


namespace plat::host {

// While an object of this type lives, SIGINT, SIGTERM and SIGHUP wait for the
// calling thread (one that came meanwhile is acted on when it goes). A thread
// started meanwhile keeps them held for good: only the main thread takes them.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// While an object of this type lives, a stop signal that comes is only
// noted, and acted on (as interrupt.h says) when the last such object goes:
// a stretch of work such as making a file and tracking it, or renaming a
// tracked file and untracking it, is never cut in two. It costs no system
// call, unlike SignalsHeld. For the main thread, the one that takes the stop
// signals; the objects nest.
class StopsDeferred {
public:
    StopsDeferred();
    ~StopsDeferred();
    StopsDeferred(const StopsDeferred&) = delete;
    StopsDeferred& operator=(const StopsDeferred&) = delete;
};

// interrupt_track(given) for a name already resolved to host_path.
void track_resolved(const char* given, const char* host_path);

// interrupt_track and interrupt_untrack of the entry name in the directory
// open as dir (a folder held open, tree.h): the handler removes it relative
// to dir, which stays open for as long as the name is tracked.
void track_at(int dir, const char* name);
void untrack_at(int dir, const char* name);

// Renames the tracked name from (host path from_host) to to_host with the
// signals held, and untracks from in the same step: a stop either removes
// the file before the rename or leaves it alone after. The rename's result.
int rename_tracked(const char* from, const char* from_host, const char* to_host);

}  // namespace plat::host
