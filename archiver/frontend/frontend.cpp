// The front end of quilbox: from the command line to one command handler and
// the exit code. Its messages, the title and the closing line go to standard
// error; the usage text to standard output.
#include "frontend/frontend.h"

#include "archive/format/archive.h"
#include "archive/names/archive_name.h"
#include "archive/run/workspace.h"
#include "archive/commands/commands.h"
#include "frontend/quilbox_reporter.h"
#include "platform/console.h"
#include "platform/filesys.h"
#include "platform/format.h"
#include "platform/interrupt.h"

namespace qb {
namespace {

// What a run stopped by a signal says it leaves (interrupt.h).
enum class StopLine : uint8_t {
    system,          // nothing: the listings keep the system's own way of ending
    no_half_file,    // no file was left half-written
    as_it_was,       // the archive was left as it was
    may_be_damaged,  // the archive, changed in place, may be damaged (and its .bak holds it)
};

// One row per command letter: its lines of the usage text and what the
// front end settles before the handler runs. Adding a command is one row
// here and its handler (declared in commands.h).
struct CommandRow {
    char letter;
    const char* usage;
    int (*handler)(const Session& s, plat::File* archive);
    plat::OpenMode open;  // read for the commands that never write the archive
    bool may_create;      // a missing archive is made by the command
    Layout layout;        // the layout the command works on
    bool sorted;          // the name list is sorted and rid of repeated names
    bool changes;         // the command changes the archive: it holds the archive's
                          // lock alone and works on the file a link leads to
    StopLine stop;
};

constexpr CommandRow COMMANDS[] = {
    {.letter = 'c',
     .usage = "        -c convert old archive file to new format\n",
     .handler = convert_archive,
     .open = plat::OpenMode::update,
     .may_create = false,
     .layout = Layout::old,
     .sorted = true,
     .changes = true,
     .stop = StopLine::as_it_was},
    {.letter = 'd',
     .usage = "        -d delete the filename(s) from the archive\n",
     .handler = delete_members,
     .open = plat::OpenMode::update,
     .may_create = false,
     .layout = Layout::current,
     .sorted = true,
     .changes = true,
     .stop = StopLine::as_it_was},
    {.letter = 'l',
     .usage = "        -l list the filenames in the archive\n",
     .handler = list_members,
     .open = plat::OpenMode::read,
     .may_create = false,
     .layout = Layout::current,
     .sorted = true,
     .changes = false,
     .stop = StopLine::system},
    {.letter = 'm',
     .usage = "        -m same as -l\n",
     .handler = list_members,
     .open = plat::OpenMode::update,
     .may_create = false,
     .layout = Layout::current,
     .sorted = true,
     .changes = false,
     .stop = StopLine::system},
    {.letter = 't',
     .usage = "        -t same as -u but quicker\n",
     .handler = quick_update,
     .open = plat::OpenMode::update,
     .may_create = true,
     .layout = Layout::current,
     .sorted = true,
     .changes = true,
     .stop = StopLine::may_be_damaged},
    {.letter = 'u',
     .usage = "        -u update files by adding or replacing\n"
              "           the filename(s) to the archive\n",
     .handler = update_archive,
     .open = plat::OpenMode::update,
     .may_create = true,
     .layout = Layout::current,
     .sorted = true,
     .changes = true,
     .stop = StopLine::as_it_was},
    {.letter = 'v',
     .usage = "        -v rename file\n",
     .handler = rename_member,
     .open = plat::OpenMode::update,
     .may_create = false,
     .layout = Layout::current,
     .sorted = false,
     .changes = true,
     .stop = StopLine::as_it_was},
    {.letter = 'x',
     .usage = "        -x extract the filename(s) from the archive\n",
     .handler = extract_members,
     .open = plat::OpenMode::read,
     .may_create = false,
     .layout = Layout::current,
     .sorted = true,
     .changes = false,
     .stop = StopLine::no_half_file},
};

// One row per flag letter: its line of the usage text and the setting it makes.
struct FlagRow {
    const char* usage;
    bool Session::*setting;
    char letter;
    bool value;  // what the flag sets it to
};

constexpr FlagRow FLAGS[] = {
    {.usage = "        -r read the filenames from stdin (one per line)\n",
     .setting = &Session::names_from_stdin,
     .letter = 'r',
     .value = true},
    {.usage = "        -q set quiet on\n", .setting = &Session::quiet, .letter = 'q', .value = true},
    {.usage = "        -n the .bak file is not created\n",
     .setting = &Session::no_backup,
     .letter = 'n',
     .value = true},
    {.usage = "        -o filename(s) kept in original (uncompressed) form\n",
     .setting = &Session::compress_members,
     .letter = 'o',
     .value = false},
};

const CommandRow* find_command(char letter) {
    for (const CommandRow& row : COMMANDS) {
        if (row.letter == letter) return &row;
    }
    return nullptr;
}

const FlagRow* find_flag(char letter) {
    for (const FlagRow& flag : FLAGS) {
        if (flag.letter == letter) return &flag;
    }
    return nullptr;
}

// Builds the name list; says why and returns false on a failure.
bool build_names(int argc, char** argv, Session* s, QuilboxReporter* says) {
    NameList* names = &s->work->names;
    NameResult r = s->names_from_stdin ? read_names_from_stdin(names)
                                       : append_names(names, argv + 3, static_cast<uint32_t>(argc - 3));
    switch (r) {
    case NameResult::ok: return true;
    case NameResult::too_many: says->say(Line::too_many_names, NAME_TABLE_ENTRIES); return false;
    case NameResult::too_long: says->say(Line::name_too_long, MAX_LINE_CHARS); return false;
    case NameResult::no_room: says->say(Line::names_no_room); return false;
    }
    return false;
}

// The line a run prints when a signal stops it (interrupt.h): what it leaves.
void set_stop_line(StopLine stop, const Session& s) {
    char line[plat::INTERRUPT_LINE_BYTES];
    switch (stop) {
    case StopLine::system: return;
    case StopLine::no_half_file: plat::interrupt_set_line("\nInterrupted; no file was left half-written\n"); return;
    case StopLine::may_be_damaged:
        if (s.no_backup) {
            plat::fmt_format(line, sizeof line, "\nInterrupted; %s may be damaged\n", s.names.path);
        } else {
            plat::fmt_format(line, sizeof line, "\nInterrupted; if %s is damaged, %s holds it as it was\n",
                             s.names.path, s.names.backup);
        }
        break;
    case StopLine::as_it_was:
        plat::fmt_format(line, sizeof line, "\nInterrupted; %s was left as it was\n", s.names.path);
        break;
    }
    plat::interrupt_set_line(line);
}

// Sets the archive's names from arg, for a command that changes the archive
// the file a link there leads to. False after the line that refuses a name
// too long.
bool name_archive(const char* arg, const CommandRow& row, Session* s, QuilboxReporter* says) {
    if (!set_archive_path(arg, &s->names)) {
        says->say(Line::archive_name_long, arg, MAX_PATH_CHARS);
        return false;
    }
    if (row.changes && !follow_archive_link(&s->names)) {
        says->say(Line::link_target_long, s->names.path, MAX_PATH_CHARS);
        return false;
    }
    return true;
}

// Releases the archive's lock when the run ends, whichever way it ends.
struct HeldLock {
    plat::FileLock* lock = nullptr;
    ~HeldLock() { plat::fs_unlock(lock); }
};

// What open_for_command and refuse_after_names return when the run goes on.
constexpr int GO_ON = -1;

// Locks the archive for the command (shared, or alone for a command that
// changes it) into held, opens it as the command opens it and tells its
// layout (s's tail_fill set). GO_ON, with *archive null when there is none
// and the command may make it; otherwise the exit code, after the line that
// refuses, with no file left open.
int open_for_command(const CommandRow& row, Session* s, QuilboxReporter* says, HeldLock* held, plat::File** archive,
                     Layout* layout) {
    plat::LockKind kind = row.changes ? plat::LockKind::exclusive : plat::LockKind::shared;
    plat::FileError open_err = plat::FileError::none;
    for (;;) {
        plat::FileError locked = plat::fs_lock(s->names.path, kind, &held->lock);
        if (locked == plat::FileError::no_memory) {
            says->say(Line::lock_no_memory);
            return EXIT_FAILED;
        }
        if (locked != plat::FileError::none) {
            says->say(Line::cannot_lock, s->names.path);
            return EXIT_FAILED;
        }
        *archive = plat::file_open(s->names.path, row.open, plat::open_default, &open_err);
        // Another program may have put a file under the name between the
        // lock and the open: the file opened must be the one locked.
        if (!*archive || plat::fs_lock_is_on(held->lock, *archive)) break;
        plat::file_close(*archive);
        plat::fs_unlock(held->lock);
        held->lock = nullptr;
    }
    *layout = *archive ? detect_layout(*archive, &s->tail_fill) : Layout::not_archive;
    // A pipe or a device under the archive's name is no archive either. A
    // read that failed while the layout was told says nothing of the file.
    if (*layout == Layout::not_archive && (*archive || open_err == plat::FileError::not_regular)) {
        bool unread = *archive && plat::file_error(*archive) != plat::FileError::none;
        plat::file_close(*archive);
        says->say(unread ? Line::archive_unreadable : Line::not_an_archive, s->names.path);
        return EXIT_FAILED;
    }
    if (*archive) {
        if (*layout == Layout::old && row.layout != Layout::old) {
            plat::file_close(*archive);
            says->say(Line::old_format, s->names.path);
            return EXIT_FAILED;
        }
    } else if (!row.may_create) {
        says->say(Line::archive_not_found, s->names.path);
        return EXIT_COMMAND_LINE;
    }
    return GO_ON;
}

// The refusals that belong to the command, which come after the name list
// so that a list that cannot be built ends every command alike. GO_ON, or
// the exit code with archive closed.
int refuse_after_names(const CommandRow& row, const Session& s, QuilboxReporter* says, plat::File* archive,
                       Layout layout) {
    if (archive && layout != row.layout) {
        plat::file_close(archive);
        says->say(Line::already_new, s.names.path);
        return EXIT_FAILED;
    }
    if (!archive) {
        // A new archive is made only where there is none: one that exists but
        // cannot be opened for writing must not be replaced.
        plat::FileStatus st;
        if (plat::fs_status(s.names.path, &st)) {
            report(s.reporter, Event::unable_to_open, s.names.path);
            return EXIT_FAILED;
        }
    }
    return GO_ON;
}

}  // namespace

int parse_options(const char* arg, Session* s, QuilboxReporter* says) {
    if (arg[0] != '-') {
        says->say(Line::missing_option);
        return -1;
    }
    int command = 0;
    for (const char* p = arg + 1; *p; ++p) {
        char c = static_cast<char>(*p | 0x20);
        if (find_command(c)) {
            command = c;
            continue;
        }
        const FlagRow* flag = find_flag(c);
        if (!flag) {
            says->say(Line::invalid_option, *p);
            return -1;
        }
        s->*flag->setting = flag->value;
    }
    if (command == 0) {
        says->say(Line::missing_command);
        return -1;
    }
    return command;
}

void print_usage() {
    // The summary line names every command letter, then every flag letter.
    const plat::Stream out = plat::Stream::out;
    plat::con_puts(out, "Usage   - quilbox [-");
    for (const CommandRow& row : COMMANDS) plat::con_write(out, &row.letter, 1);
    plat::con_puts(out, " ");
    for (const FlagRow& flag : FLAGS) plat::con_write(out, &flag.letter, 1);
    plat::con_puts(out, "] archive [filename(s)]\n\nCommands\n");
    for (const CommandRow& row : COMMANDS) plat::con_puts(out, row.usage);
    plat::con_puts(out, "\nFlags\n");
    for (const FlagRow& flag : FLAGS) plat::con_puts(out, flag.usage);
}

int run_quilbox(int argc, char** argv, Workspace* work) {
    init_name_list(&work->names);
    Session s;
    s.work = work;
    QuilboxReporter says;
    s.reporter = &says;

    if (argc < 2) {
        says.say(Line::title);
        print_usage();
        return EXIT_USAGE_SHOWN;
    }
    int gnu_exit = 0;
    if (argc == 2 && answer_gnu_option(argv[1], &gnu_exit)) return gnu_exit;
    if (argc < 3) {
        says.say(Line::missing_archive);
        return EXIT_COMMAND_LINE;
    }
    int command = parse_options(argv[1], &s, &says);
    if (command < 0) return EXIT_COMMAND_LINE;
    const CommandRow& row = *find_command(static_cast<char>(command));
    says.quiet = s.quiet;
    says.say(Line::title);
    if (!name_archive(argv[2], row, &s, &says)) return EXIT_COMMAND_LINE;
    set_stop_line(row.stop, s);
    // Held from before the first read of the archive until the command's
    // result is in place, so that a run that waited starts from what the
    // one before it left.
    HeldLock held;
    plat::File* archive = nullptr;
    Layout layout = Layout::not_archive;
    int refused = open_for_command(row, &s, &says, &held, &archive, &layout);
    if (refused != GO_ON) return refused;
    if (!build_names(argc, argv, &s, &says)) {
        plat::file_close(archive);
        return EXIT_COMMAND_LINE;
    }
    refused = refuse_after_names(row, s, &says, archive, layout);
    if (refused != GO_ON) return refused;
    if (row.sorted) {
        sort_names(&s.work->names);
        remove_duplicate_names(&s.work->names);
    }
    int result = row.handler(s, archive);
    if (result == EXIT_OK) says.say(Line::completed);
    return result;
}

}  // namespace qb
