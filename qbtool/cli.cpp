// qbtool's command line: the subcommands and their options, with the habits
// of Linux tools (long options, --help, --version, exit codes 0, 1 and 2).
#include <cstring>

#include "platform/console.h"
#include "tool.h"
#include "workspace.h"

namespace qbt {
namespace {

const char* const HELP_HEAD =
    "Usage: qbtool COMMAND [OPTION]... ARCHIVE [NAME]...\n"
    "Lists, tests, extracts and makes quilbox archives.\n"
    "\n"
    "Commands:\n";

const char* const HELP_OPTIONS =
    "\n"
    "Options:\n"
    "  -d, --directory=DIR  extract into DIR\n"
    "  -c, --stdout         extract to standard output\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "ARCHIVE gets \".arc\" when its name holds no dot, as with quilbox. A NAME of a\n"
    "tree is a path (a folder brings everything below it) or a shell pattern,\n"
    "matched against the last part of each path, or the whole path when it\n"
    "holds a '/'.\n";

const char* const HELP_END =
    "\n"
    "Exit status: 0 all well, 1 a problem was found or something was refused,\n"
    "2 a usage error, or the file is not an archive.\n";

// One option of the subcommands: --name, or -letter where it has one. It
// sets a flag of Args, or takes a value (--name=VALUE, or VALUE as the next
// argument: a folder or a file, as takes says); an option with neither is
// taken and changes nothing.
struct Option {
    const char* name;
    char letter;               // 0: no short form
    bool Args::*flag;          // the flag it sets, or null
    const char* Args::*value;  // where the value it takes goes, or null
    const char* takes;         // what the value is, for the line that says it is missing
};

constexpr Option JSON{"json", 0, &Args::json, nullptr, nullptr};
constexpr Option STRICT{"strict", 0, &Args::strict, nullptr, nullptr};
constexpr Option DIRECTORY{"directory", 'd', nullptr, &Args::directory, "a folder"};
constexpr Option FORCE{"force", 0, &Args::force, nullptr, nullptr};
constexpr Option STDOUT{"stdout", 'c', &Args::to_stdout, nullptr, nullptr};
constexpr Option DRY_RUN{"dry-run", 0, &Args::dry_run, nullptr, nullptr};
// What pack does anyway; taken for the scripts that still give it.
constexpr Option ALLOW_DUPLICATES{"allow-duplicates", 0, nullptr, nullptr, nullptr};
constexpr Option UNIQUE{"unique", 0, &Args::unique, nullptr, nullptr};
constexpr Option STORE{"store", 0, &Args::store, nullptr, nullptr};
constexpr Option NO_BACKUP{"no-backup", 0, &Args::no_backup, nullptr, nullptr};
constexpr Option FLAT{"flat", 0, &Args::flat, nullptr, nullptr};
constexpr Option FILES_FROM{"files-from", 0, nullptr, &Args::files_from, "a file"};
constexpr Option QUIET{"quiet", 'q', &Args::quiet, nullptr, nullptr};
constexpr Option VERBOSE{"verbose", 'v', &Args::verbose, nullptr, nullptr};
constexpr Option MEMBERS{"members", 0, &Args::members, nullptr, nullptr};

constexpr uint16_t MOST_OPTIONS = 10;  // of one subcommand

// One row per subcommand: its part of the help, its options and its
// operands. Adding a subcommand is one row here and its run_ function.
struct Command {
    const char* name;
    const char* help;
    int (*run)(const Args&, Workspace*);
    const Option* options[MOST_OPTIONS];  // the options it takes; the rest null
    uint16_t min_operands;                // the archive, and for pack, add and delete at least one path
    bool takes_names;                     // more operands after the minimum
    const char* needed;                   // the line for fewer operands than the minimum
};

const Command COMMANDS[] = {
    {"list",
     "  list [--json] [--members] ARCHIVE [NAME]...\n"
     "      one line per path of the archive's tree, or of those the names pick:\n"
     "      kind, length, stored size, ratio, time, mode and path, then the\n"
     "      totals; --members lists the members instead, in directory order:\n"
     "      name, length, stored size, ratio, method and offset (so does an\n"
     "      archive without a tree); --json prints one JSON object per path or\n"
     "      member instead\n",
     run_list,
     {&JSON, &MEMBERS},
     1,
     true,
     "an archive is needed"},
    {"test",
     "  test [--strict] ARCHIVE\n"
     "      checks the directory, the data blocks and every compressed member,\n"
     "      and every byte of the tree's files against their checksums: one line\n"
     "      per problem, and notes for names quilbox cannot reach; a summary;\n"
     "      notes end with 0 unless --strict\n",
     run_test,
     {&STRICT},
     1,
     false,
     "an archive is needed"},
    {"extract",
     "  extract [-d DIR] [--force] [--stdout] [--flat] ARCHIVE [NAME]...\n"
     "      gives the archive's tree back into DIR (default the current folder,\n"
     "      made when absent): its folders, files and links with their modes and\n"
     "      times, or those the names pick; members outside the tree, and every\n"
     "      member with --flat or of an archive without a tree, are written under\n"
     "      their own names: a member of a name another has, or of a name that is\n"
     "      not a plain file name, gets a name of its own; existing files are kept\n"
     "      unless --force; --stdout writes the files to standard output instead\n",
     run_extract,
     {&DIRECTORY, &FORCE, &STDOUT, &FLAT},
     1,
     true,
     "an archive is needed"},
    {"pack",
     PACK_HELP,
     run_pack,
     {&QUIET, &VERBOSE, &FILES_FROM, &FLAT, &DRY_RUN, &ALLOW_DUPLICATES, &UNIQUE, &STORE, &NO_BACKUP},
     2,
     true,
     "an archive and a folder are needed"},
    // Their entries in the help are in PACK_HELP.
    {"add",
     "",
     run_add,
     {&QUIET, &VERBOSE, &STORE, &NO_BACKUP},
     2,
     true,
     "an archive and a path are needed"},
    {"delete",
     "",
     run_delete,
     {&QUIET, &VERBOSE, &NO_BACKUP},
     2,
     true,
     "an archive and what to delete are needed"},
};

void print_help() {
    plat::con_puts(plat::Stream::out, HELP_HEAD);
    for (const Command& c : COMMANDS) plat::con_puts(plat::Stream::out, c.help);
    plat::con_puts(plat::Stream::out, HELP_OPTIONS);
    for (const char* const* line = TARGET_HELP; *line; ++line) plat::con_puts(plat::Stream::out, *line);
    plat::con_puts(plat::Stream::out, HELP_END);
}

// The option of c that arg names: "--" and a whole long name, up to its end
// or an "="; or "-" and a letter alone. Null when c takes no such option.
const Option* find_option(const Command& c, const char* arg) {
    const char* name = arg + 2;
    size_t n = arg[1] == '-' ? std::strcspn(name, "=") : 0;
    for (const Option* o : c.options) {
        if (!o) break;
        if (n > 0 ? std::strncmp(o->name, name, n) == 0 && o->name[n] == '\0'
                  : o->letter != 0 && arg[1] == o->letter && arg[2] == '\0') {
            return o;
        }
    }
    return nullptr;
}

// Says what is wrong (format with one or two %s) and where help is; EXIT_USAGE.
int usage_error(const char* command, const char* format, const char* what, const char* more = "") {
    complain(command, format, what, more);
    plat::con_puts(plat::Stream::err, "Try 'qbtool --help'.\n");
    return EXIT_USAGE;
}

// Takes the option arg into *a: its flag, or its value from after the "="
// of a long option or else from the next argument. Returns 0, or EXIT_USAGE
// after saying why.
int take_option(const Command& c, const char* arg, int argc, char** argv, int* i, Args* a) {
    const Option* o = find_option(c, arg);
    if (!o) return usage_error(c.name, "unknown option %s", arg);
    const char* eq = arg[1] == '-' ? std::strchr(arg, '=') : nullptr;
    if (o->value) {
        if (eq) {
            a->*o->value = eq + 1;
        } else if (*i + 1 < argc) {
            a->*o->value = argv[++*i];
        } else {
            return usage_error(c.name, "%s needs %s", arg, o->takes);
        }
        return 0;
    }
    if (eq) return usage_error(c.name, "%s takes no value", arg);
    if (o->flag) a->*o->flag = true;
    return 0;
}

}  // namespace

int run_qbtool(int argc, char** argv, Workspace* w) {
    *w = Workspace{};
    if (argc < 2) {
        plat::con_puts(plat::Stream::err, "qbtool: a command is needed\nTry 'qbtool --help'.\n");
        return EXIT_USAGE;
    }
    const char* first = argv[1];
    if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0) {
        print_help();
        return EXIT_OK;
    }
    if (std::strcmp(first, "--version") == 0 || std::strcmp(first, "-V") == 0) {
        plat::con_puts(plat::Stream::out, "qbtool " QB_VERSION "\n" QB_COPYRIGHT "\n" QB_LICENCE "\n");
        return EXIT_OK;
    }
    const Command* c = nullptr;
    for (const Command& k : COMMANDS) {
        if (std::strcmp(k.name, first) == 0) c = &k;
    }
    if (!c) {
        plat::con_printf(plat::Stream::err, "qbtool: unknown command %s\nTry 'qbtool --help'.\n", first);
        return EXIT_USAGE;
    }
    Args& a = w->args;
    a.command = c->name;
    bool options_end = false;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (!options_end && arg[0] == '-' && arg[1] != '\0') {
            if (std::strcmp(arg, "--") == 0) {
                options_end = true;
            } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
                print_help();
                return EXIT_OK;
            } else {
                int r = take_option(*c, arg, argc, argv, &i, &a);
                if (r) return r;
            }
            continue;
        }
        if (a.count == MAX_OPERANDS) return usage_error(c->name, "%s", "too many operands");
        a.operand[a.count++] = arg;
    }
    // A list of paths to pack stands for the paths on the command line.
    uint16_t listed = a.files_from && a.count > 0 ? 1 : 0;
    if (a.count + listed < c->min_operands) return usage_error(c->name, "%s", c->needed);
    if (a.count > c->min_operands && !c->takes_names)
        return usage_error(c->name, "unexpected operand %s", a.operand[1]);
    return c->run(a, w);
}

}  // namespace qbt
