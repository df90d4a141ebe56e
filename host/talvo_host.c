/*
 * talvo_host: file access on the engine's behalf. Keeps the declared media
 * roots, the media streams opened by locator, the analysis cache folder and
 * the one render output file for the life of the process, and hands them to
 * the engine as tables of functions. Only the C library and its locks.
 */
#define _GNU_SOURCE
#include "talvo_host.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef TALVO_HOST_NO_OPENAT2
#include <linux/openat2.h>
#endif

#define EXPORT __attribute__((visibility("default")))

_Static_assert(sizeof(TeOpenedStream) == 16, "opened-stream record layout");
_Static_assert(sizeof(TeMediaHost) == 48, "media table layout");
_Static_assert(sizeof(TeCacheHost) == 24, "cache table layout");
_Static_assert(sizeof(TeMediaSink) == 32, "sink table layout");
_Static_assert(offsetof(TeMediaSink, seekable) == 24, "sink table layout");

enum {
    ST_OK = 0,
    ST_ARGUMENT = 1,
    ST_UNSUPPORTED = 3,
    ST_STATE = 4,
    ST_RESOURCE = 5,
};

enum {
    ROOT_SLOTS = 32,
    NAME_CAP = 128,
    PATH_CAP = 4096,
    KIND_CAP = 32,
    STREAM_SLOTS = 256,
    CACHE_KEY_MAX = 200,
    /* A locator's path of 4092 bytes written entirely as \u escapes, with
     * room for the other members. */
    LOCATOR_MAX = 32768,
};

struct root_slot {
    char name[NAME_CAP];
    char path[PATH_CAP];
    int in_use;
};

/* A slot is free when file is NULL. users counts calls working on the file
 * outside the lock; closing stops new users and makes close wait for the
 * last one to leave. */
struct stream_slot {
    uint64_t key;
    FILE *file;
    unsigned users;
    int closing;
};

/*
 * Locks. The state is fully initialised statically, so it is ready before any
 * call can happen.
 *
 * g_lock guards the roots, the stream slots (key, file, users, closing), the
 * next stream key, the cache folder and the temporary-name counter. It is held
 * only for lookups and changes, never during file input or output. g_idle is
 * waited on with g_lock held and is signalled when the last user of a closing
 * stream leaves.
 *
 * g_sink_lock guards the output file and is held for a whole sink write loop
 * or seek, so writes never interleave.
 *
 * Order: g_lock and g_sink_lock are never held together.
 */
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t g_idle = PTHREAD_COND_INITIALIZER;
static pthread_mutex_t g_sink_lock = PTHREAD_MUTEX_INITIALIZER;

static struct root_slot g_roots[ROOT_SLOTS];
static struct stream_slot g_streams[STREAM_SLOTS];
static uint64_t g_next_stream = 1;
static char g_cache_dir[PATH_CAP];
static uint64_t g_temp_seq;
static FILE *g_sink;

/* ---------------------------------------------------------------- locator */

struct cursor {
    const uint8_t *p;
    const uint8_t *end;
};

/* Where a decoded string goes; a NULL data only validates. Writing follows
 * the field rule: before each byte or escape, written + 4 < capacity. */
struct sink_buf {
    char *data;
    size_t cap;
    size_t len;
    int overflow;
};

static void skip_ws(struct cursor *c) {
    while (c->p < c->end && (*c->p == ' ' || *c->p == '\t' || *c->p == '\n' || *c->p == '\r'))
        c->p++;
}

static int hex4(struct cursor *c, unsigned *out) {
    if (c->end - c->p < 4)
        return 0;
    unsigned v = 0;
    for (int i = 0; i < 4; i++) {
        uint8_t h = c->p[i];
        v <<= 4;
        if (h >= '0' && h <= '9')
            v |= (unsigned)(h - '0');
        else if (h >= 'a' && h <= 'f')
            v |= (unsigned)(h - 'a' + 10);
        else if (h >= 'A' && h <= 'F')
            v |= (unsigned)(h - 'A' + 10);
        else
            return 0;
    }
    c->p += 4;
    *out = v;
    return 1;
}

