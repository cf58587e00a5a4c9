/* quilbox.h: quilbox archives from C.
 *
 * An archive is a file of members (each stored or compressed with an LZW
 * code) and a directory of them. One packed by qbtool also holds a tree
 * index: the path, kind, length, CRC-32, mode and time of every file,
 * folder and symbolic link of the tree packed, whose files' bytes are held
 * in the members. A reader opened on such an archive shows the tree's
 * entries; on an archive with no index it shows the directory's members,
 * each as a file named by its member name.
 *
 * Every call returns a status: QUILBOX_OK (0) or the reason it failed.
 * quilbox_status_text gives a status's text; the handle's own message
 * (quilbox_reader_message) says what its last failed call concerned, with
 * the path or member named. A call that fails leaves the handle usable
 * (closed, after a failed open).
 *
 * Handles share nothing mutable: two readers may be used at once in two
 * threads, and a reader beside a writer (a writer's finish excepted, see
 * quilbox_writer_finish). One handle is for one thread at a time.
 *
 * Build: cc prog.c $(pkg-config --cflags --libs quilbox)
 */
#ifndef QUILBOX_H
#define QUILBOX_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses ---- */

enum quilbox_status {
    QUILBOX_OK = 0,
    QUILBOX_INVALID = 1,     /* an argument the call does not take: a null pointer, an entry number
                                past the end, a handle in the wrong state */
    QUILBOX_NOT_FOUND = 2,   /* no such file, or no entry of that path */
    QUILBOX_NOT_ARCHIVE = 3, /* the file is not an archive (a pipe or a device included) */
    QUILBOX_DAMAGED = 4,     /* the archive is not what it says of itself: a tree index refused, a
                                member outside the file, data that does not expand, bytes whose
                                CRC-32 or length is not the index's, an entry the index refuses */
    QUILBOX_REFUSED = 5,     /* refused for safety: a path that would leave the folder, a link in
                                the way, a name taken */
    QUILBOX_SYSTEM = 6,      /* the system refused a read, write, open, rename or lock:
                                quilbox_reader_errno tells its errno */
    QUILBOX_NO_MEMORY = 7,
    QUILBOX_TOO_SMALL = 8,  /* the caller's buffer is shorter than the entry */
    QUILBOX_STOPPED = 9,    /* the caller's callback asked to stop */
    QUILBOX_NOT_A_FILE = 10 /* the entry is a folder or a link: it has no bytes to read */
};

/* The text of a status, such as "the archive is damaged"; never null. */
const char* quilbox_status_text(int status);

/* ---- reading ---- */

typedef struct quilbox_reader quilbox_reader;

/* A new reader, holding no archive; null when memory runs out. Release it
 * with quilbox_reader_free. */
quilbox_reader* quilbox_reader_new(void);

/* Closes the archive the reader holds, if any, and releases the reader.
 * Null is accepted. */
void quilbox_reader_free(quilbox_reader* r);

/* Flags of quilbox_reader_open and quilbox_reader_open_fd. */
/* Show the directory's members as they are, any tree index ignored (its
 * own members shown too). */
#define QUILBOX_OPEN_MEMBERS 1u

/* Opens the archive at path (a name as the system takes it). The reader
 * holds a shared lock on it until it is closed, so that qbtool and quilbox
 * runs that change it wait; it reads the directory and the tree index once,
 * here, and keeps them. Fails with NOT_FOUND, SYSTEM, NOT_ARCHIVE,
 * NO_MEMORY, or DAMAGED when the tree index is refused (open with
 * QUILBOX_OPEN_MEMBERS to read its members all the same). A reader that
 * holds an archive closes it first. */
int quilbox_reader_open(quilbox_reader* r, const char* path, unsigned flags);

/* The same over an open descriptor of a regular file, which the reader
 * duplicates: the caller keeps fd, and closes it when it likes. The file's
 * position is not used or moved. No lock is taken. */
int quilbox_reader_open_fd(quilbox_reader* r, int fd, unsigned flags);

/* Closes the archive (the lock released); the reader may open another. */
void quilbox_reader_close(quilbox_reader* r);

/* Whether the open archive holds a tree index that the reader shows: 1 or 0. */
int quilbox_reader_has_index(const quilbox_reader* r);

