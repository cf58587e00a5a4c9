// What a run leaves when it is stopped from outside: on the host by SIGINT,
// SIGTERM or SIGHUP, on DOS by Ctrl-Break (Ctrl-C) where the kernel hands it
// to the program. The files the run has made and not yet put in place are
// removed, one line is printed on standard error, and the process ends with
// 128 plus the signal's number (130 for SIGINT; 130 for Ctrl-Break on DOS).
// On the host a second signal while that clean-up runs ends the process at
// once, and a signal the process was started with ignored stays ignored.
//
// Nothing is asked of the caller beyond naming the files: the handlers are
// set up by the first call of any function here.
#pragma once

namespace plat {

// Removes the file path if the run is stopped before interrupt_untrack(path).
// The name is taken as files.h takes names; the file must exist (just made).
// A file opened with open_track (files.h) is tracked by the open, with no
// moment between its making and its tracking.
// At most INTERRUPT_TRACKED names are tracked at once; a further one is not
// removed when the run is stopped.
void interrupt_track(const char* path);

// The file path was put in place (renamed), or removed, by the run: it is
// no longer removed when the run is stopped. file_install and fs_replace
// untrack the name they rename from, and fs_remove the name it removes,
// themselves, in one step with the rename or the removal, so that a stop can
// never remove a file that another run has made under the name meanwhile.
// A name not tracked is accepted.
void interrupt_untrack(const char* path);

// The line printed on standard error when the run is stopped (copied; at most
// INTERRUPT_LINE_BYTES - 1 bytes are kept). Null or "" prints nothing.
void interrupt_set_line(const char* line);

// The run is putting its result in place: from here to its end it is not
// stopped. A signal that comes meanwhile is not acted on, and the run ends
// as it would have without it.
void interrupt_hold();

inline constexpr int INTERRUPT_TRACKED = 4;
inline constexpr int INTERRUPT_LINE_BYTES = 256;

}  // namespace plat
