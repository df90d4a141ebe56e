/* Feeds arbitrary bytes to the media table's open as a locator. One root
 * holds a single file; a symbolic link beside it points out of the root, so
 * any read that succeeds must give the file's own bytes (the root folder
 * itself opens as "." but reads nothing). */
#define _GNU_SOURCE
#include "talvo_host.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static TeMediaHost g_media;

static const char g_content[] = "inside";

static void prepare(void) {
    char dir[] = "/tmp/talvo-host-fuzz-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    char path[256];
    snprintf(path, sizeof path, "%s/m", dir);
    FILE *f = fopen(path, "wb");
    if (!f)
        abort();
    fputs(g_content, f);
    fclose(f);
    snprintf(path, sizeof path, "%s/out", dir);
    if (symlink("/etc/passwd", path) != 0)
        abort();
    if (!talvo_host_declare_root("m0", dir))
        abort();
    talvo_host_media_table(&g_media);
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static int ready;
    if (!ready) {
        prepare();
        ready = 1;
    }
    TeOpenedStream opened = {0, 0};
    if (g_media.open(NULL, data, size, &opened) != 0)
        return 0;
    uint8_t buf[64];
    int64_t n = g_media.read(NULL, opened.key, buf, sizeof buf);
    if (n >= 0 && (n != (int64_t)strlen(g_content) || memcmp(buf, g_content, (size_t)n) != 0))
        abort();
    g_media.close(NULL, opened.key);
    return 0;
}