/* The number of entries in *count. With an index: the index's entries, in
 * the order packed, then any member the index does not hold (one quilbox
 * added later, say), shown as it would be without an index. */
int quilbox_reader_count(const quilbox_reader* r, size_t* count);

enum quilbox_kind { QUILBOX_FILE = 0, QUILBOX_FOLDER = 1, QUILBOX_LINK = 2 };

enum quilbox_method {
    QUILBOX_STORED = 0,    /* every member stored as it is */
    QUILBOX_COMPRESSED = 1 /* at least one member compressed */
};

/* Which fields of an entry the archive holds (quilbox_entry.fields). An
 * index entry has them all; a member without the index its stored size,
 * method and length (a compressed member is expanded to tell it: its
 * length is missing when it does not expand). */
#define QUILBOX_HAS_LENGTH 1u
#define QUILBOX_HAS_TIME 2u
#define QUILBOX_HAS_MODE 4u
#define QUILBOX_HAS_CRC 8u

typedef struct quilbox_entry {
    const char* path;   /* "/" between parts; NUL-terminated, valid until the next call on the
                           reader. A member without the index: its member name */
    size_t path_bytes;  /* the path's length (a refused path may hold a NUL before it) */
    const char* target; /* a link's target, NUL-terminated like path; "" for others */
    size_t target_bytes;
    int kind;                 /* enum quilbox_kind */
    int method;               /* enum quilbox_method */
    uint64_t length;          /* a file's bytes; 0 for folders and links */
    uint64_t stored_size;     /* the bytes its members take in the archive */
    int64_t mtime_s;          /* modification time: seconds since 1970 (UTC) */
    uint32_t mtime_ns;        /* and nanoseconds, 0 to 999,999,999 */
    uint32_t mode;            /* permission bits (07777 at most) */
    uint32_t crc32;           /* CRC-32 of a file's bytes */
    unsigned fields;          /* QUILBOX_HAS_... */
    int problem;              /* QUILBOX_OK, or the status a read of it fails with (DAMAGED) */
    const char* problem_text; /* why, when problem is not OK; null otherwise */
} quilbox_entry;

/* Entry i (below the count) in *e. */
int quilbox_reader_entry(quilbox_reader* r, size_t i, quilbox_entry* e);

/* The number of the entry whose path is path (exactly, byte for byte) in
 * *i; NOT_FOUND when there is none. */
int quilbox_reader_find(quilbox_reader* r, const char* path, size_t* i);

/* Reads file entry i whole into buf (capacity bytes), checked against its
 * length and CRC-32, and puts its length in *length. TOO_SMALL, with the
 * length needed in *length and buf's bytes undefined, when it does not fit;
 * NOT_A_FILE for a folder or link; DAMAGED when its bytes are not whole. */
int quilbox_reader_read(quilbox_reader* r, size_t i, void* buf, size_t capacity, size_t* length);

/* Takes a run of a file's bytes; returns 0 to go on, anything else to stop
 * (the read then fails with QUILBOX_STOPPED). */
typedef int (*quilbox_sink)(void* context, const void* bytes, size_t n);

/* Reads file entry i through sink, in order, a piece of at most 65,024
 * bytes at a time. The CRC-32 of the whole is checked after the last
 * piece: DAMAGED then means the bytes given were not those packed. */
int quilbox_reader_read_to(quilbox_reader* r, size_t i, quilbox_sink sink, void* context);

/* Checks every byte of the archive: with an index, every entry the index
 * refuses, every member's stored block against its CRC-32 and every file's
 * bytes against its length and CRC-32; without one, that every member
 * expands. QUILBOX_OK when all is well; DAMAGED with the first bad entry's
 * number in *bad (may be null) and the message naming it. */
int quilbox_reader_test(quilbox_reader* r, size_t* bad);

/* Flags of the extracts. */
/* Replace a file or link already under an entry's name (never a folder);
 * otherwise such an entry is refused. */
#define QUILBOX_EXTRACT_REPLACE 1u

/* Extracts entry i into folder (made when missing; its parent must exist),
 * as qbtool extract gives a tree back: a file under its path (the folders
 * above it made as needed) with its mode and time, written under a
 * temporary name and put in place whole; a folder made and stamped; a link
 * made as a link. A member without the index is written under its member
 * name. Every path is resolved part by part from the folder, never through
 * a symbolic link, and nothing is ever written outside it: an entry whose
 * path would leave it, or leads through a link or a file, is refused.
 * REFUSED when the entry was not written (or not wholly: its mode and time),
 * the message naming it and why (damaged bytes among the reasons); a link at
 * folder is REFUSED too. */
