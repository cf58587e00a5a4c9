// Update and extract, in a build that has no codec yet: they say so and fail.
#include "archive/commands.h"
#include "platform/console.h"

namespace qb {

int update_archive(const Session& s, plat::File* archive) {
    plat::file_close(archive);
    plat::con_printf(plat::Stream::err, "\nError: the -%c command is not available yet\n", s.command);
    return 8;
}

int extract_members(const Session& s, plat::File* archive) { return update_archive(s, archive); }

}  // namespace qb
