/*
 * Tables of host operations through which the engine reaches files: media
 * streams opened by locator, named analysis-cache entries and the render
 * output sink. The engine stores `ctx` and hands it back unchanged as the
 * first argument of every call. Statuses are the engine's status numbers
 * (0 ok, 1 argument, 3 unsupported, 4 state, 5 resource).
 *
 * Shared by te_engine.h and the host library; C99, no other headers.
 */
#ifndef TE_HOST_TABLES_H
#define TE_HOST_TABLES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Filled by `open` on success; the engine zeroes it first, so key 0 never
 * names a stream. 16 bytes. */
typedef struct TeOpenedStream {
    uint64_t key;
    uint8_t seekable;
} TeOpenedStream;

/* The same record under the name the host library uses. */
typedef TeOpenedStream TeMediaOpened;

/* Media streams by locator JSON. 48 bytes. whence: 1 from the current
 * position, 2 from the end, any other value from the start. */
typedef struct TeMediaHost {
    void *ctx;
    int32_t (*open)(void *ctx, const uint8_t *locator, size_t length, TeOpenedStream *out);
    int64_t (*read)(void *ctx, uint64_t key, uint8_t *buffer, size_t length);
    int64_t (*seek)(void *ctx, uint64_t key, int64_t offset, int32_t whence);
    int64_t (*size)(void *ctx, uint64_t key);
    void (*close)(void *ctx, uint64_t key);
} TeMediaHost;

/* Named cache entries; keys are not NUL-terminated. `read` answers the
 * entry's size and copies it only into a buffer at least that large.
 * 24 bytes. */
typedef struct TeCacheHost {
    void *ctx;
    int64_t (*read)(void *ctx, const uint8_t *key, size_t key_length, uint8_t *buffer,
                    size_t buffer_length);
    int32_t (*write)(void *ctx, const uint8_t *key, size_t key_length, const uint8_t *data,
                     size_t length);
} TeCacheHost;

/* The render output. `write` writes every byte or fails. 32 bytes. */
typedef struct TeMediaSink {
    void *ctx;
    int32_t (*write)(void *ctx, const uint8_t *data, size_t length);
    int64_t (*seek)(void *ctx, int64_t offset, int32_t whence);
    uint8_t seekable;
} TeMediaSink;

#ifdef __cplusplus
}
#endif

#endif /* TE_HOST_TABLES_H */
