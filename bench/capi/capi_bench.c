/* The C interface's read paths, timed by the caller (bench/capi/read_bench.sh):
 *   capi_bench all ARCHIVE       opens the archive and reads every file entry
 *                                whole through a sink; prints the bytes read
 *   capi_bench one ARCHIVE PATH N  reads the file at PATH N times into a
 *                                buffer, the archive opened once; prints the
 *                                time of one read in microseconds
 *   capi_bench write ARCHIVE DIR  writes a new archive of the folder DIR */
#include <quilbox.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int count_bytes(void* total, const void* bytes, size_t n) {
    (void)bytes;
    *(unsigned long long*)total += n;
    return 0;
}

static int fail(quilbox_reader* r) {
    fprintf(stderr, "capi_bench: %s\n", quilbox_reader_message(r));
    quilbox_reader_free(r);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: capi_bench all ARCHIVE | one ARCHIVE PATH N | write ARCHIVE DIR\n");
        return 2;
    }
    if (strcmp(argv[1], "write") == 0 && argc == 4) {
        quilbox_writer* w = quilbox_writer_new();
        int status = quilbox_writer_open(w, argv[2], QUILBOX_WRITE_NEW | QUILBOX_WRITE_NO_BACKUP);
        if (status == QUILBOX_OK) status = quilbox_writer_add_path(w, argv[3], NULL);
        if (status == QUILBOX_OK) status = quilbox_writer_finish(w);
        if (status != QUILBOX_OK) fprintf(stderr, "capi_bench: %s\n", quilbox_writer_message(w));
        quilbox_writer_free(w);
        return status == QUILBOX_OK ? 0 : 1;
    }
    quilbox_reader* r = quilbox_reader_new();
    if (quilbox_reader_open(r, argv[2], 0) != QUILBOX_OK) return fail(r);
    if (strcmp(argv[1], "all") == 0) {
        size_t count = 0;
        unsigned long long total = 0;
        quilbox_reader_count(r, &count);
        for (size_t i = 0; i < count; ++i) {
            quilbox_entry e;
            if (quilbox_reader_entry(r, i, &e) != QUILBOX_OK) return fail(r);
            if (e.kind == QUILBOX_FILE && quilbox_reader_read_to(r, i, count_bytes, &total) != QUILBOX_OK)
                return fail(r);
        }
        printf("%llu bytes\n", total);
    } else if (argc == 5) {
        size_t i = 0;
        long n = atol(argv[4]);
        char buf[64];
        size_t length = 0;
        struct timespec a, b;
        clock_gettime(CLOCK_MONOTONIC, &a);
        for (long k = 0; k < n; ++k) {
            if (quilbox_reader_find(r, argv[3], &i) != QUILBOX_OK) return fail(r);
            if (quilbox_reader_read(r, i, buf, sizeof buf, &length) != QUILBOX_OK) return fail(r);
        }
        clock_gettime(CLOCK_MONOTONIC, &b);
        double us = ((double)(b.tv_sec - a.tv_sec) * 1e9 + (double)(b.tv_nsec - a.tv_nsec)) / 1e3 / (double)n;
        printf("%.3f us a read\n", us);
    }
    quilbox_reader_free(r);
    return 0;
}
