// qbtool's command line: the subcommands and their options, with the habits
// of Linux tools (long options, --help, --version, exit codes 0, 1 and 2).
#include <cstring>

#include "platform/console.h"
#include "tool.h"

namespace qbt {
namespace {

const char* const HELP[] = {
    "Usage: qbtool COMMAND [OPTION]... ARCHIVE [NAME]...\n",
    "Lists, tests, extracts and makes quilbox archives.\n",
    "\n",
    "Commands:\n",
    "  list [--json] ARCHIVE\n",
    "      one line per member in directory order: name, length, stored size,\n",
    "      ratio, method and offset, then the totals; --json prints one JSON\n",
    "      object per member instead\n",
    "  test [--strict] ARCHIVE\n",
    "      checks the directory, the data blocks and every compressed member:\n",
    "      one line per problem, and notes for names quilbox cannot reach; a\n",
    "      summary; notes end with 0 unless --strict\n",
    "  extract [-d DIR] [--force] [--stdout] ARCHIVE [NAME]...\n",
    "      writes every member, or the named ones, into DIR (default the current\n",
    "      folder, made when absent); a member of a name another has, or of a\n",
    "      name that is not a plain file name, gets a name of its own; existing\n",
    "      files are kept unless --force; --stdout writes the members to\n",
    "      standard output instead\n",
    "  pack [--dry-run] [--unique] [--store] [--no-backup] ARCHIVE DIR...\n",
    "      makes ARCHIVE of every file below the folders, in one pass, and reports\n",
    "      what it leaves out or renames; files that share a member name are all\n",
    "      stored unless --unique; --store keeps every member uncompressed;\n",
    "      --dry-run writes nothing; the old ARCHIVE becomes its .bak file unless\n",
    "      --no-backup\n",
    "\n",
    "Options:\n",
    "  -d, --directory=DIR  extract into DIR\n",
    "  -c, --stdout         extract to standard output\n",
    "  -h, --help           show this help and exit\n",
    "  -V, --version        show the version and exit\n",
    "\n",
    "ARCHIVE gets \".arc\" when its name holds no dot, as with quilbox.\n",
};

const char* const HELP_END[] = {
    "\n",
    "Exit status: 0 all well, 1 a problem was found or something was refused,\n",
    "2 a usage error, or the file is not an archive.\n",
};

void print_help() {
    for (const char* line : HELP) plat::con_puts(plat::Stream::out, line);
    for (const char* const* line = TARGET_HELP; *line; ++line) plat::con_puts(plat::Stream::out, *line);
    for (const char* line : HELP_END) plat::con_puts(plat::Stream::out, line);
}

struct Command {
    const char* name;
    int (*run)(const Args&);
    const char* options;    // long options it takes, each between blanks
    uint16_t min_operands;  // the archive, and for pack at least one folder
    bool takes_names;       // more operands after the minimum
};

const Command COMMANDS[] = {
    {"list", run_list, " json ", 1, false},
    {"test", run_test, " strict ", 1, false},
    {"extract", run_extract, " directory force stdout ", 1, true},
    {"pack", run_pack, " dry-run allow-duplicates unique store no-backup ", 2, true},
};

bool takes(const Command& c, const char* option, size_t n) {
    for (const char* p = c.options; (p = std::strchr(p, ' ')) != nullptr && p[1]; ++p) {
        if (std::strncmp(p + 1, option, n) == 0 && p[1 + n] == ' ') return true;
    }
    return false;
}

int usage_error(const char* command, const char* format, const char* what) {
    complain(command, format, what);
    plat::con_puts(plat::Stream::err, "Try 'qbtool --help'.\n");
    return EXIT_USAGE;
}

// Sets the option named by the text between -- and its end or its "=".
// Returns 0, or EXIT_USAGE after saying why.
int set_long(const Command& c, const char* arg, int argc, char** argv, int* i, Args* a) {
    const char* name = arg + 2;
    const char* eq = std::strchr(name, '=');
    size_t n = eq ? static_cast<size_t>(eq - name) : std::strlen(name);
    if (!takes(c, name, n)) return usage_error(c.name, "unknown option %s", arg);
    if (std::strncmp(name, "directory", n) == 0) {
        if (eq) {
            a->directory = eq + 1;
        } else if (*i + 1 < argc) {
            a->directory = argv[++*i];
        } else {
            return usage_error(c.name, "%s needs a folder", arg);
        }
        return 0;
    }
    if (eq) return usage_error(c.name, "%s takes no value", arg);
    if (std::strncmp(name, "json", n) == 0) a->json = true;
    if (std::strncmp(name, "force", n) == 0) a->force = true;
    if (std::strncmp(name, "stdout", n) == 0) a->to_stdout = true;
    if (std::strncmp(name, "strict", n) == 0) a->strict = true;
    if (std::strncmp(name, "dry-run", n) == 0) a->dry_run = true;
    // --allow-duplicates is what pack does anyway; it is taken for the scripts that still give it.
    if (std::strncmp(name, "unique", n) == 0) a->unique = true;
    if (std::strncmp(name, "no-backup", n) == 0) a->no_backup = true;
    if (std::strncmp(name, "store", n) == 0) a->store = true;
    return 0;
}

}  // namespace

int run_qbtool(int argc, char** argv) {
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
    static Args a;
    a = Args{};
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
            } else if (arg[1] == '-') {
                int r = set_long(*c, arg, argc, argv, &i, &a);
                if (r) return r;
            } else if (std::strcmp(arg, "-d") == 0 && takes(*c, "directory", 9)) {
                if (i + 1 >= argc) return usage_error(c->name, "%s needs a folder", arg);
                a.directory = argv[++i];
            } else if (std::strcmp(arg, "-c") == 0 && takes(*c, "stdout", 6)) {
                a.to_stdout = true;
            } else {
                return usage_error(c->name, "unknown option %s", arg);
            }
            continue;
        }
        if (a.count == MAX_OPERANDS) return usage_error(c->name, "%s", "too many operands");
        a.operand[a.count++] = arg;
    }
    if (a.count < c->min_operands) {
        return usage_error(c->name, "%s",
                           c->min_operands == 1 ? "an archive is needed" : "an archive and a folder are needed");
    }
    if (a.count > c->min_operands && !c->takes_names)
        return usage_error(c->name, "unexpected operand %s", a.operand[1]);
    return c->run(a);
}

}  // namespace qbt