static void put(struct sink_buf *b, const uint8_t *bytes, size_t n) {
    if (!b->data || b->overflow)
        return;
    if (b->len + 4 >= b->cap) {
        b->overflow = 1;
        return;
    }
    memcpy(b->data + b->len, bytes, n);
    b->len += n;
}

/* Length of a well-formed UTF-8 sequence at p (raw bytes of a string), or 0. */
static size_t utf8_sequence(const uint8_t *p, const uint8_t *end) {
    uint8_t b = p[0];
    size_t n;
    uint8_t lo = 0x80, hi = 0xBF;
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        n = 2;
    else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        if (b == 0xE0)
            lo = 0xA0;
        if (b == 0xED)
            hi = 0x9F; /* no encoded surrogates */
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        if (b == 0xF0)
            lo = 0x90;
        if (b == 0xF4)
            hi = 0x8F;
    } else
        return 0;
    if ((size_t)(end - p) < n)
        return 0;
    if (p[1] < lo || p[1] > hi)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (p[i] < 0x80 || p[i] > 0xBF)
            return 0;
    return n;
}

/* A JSON string at the cursor (which is on its opening quote). */
static int parse_string(struct cursor *c, struct sink_buf *b) {
    if (c->p >= c->end || *c->p != '"')
        return 0;
    c->p++;
    while (c->p < c->end) {
        uint8_t ch = *c->p;
        if (ch == '"') {
            c->p++;
            if (b->data && !b->overflow)
                b->data[b->len] = '\0';
            return 1;
        }
        if (ch < 0x20)
            return 0;
        if (ch != '\\') {
            size_t n = utf8_sequence(c->p, c->end);
            if (n == 0)
                return 0;
            for (size_t i = 0; i < n; i++)
                put(b, c->p + i, 1);
            c->p += n;
            continue;
        }
        c->p++;
        if (c->p >= c->end)
            return 0;
        uint8_t e = *c->p++;
        uint8_t one;
        switch (e) {
        case '"': one = '"'; break;
        case '\\': one = '\\'; break;
        case '/': one = '/'; break;
        case 'b': one = '\b'; break;
        case 'f': one = '\f'; break;
        case 'n': one = '\n'; break;
        case 'r': one = '\r'; break;
        case 't': one = '\t'; break;
        case 'u': {
            unsigned cp;
            if (!hex4(c, &cp))
                return 0;
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                return 0;
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                unsigned low;
                if (c->end - c->p < 2 || c->p[0] != '\\' || c->p[1] != 'u')
                    return 0;
                c->p += 2;
                if (!hex4(c, &low) || low < 0xDC00 || low > 0xDFFF)
                    return 0;
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            uint8_t u[4];
            size_t n;
            if (cp < 0x80) {
                u[0] = (uint8_t)cp;
                n = 1;
            } else if (cp < 0x800) {
                u[0] = (uint8_t)(0xC0 | (cp >> 6));
                u[1] = (uint8_t)(0x80 | (cp & 0x3F));
                n = 2;
            } else if (cp < 0x10000) {
                u[0] = (uint8_t)(0xE0 | (cp >> 12));
                u[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
                u[2] = (uint8_t)(0x80 | (cp & 0x3F));
                n = 3;
            } else {
                u[0] = (uint8_t)(0xF0 | (cp >> 18));
                u[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
                u[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
                u[3] = (uint8_t)(0x80 | (cp & 0x3F));
                n = 4;
            }
            put(b, u, n);
            continue;
        }
        default:
            return 0;
        }
        put(b, &one, 1);
    }
    return 0;
}

static int is_digit(uint8_t ch) { return ch >= '0' && ch <= '9'; }

/* A JSON number (the opaque locator's "version"); validated, not kept. */
static int parse_number(struct cursor *c) {
    if (c->p < c->end && *c->p == '-')
        c->p++;
    if (c->p >= c->end || !is_digit(*c->p))
        return 0;
    if (*c->p == '0')
        c->p++;
    else
        while (c->p < c->end && is_digit(*c->p))
            c->p++;
    if (c->p < c->end && *c->p == '.') {
        c->p++;
        if (c->p >= c->end || !is_digit(*c->p))
            return 0;
        while (c->p < c->end && is_digit(*c->p))
            c->p++;
    }
    if (c->p < c->end && (*c->p == 'e' || *c->p == 'E')) {
        c->p++;
        if (c->p < c->end && (*c->p == '+' || *c->p == '-'))
            c->p++;
        if (c->p >= c->end || !is_digit(*c->p))
            return 0;
        while (c->p < c->end && is_digit(*c->p))
            c->p++;
    }
    return 1;
}

enum { M_KIND, M_ROOT, M_PATH, M_COUNT };

struct locator {
    struct sink_buf member[M_COUNT];
    int seen[M_COUNT];
};

/* The locator object: one flat object whose members are strings or numbers.
 * "kind", "root" and "path" must be strings and appear at most once; other
 * members are checked and ignored. Anything else is refused whole. */
static int parse_locator(const uint8_t *text, size_t length, struct locator *out) {
    static const char *const names[M_COUNT] = {"kind", "root", "path"};
    struct cursor c = {text, text + length};
    skip_ws(&c);
    if (c.p >= c.end || *c.p != '{')
        return 0;
    c.p++;
    skip_ws(&c);
    if (c.p < c.end && *c.p == '}') {
        c.p++;
    } else {
        for (;;) {
            char name[8];
            struct sink_buf nb = {name, sizeof name, 0, 0};
            if (!parse_string(&c, &nb))
                return 0;
            int which = -1;
            if (!nb.overflow)
                for (int i = 0; i < M_COUNT; i++)
                    if (nb.len == strlen(names[i]) && memcmp(name, names[i], nb.len) == 0)
                        which = i;
            skip_ws(&c);
            if (c.p >= c.end || *c.p != ':')
                return 0;
            c.p++;
            skip_ws(&c);
            if (c.p >= c.end)
                return 0;
            if (which >= 0) {
                if (out->seen[which] || *c.p != '"')
                    return 0;
                out->seen[which] = 1;
                if (!parse_string(&c, &out->member[which]) || out->member[which].overflow)
                    return 0;
            } else if (*c.p == '"') {
                struct sink_buf skip = {NULL, 0, 0, 0};
                if (!parse_string(&c, &skip))
                    return 0;
            } else if (!parse_number(&c)) {
                return 0;
            }
            skip_ws(&c);
            if (c.p >= c.end)
                return 0;
            if (*c.p == ',') {
                c.p++;
                skip_ws(&c);
                continue;
            }
            if (*c.p != '}')
                return 0;
            c.p++;
            break;
        }
    }
    skip_ws(&c);
    return c.p == c.end;
}

/* A relative path that cannot leave its root by its text: not empty, not
 * absolute, no NUL, no empty or ".." piece. */
static int path_stays_inside(const char *path, size_t n) {
    if (n == 0 || path[0] == '/' || memchr(path, '\0', n))
        return 0;
    size_t start = 0;
    for (size_t i = 0; i <= n; i++) {
        if (i == n || path[i] == '/') {
            size_t len = i - start;
            if (len == 0 || (len == 2 && path[start] == '.' && path[start + 1] == '.'))
                return 0;
            start = i + 1;
        }
    }
    return 1;
}

/* How media and cache files are opened: never blocking on a FIFO. */
#define OPEN_FLAGS (O_RDONLY | O_CLOEXEC | O_NONBLOCK)

/* How many links one open may pass through, as the kernel allows. */
#define LINK_HOPS_MAX 40

/* Walks every piece of rel but the last beneath the folder dir, refusing
 * every symbolic link on the way; answers the folder holding the last piece
 * (dir itself when there is none before it) and points last at that piece. */
static int folder_of(int dir, const char *rel, const char **last) {
    int cur = dir;
    const char *p = rel;
    for (;;) {
        const char *slash = strchr(p, '/');
        if (!slash) {
            *last = p;
            return cur;
        }
        size_t n = (size_t)(slash - p);
        char piece[256];
        if (n >= sizeof piece) {
            errno = ENAMETOOLONG;
            break;
        }
        memcpy(piece, p, n);
        piece[n] = '\0';
        if (n > 0 && !(n == 1 && piece[0] == '.')) {
            int next = openat(cur, piece, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                break;
            if (cur != dir)
                close(cur);
            cur = next;
        }
        p = slash + 1;
    }
    if (cur != dir)
        close(cur);
    return -1;
}

/* Opens rel beneath the folder dir one piece at a time, refusing every
 * symbolic link on the way, the last piece's included. */
static int open_by_walk(int dir, const char *rel) {
    const char *last = NULL;
    int folder = folder_of(dir, rel, &last);
    if (folder < 0)
        return -1;
    int fd = openat(folder, last, OPEN_FLAGS | O_NOFOLLOW);
    if (folder != dir)
        close(folder);
    return fd;
}

/* Writes into out the name rel has once every link in it is replaced by its
 * text, so that the name never leaves dir: an absolute target, or a ".."
 * above dir, is refused (EXDEV). Only a name comes out: the open that
 * follows refuses every link, so a link changed in between is refused,
 * never followed out of the folder. */
static int resolve_inside(int dir, const char *rel, char *out, size_t cap) {
    char pending[PATH_CAP], joined[PATH_CAP];
    if (strlen(rel) >= sizeof pending || cap < 2) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(pending, rel);
    size_t out_len = 0, at = 0;
    int hops = 0;
    out[0] = '\0';
    while (pending[at]) {
        const char *p = pending + at;
        const char *slash = strchr(p, '/');
        size_t n = slash ? (size_t)(slash - p) : strlen(p);
        size_t next = at + n + (slash ? 1 : 0);
        if (n == 0 || (n == 1 && p[0] == '.')) {
            at = next;
            continue;
        }
        if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (out_len == 0) {
                errno = EXDEV;
                return -1;
            }
            char *cut = strrchr(out, '/');
            out_len = cut ? (size_t)(cut - out) : 0;
            out[out_len] = '\0';
            at = next;
            continue;
        }
        size_t sep = out_len ? 1 : 0;
        if (out_len + sep + n >= cap) {
            errno = ENAMETOOLONG;
            return -1;
        }
        if (sep)
            out[out_len] = '/';
        memcpy(out + out_len + sep, p, n);
        out[out_len + sep + n] = '\0';
        const char *last = NULL;
        int folder = folder_of(dir, out, &last);
        if (folder < 0)
            return -1;
        struct stat st;
        int looked = fstatat(folder, last, &st, AT_SYMLINK_NOFOLLOW);
        ssize_t len = 0;
        char target[PATH_CAP];
        if (looked == 0 && S_ISLNK(st.st_mode))
            len = readlinkat(folder, last, target, sizeof target);
        if (folder != dir)
            close(folder);
        if (looked != 0 || len < 0)
            return -1;
        if (!S_ISLNK(st.st_mode)) {
            out_len += sep + n;
            at = next;
            continue;
        }
        /* A link: its text takes its place in what is left to walk. */
        out[out_len] = '\0';
        if (++hops > LINK_HOPS_MAX) {
            errno = ELOOP;
            return -1;
        }
        if (len == 0 || (size_t)len >= sizeof target) {
            errno = len == 0 ? ENOENT : ENAMETOOLONG;
            return -1;
        }
        if (target[0] == '/') {
            errno = EXDEV;
            return -1;
        }
        const char *rest = pending + next;
        int w = snprintf(joined, sizeof joined, "%.*s%s%s", (int)len, target, *rest ? "/" : "", rest);
        if (w < 0 || (size_t)w >= sizeof joined) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(pending, joined, (size_t)w + 1);
        at = 0;
    }
    if (out_len == 0) {
        errno = EISDIR;
        return -1;
    }
    return 0;
}

/* Keeps only regular files: a FIFO, socket, device or folder is closed and
 * refused (errno EINVAL). The file was opened without blocking, so that
 * opening a FIFO returns at once; reads block again as for any file. */
static int keep_regular(int fd) {
    struct stat st;
    if (fd < 0)
        return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Opens rel for reading so that the file lies inside root after every link
 * is resolved: the kernel's beneath-resolution where it has it, otherwise a
 * walk that follows links by their text and opens the result following none.
 * With links_inside 0 no link at all is followed. Only a regular file is
 * answered. */
static int open_beneath(const char *root, const char *rel, int links_inside) {
    int dir = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    int fd = -1;
#ifndef TALVO_HOST_NO_OPENAT2
    struct open_how how;
    memset(&how, 0, sizeof how);
    how.flags = OPEN_FLAGS | (links_inside ? 0 : O_NOFOLLOW);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS | (links_inside ? 0 : RESOLVE_NO_SYMLINKS);
    /* The kernel answers EAGAIN when any rename or mount anywhere on the
     * system happened while it resolved a "..": it cannot then vouch for the
     * result. That is common beside other busy programs; retry a few times,
     * then walk, which holds the same guarantees. */
    for (int attempt = 0; attempt < 8; attempt++) {
        fd = (int)syscall(SYS_openat2, dir, rel, &how, sizeof how);
        if (fd >= 0 || errno != EAGAIN)
            break;
    }
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != EAGAIN)) {
        close(dir);
        return keep_regular(fd);
    }
#endif
    if (links_inside) {
        char resolved[PATH_CAP];
        fd = resolve_inside(dir, rel, resolved, sizeof resolved) == 0 ? open_by_walk(dir, resolved) : -1;
    } else {
        fd = open_by_walk(dir, rel);
    }
    close(dir);
    return keep_regular(fd);
}

/* ---------------------------------------------------------------- streams */

static int32_t host_open(void *ctx, const uint8_t *locator, size_t length, TeOpenedStream *out) {
    (void)ctx;
    if (!locator || !out || length > LOCATOR_MAX)
        return ST_ARGUMENT;
    char kind[KIND_CAP], root[NAME_CAP], path[PATH_CAP];
    struct locator loc;
    memset(&loc, 0, sizeof loc);
    loc.member[M_KIND] = (struct sink_buf){kind, sizeof kind, 0, 0};
    loc.member[M_ROOT] = (struct sink_buf){root, sizeof root, 0, 0};
    loc.member[M_PATH] = (struct sink_buf){path, sizeof path, 0, 0};
    if (!parse_locator(locator, length, &loc) || !loc.seen[M_KIND])
        return ST_ARGUMENT;
    if (loc.member[M_KIND].len != 6 || memcmp(kind, "rooted", 6) != 0)
        return ST_UNSUPPORTED;
    if (!loc.seen[M_ROOT] || !loc.seen[M_PATH])
        return ST_ARGUMENT;
    size_t root_len = loc.member[M_ROOT].len, path_len = loc.member[M_PATH].len;
    if (memchr(root, '\0', root_len) || !path_stays_inside(path, path_len))
        return ST_ARGUMENT;

    char folder[PATH_CAP];
    int found = 0;
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < ROOT_SLOTS; i++) {
        if (g_roots[i].in_use && strcmp(g_roots[i].name, root) == 0) {
            memcpy(folder, g_roots[i].path, sizeof folder);
            found = 1;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    if (!found || strlen(folder) + 1 + path_len >= PATH_CAP)
        return ST_STATE;

    int fd = open_beneath(folder, path, 1);
    if (fd < 0)
        return ST_RESOURCE;
    FILE *file = fdopen(fd, "rb");
    if (!file) {
        close(fd);
        return ST_RESOURCE;
    }

    struct stream_slot *slot = NULL;
    uint64_t key = 0;
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < STREAM_SLOTS; i++) {
        if (!g_streams[i].file) {
            slot = &g_streams[i];
            break;
        }
    }
    if (slot) {
        key = g_next_stream++;
        slot->key = key;
        slot->file = file;
        slot->users = 0;
        slot->closing = 0;
    }
    pthread_mutex_unlock(&g_lock);
    if (!slot) {
        fclose(file);
        return ST_RESOURCE;
    }
    out->key = key;
    out->seekable = 1;
    return ST_OK;
}

/* Finds an open stream and registers the caller as a user; NULL when the key
 * names no open stream (or one being closed). */
static struct stream_slot *stream_acquire(uint64_t key) {
    struct stream_slot *found = NULL;
    if (key == 0)
        return NULL;
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < STREAM_SLOTS; i++) {
        struct stream_slot *s = &g_streams[i];
        if (s->file && s->key == key && !s->closing) {
            s->users++;
            found = s;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    return found;
}

static void stream_release(struct stream_slot *s) {
    pthread_mutex_lock(&g_lock);
    if (--s->users == 0 && s->closing)
        pthread_cond_broadcast(&g_idle);
    pthread_mutex_unlock(&g_lock);
}

static int whence_of(int32_t whence) {
    return whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
}

static int64_t host_read(void *ctx, uint64_t key, uint8_t *buffer, size_t length) {
    (void)ctx;
    if (!buffer)
        return -1;
    struct stream_slot *s = stream_acquire(key);
    if (!s)
        return -1;
    size_t n = fread(buffer, 1, length, s->file);
    int64_t result = (n == 0 && ferror(s->file)) ? -1 : (int64_t)n;
    stream_release(s);
    return result;
}

static int64_t host_seek(void *ctx, uint64_t key, int64_t offset, int32_t whence) {
    (void)ctx;
    struct stream_slot *s = stream_acquire(key);
    if (!s)
        return -1;
    int64_t result = -1;
    if (fseeko(s->file, (off_t)offset, whence_of(whence)) == 0)
        result = (int64_t)ftello(s->file);
    stream_release(s);
    return result;
}

static int64_t host_size(void *ctx, uint64_t key) {
    (void)ctx;
    struct stream_slot *s = stream_acquire(key);
    if (!s)
        return -1;
    int64_t result = -1;
    /* The file's own lock keeps the detour to the end and back in one piece. */
    flockfile(s->file);
    off_t here = ftello(s->file);
    if (here >= 0 && fseeko(s->file, 0, SEEK_END) == 0) {
        result = (int64_t)ftello(s->file);
        (void)fseeko(s->file, here, SEEK_SET);
    }
    funlockfile(s->file);
    stream_release(s);
    return result;
}

static void host_close(void *ctx, uint64_t key) {
    (void)ctx;
    FILE *file = NULL;
    if (key == 0)
        return;
    pthread_mutex_lock(&g_lock);
    for (int i = 0; i < STREAM_SLOTS; i++) {
        struct stream_slot *s = &g_streams[i];
        if (s->file && s->key == key && !s->closing) {
            s->closing = 1;
            while (s->users > 0)
                pthread_cond_wait(&g_idle, &g_lock);
            file = s->file;
            s->key = 0;
            s->file = NULL;
            s->closing = 0;
            break;
        }
    }
    pthread_mutex_unlock(&g_lock);
    if (file)
        fclose(file);
}

/* ------------------------------------------------------------------ cache */

static int cache_key_ok(const uint8_t *key, size_t n) {
    if (!key || n == 0 || n > CACHE_KEY_MAX)
        return 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t ch = key[i];
        int ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') ||
                 ch == '.' || ch == '_' || ch == '-';
        if (!ok)
            return 0;
    }
    /* Keys are file names in the folder; these two name folders. */
    if ((n == 1 && key[0] == '.') || (n == 2 && key[0] == '.' && key[1] == '.'))
        return 0;
    return 1;
}

/* Copies the cache folder and checks that folder/key fits a path; also hands
 * out a number for a temporary name when asked. */
static int cache_folder(char folder[PATH_CAP], size_t key_length, uint64_t *seq) {
    pthread_mutex_lock(&g_lock);
    memcpy(folder, g_cache_dir, PATH_CAP);
    if (seq)
        *seq = ++g_temp_seq;
    pthread_mutex_unlock(&g_lock);
    size_t n = strlen(folder);
    return n > 0 && n + 1 + key_length < PATH_CAP;
}

static int64_t cache_read(void *ctx, const uint8_t *key, size_t key_length, uint8_t *buffer,
                          size_t buffer_length) {
    (void)ctx;
    if (!cache_key_ok(key, key_length))
        return -1;
    char folder[PATH_CAP];
    if (!cache_folder(folder, key_length, NULL))
        return -1;
    char name[CACHE_KEY_MAX + 1];
    memcpy(name, key, key_length);
    name[key_length] = '\0';
    /* The cache holds only files it wrote itself: a link planted there is refused. */
    int fd = open_beneath(folder, name, 0);
    if (fd < 0)
        return -1;
    off_t size = lseek(fd, 0, SEEK_END);
    if (size < 0) {
        close(fd);
        return -1;
    }
    if (buffer && buffer_length >= (uint64_t)size) {
        size_t got = 0;
        while (got < (size_t)size) {
            ssize_t n = pread(fd, buffer + got, (size_t)size - got, (off_t)got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t)n;
        }
        if (got < (size_t)size) {
            close(fd);
            return -1;
        }
    }
    close(fd);
    return (int64_t)size;
}

static int write_all_fd(int fd, const uint8_t *data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        data += n;
        length -= (size_t)n;
    }
    return 1;
}

/* The entry is written whole under a temporary name and renamed over the
 * key, so a reader or a crash never meets a partial entry. Temporary names
 * start with "+", which no key can, so they are never read as entries. */
static int32_t cache_write(void *ctx, const uint8_t *key, size_t key_length, const uint8_t *data,
                           size_t length) {
    (void)ctx;
    if (!cache_key_ok(key, key_length) || (!data && length > 0))
        return ST_ARGUMENT;
    char folder[PATH_CAP];
    uint64_t seq;
    if (!cache_folder(folder, key_length, &seq))
        return ST_ARGUMENT;
    char name[CACHE_KEY_MAX + 1];
    memcpy(name, key, key_length);
    name[key_length] = '\0';
    int dir = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return ST_RESOURCE;
    char temp[CACHE_KEY_MAX + 64];
    snprintf(temp, sizeof temp, "+%s.%ld.%llu", name, (long)getpid(), (unsigned long long)seq);
    int fd = openat(dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        close(dir);
        return ST_RESOURCE;
    }
    int ok = write_all_fd(fd, data, length) && fsync(fd) == 0;
    if (close(fd) != 0)
        ok = 0;
    if (ok && renameat(dir, temp, dir, name) != 0)
        ok = 0;
    if (!ok)
        unlinkat(dir, temp, 0);
    close(dir);
    return ok ? ST_OK : ST_RESOURCE;
}

/* ------------------------------------------------------------------- sink */

static int32_t sink_write(void *ctx, const uint8_t *data, size_t length) {
    (void)ctx;
    if (!data)
        return ST_STATE;
    int32_t result = ST_OK;
    pthread_mutex_lock(&g_sink_lock);
    if (!g_sink) {
        result = ST_STATE;
    } else {
        while (length > 0) {
            size_t n = fwrite(data, 1, length, g_sink);
            if (n == 0) {
                result = ST_RESOURCE;
                break;
            }
            data += n;
            length -= n;
        }
    }
    pthread_mutex_unlock(&g_sink_lock);
    return result;
}

static int64_t sink_seek(void *ctx, int64_t offset, int32_t whence) {
    (void)ctx;
    int64_t result = -1;
    pthread_mutex_lock(&g_sink_lock);
    if (g_sink && fseeko(g_sink, (off_t)offset, whence_of(whence)) == 0)
        result = (int64_t)ftello(g_sink);
    pthread_mutex_unlock(&g_sink_lock);
    return result;
}

/* ---------------------------------------------------------------- exports */

EXPORT int32_t talvo_host_declare_root(const char *name, const char *path) {
    if (!name || !path || strnlen(name, NAME_CAP) >= NAME_CAP || strnlen(path, PATH_CAP) >= PATH_CAP)
        return 0;
    pthread_mutex_lock(&g_lock);
    struct root_slot *chosen = NULL, *free_slot = NULL;
    for (int i = 0; i < ROOT_SLOTS; i++) {
        struct root_slot *r = &g_roots[i];
        if (r->in_use && strcmp(r->name, name) == 0) {
            chosen = r;
            break;
        }
        if (!r->in_use && !free_slot)
            free_slot = r;
    }
    if (!chosen)
        chosen = free_slot;
    if (chosen) {
        strcpy(chosen->name, name);
        strcpy(chosen->path, path);
        chosen->in_use = 1;
    }
    pthread_mutex_unlock(&g_lock);
    return chosen ? 1 : 0;
}

EXPORT void talvo_host_clear_roots(void) {
    pthread_mutex_lock(&g_lock);
    memset(g_roots, 0, sizeof g_roots);
    pthread_mutex_unlock(&g_lock);
}

EXPORT void talvo_host_media_table(TeMediaHost *table) {
    if (!table)
        return;
    table->ctx = NULL;
    table->open = host_open;
    table->read = host_read;
    table->seek = host_seek;
    table->size = host_size;
    table->close = host_close;
}

EXPORT int32_t talvo_host_set_cache_dir(const char *path) {
    if (!path || strnlen(path, PATH_CAP) >= PATH_CAP)
        return 0;
    pthread_mutex_lock(&g_lock);
    strcpy(g_cache_dir, path);
    pthread_mutex_unlock(&g_lock);
    return 1;
}

EXPORT void talvo_host_cache_table(TeCacheHost *table) {
    if (!table)
        return;
    table->ctx = NULL;
    table->read = cache_read;
    table->write = cache_write;
}

EXPORT int32_t talvo_host_sink_open(const char *path) {
    if (!path)
        return 0;
    int32_t result = 0;
    pthread_mutex_lock(&g_sink_lock);
    if (!g_sink) {
        /* Created or truncated as "wb" would, but without blocking: a FIFO
         * with no reader must not hold the sink's lock forever. Only a
         * regular file is kept. */
        int fd = keep_regular(
            open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666));
        if (fd >= 0) {
            g_sink = fdopen(fd, "wb");
            if (!g_sink)
                close(fd);
        }
        result = g_sink ? 1 : 0;
    }
    pthread_mutex_unlock(&g_sink_lock);
    return result;
}

EXPORT int32_t talvo_host_sink_close(void) {
    int32_t result = 1;
    pthread_mutex_lock(&g_sink_lock);
    if (g_sink) {
        result = fclose(g_sink) == 0 ? 1 : 0;
        g_sink = NULL;
    }
    pthread_mutex_unlock(&g_sink_lock);
    return result;
}

EXPORT void talvo_host_sink_table(TeMediaSink *table) {
    if (!table)
        return;
    table->ctx = NULL;
    table->write = sink_write;
    table->seek = sink_seek;
    table->seekable = 1;
}