int quilbox_reader_extract(quilbox_reader* r, size_t i, const char* folder, unsigned flags);

/* Extracts every entry into folder in the same way: the files first, then
 * the links, then the folders' modes and times. An entry refused does not
 * stop the others; the result is then REFUSED, the message naming the first
 * refused. */
int quilbox_reader_extract_all(quilbox_reader* r, const char* folder, unsigned flags);

/* The message of the reader's last failed call: what failed and what it
 * concerned ("src/a.c: its bytes are not those the index holds the CRC-32
 * of"); "" when no call has failed. Valid until the next call. */
const char* quilbox_reader_message(const quilbox_reader* r);

/* The errno of the reader's last failed call when its status was
 * QUILBOX_SYSTEM (or NOT_FOUND, ENOENT); 0 otherwise. */
int quilbox_reader_errno(const quilbox_reader* r);

/* ---- writing ---- */

typedef struct quilbox_writer quilbox_writer;

/* A new writer, holding no archive; null when memory runs out. Release it
 * with quilbox_writer_free, which abandons what was not finished: the
 * archive stays as it was. */
quilbox_writer* quilbox_writer_new(void);
void quilbox_writer_free(quilbox_writer* w);

/* Flags of quilbox_writer_open. */
/* A new archive of what is added alone, in place of any archive at the
 * path (as qbtool pack makes one). */
#define QUILBOX_WRITE_NEW 1u
/* No backup of the archive replaced (ARCHIVE.bak). */
#define QUILBOX_WRITE_NO_BACKUP 2u
/* Every file stored as it is, none compressed. */
#define QUILBOX_WRITE_STORE 4u

/* Begins a change of the archive at path (at most 63 characters), or with
 * QUILBOX_WRITE_NEW a new one. Without it the archive must exist
 * (NOT_FOUND): its entries are kept, but those that the paths added replace
 * and those the selectors delete. Nothing is read or written until
 * quilbox_writer_finish. */
int quilbox_writer_open(quilbox_writer* w, const char* path, unsigned flags);

/* Adds the file, folder (with everything below it) or symbolic link (kept
 * as a link) at path, as qbtool pack and add take a path given: stored
 * under path itself (without a leading "/" and ".." parts), or under
 * stored_as when it is not null, whose last part must then be path's. An
 * entry of the archive at or below that path is replaced. */
int quilbox_writer_add_path(quilbox_writer* w, const char* path, const char* stored_as);

/* Adds n bytes as the file stored_as (its last part a name), with the
 * permission bits of mode (0777 at most) and the time given. The bytes are
 * copied at once, into a folder of the writer's own beside the archive
 * that the finish removes; the caller may free them on return. */
int quilbox_writer_add_bytes(quilbox_writer* w, const char* stored_as, const void* bytes, size_t n, uint32_t mode,
                             int64_t mtime_s, uint32_t mtime_ns);

/* Deletes, at the finish, what selector picks of the archive as qbtool
 * delete does: a path, a folder (everything below it too), or a shell
 * pattern (one without "/" matches the last part of a path anywhere). */
int quilbox_writer_delete(quilbox_writer* w, const char* selector);

/* Makes the new archive and puts it in place, as qbtool pack, add and
 * delete do: under the archive's exclusive lock, through scratch files
 * beside it, the old one kept as its backup unless QUILBOX_WRITE_NO_BACKUP;
 * every file compressed where that makes it smaller, identical files
 * sharing their members. The writer holds no archive afterwards, whatever
 * the result. REFUSED, the message saying why: a path that could not go in
 * (the archive was written without it), or a run that could not be done
 * (the archive is as it was, the message says so). Finishes run one at a
 * time in a process: they share the file layer's own state. */
int quilbox_writer_finish(quilbox_writer* w);

/* The message and errno of the writer's last failed call, as for a reader. */
const char* quilbox_writer_message(const quilbox_writer* w);
int quilbox_writer_errno(const quilbox_writer* w);

#ifdef __cplusplus
}
#endif

#endif
