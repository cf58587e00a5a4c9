// Commands whose letters are known but whose work is not built yet: they say
// so and fail, never succeed silently.
#include "archive/commands.h"
#include "platform/console.h"

namespace qb {
namespace {

int not_available(const Session& s, plat::File* archive) {
    plat::file_close(archive);
    plat::con_printf(plat::Stream::err, "\nError: the -%c command is not available yet\n", s.command);
    return 8;
}

}  // namespace


int quick_update(const Session& s, plat::File* archive) { return not_available(s, archive); }

int convert_archive(const Session& s, plat::File* archive) { return not_available(s, archive); }

}  // namespace qb
