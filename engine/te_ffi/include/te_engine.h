/*
 * The engine's C interface: every record and export of libte_engine.so.
 * C99; every export returns a TeStatus (except te_abi_version) and records
 * failures in the calling thread's last error (te_last_error).
 */
#ifndef TE_ENGINE_H
#define TE_ENGINE_H

#include <stdint.h>

#include "te_host_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t TeStatus;
#define TE_STATUS_OK ((TeStatus)0)
#define TE_STATUS_ARGUMENT ((TeStatus)1)
#define TE_STATUS_DOCUMENT ((TeStatus)2)
#define TE_STATUS_UNSUPPORTED ((TeStatus)3)
#define TE_STATUS_STATE ((TeStatus)4)
#define TE_STATUS_RESOURCE ((TeStatus)5)
#define TE_STATUS_INTERNAL ((TeStatus)6)

/* Bytes lent by the engine; UTF-8 text carries no terminating zero. 16 bytes. */
typedef struct TeSpan {
    const uint8_t *data;
    uint64_t len;
} TeSpan;

/* Bytes handed over to the caller; give them back with te_bytes_free. 16 bytes. */
typedef struct TeBytes {
    uint8_t *data;
    uint64_t len;
} TeBytes;

/* The calling thread's last error. 32 bytes. */
typedef struct TeError {
    uint32_t status;
    uint32_t detail;
    uint64_t value;
    TeSpan message;
} TeError;

/* value ticks of num/den seconds each. 24 bytes. */
typedef struct TeTime {
    int64_t value;
    int64_t num;
    int64_t den;
} TeTime;

/* A picture handed out by the engine: 8-bit RGBA rows, top to bottom. */
typedef struct TeFrame {
    uint32_t width;
    uint32_t height;
    uint64_t stride;
    const uint8_t *data;
    uint64_t length;
    TeTime time;
} TeFrame;

/* A presented picture with the token that gives it back. */
typedef struct TePresented {
    uint64_t token;
    TeFrame frame;
} TePresented;

typedef uint32_t TeEventKind;
#define TE_EVENT_KIND_NONE ((TeEventKind)0)
#define TE_EVENT_KIND_STARTED ((TeEventKind)1)
#define TE_EVENT_KIND_PROGRESS ((TeEventKind)2)
#define TE_EVENT_KIND_FINISHED ((TeEventKind)3)
#define TE_EVENT_KIND_FAILED ((TeEventKind)4)
#define TE_EVENT_KIND_CANCELLED ((TeEventKind)5)

/* One event of a render job. */
typedef struct TeEvent {
    uint32_t kind;
    uint32_t status;
    uint32_t detail;
    uint64_t value;
    TeSpan message;
} TeEvent;

/* A render job's progress. */
typedef struct TeJobStatus {
    uint8_t running;
    uint8_t succeeded;
    uint64_t frames_done;
    uint64_t frames_total;
} TeJobStatus;

/* One open project. */
typedef struct TeProject TeProject;

uint32_t te_abi_version(void);
TeStatus te_last_error(TeError *out);
TeStatus te_bytes_free(TeBytes *bytes);

TeStatus te_id_new(const uint8_t *kind, uint64_t kind_len, TeBytes *out);

TeStatus te_project_new(uint32_t width, uint32_t height, uint32_t rate_num, uint32_t rate_den,
                        uint32_t sample_rate, uint64_t seed, TeProject **out);
TeStatus te_project_load(const uint8_t *bytes, uint64_t len, TeProject **out);
TeStatus te_project_save(TeProject *project, TeBytes *out);
TeStatus te_project_free(TeProject *project);
TeStatus te_project_sequence_count(TeProject *project, uint64_t *out);
TeStatus te_project_duration(TeProject *project, uint64_t index, TeTime *out);

TeStatus te_project_apply(TeProject *project, const uint8_t *commands, uint64_t len, TeBytes *out);
TeStatus te_project_check(TeProject *project, const uint8_t *commands, uint64_t len, TeBytes *out);
TeStatus te_project_undo(TeProject *project, TeBytes *out);
TeStatus te_project_redo(TeProject *project, TeBytes *out);
TeStatus te_project_history_depth(TeProject *project, TeBytes *out);

TeStatus te_project_view_events(TeProject *project, TeBytes *out);
TeStatus te_project_describe(TeProject *project, const uint8_t *what, uint64_t len, TeBytes *out);

TeStatus te_project_journal_append(TeProject *project, TeBytes *out, uint64_t *through);
TeStatus te_project_journal_sync(TeProject *project, uint64_t n);

TeStatus te_project_set_media(TeProject *project, const TeMediaHost *host);
TeStatus te_project_set_cache(TeProject *project, const TeCacheHost *host);

/* The engine handle with the encoders this machine may export with, and the
 * effect and font catalogues. */
typedef struct TeEngine TeEngine;
TeStatus te_engine_create(TeEngine **out);
TeStatus te_engine_destroy(TeEngine *engine);
TeStatus te_engine_capabilities(TeEngine *engine, TeBytes *out);
TeStatus te_effect_catalog(TeBytes *out);
TeStatus te_font_catalog(TeBytes *out);

/* Media import, probe and manifest. Import answers the source id as plain text; probe and
 * manifest answer compact JSON. */
TeStatus te_project_import(TeProject *project, const uint8_t *locator, uint64_t locator_len,
                           const uint8_t *label, uint64_t label_len, TeBytes *out);
TeStatus te_project_probe(TeProject *project, const uint8_t *locator, uint64_t locator_len, TeBytes *out);
TeStatus te_project_media_manifest(TeProject *project, TeBytes *out);
/* A file admitted as a project asset (a LUT, a colour configuration) by the SHA-256 of its
 * bytes; answers the hash text. The same bytes answer the asset already held. Not an edit. */
TeStatus te_project_import_asset(TeProject *project, const uint8_t *locator, uint64_t locator_len,
                                 const uint8_t *label, uint64_t label_len, TeBytes *out);

/* Stabilisation commit: the finished camera-motion analysis of a source, stored in the
 * document by one undoable edit. Answers {"compute":[...],"revision":n}. */
TeStatus te_project_stabilise_commit(TeProject *project, const uint8_t *source, uint64_t source_len, TeBytes *out);

/* Preview sessions and single frames. */

/* One open preview session. */
typedef struct TePreview TePreview;

TeStatus te_preview_open(TeProject *project, uint64_t sequence, const uint8_t *options, uint64_t options_len,
                         TePreview **out);
TeStatus te_preview_open_source(TeProject *project, const uint8_t *locator, uint64_t locator_len,
                                const uint8_t *options, uint64_t options_len, TePreview **out);
TeStatus te_preview_close(TePreview *preview);
TeStatus te_preview_transport(TePreview *preview, const uint8_t *command, uint64_t len);
TeStatus te_preview_next_event(TePreview *preview, TeBytes *out);
TeStatus te_preview_next_frame(TePreview *preview, TePresented *out);
TeStatus te_preview_release_frame(TePreview *preview, uint64_t token);
TeStatus te_preview_position(TePreview *preview, TeTime *out);
TeStatus te_preview_describe(TePreview *preview, TeBytes *out);
TeStatus te_preview_audio_control(TePreview *preview, const uint8_t *command, uint64_t len);

TeStatus te_frame_copy(TeProject *project, uint64_t sequence, TeTime at, uint8_t *into, uint64_t len,
                       TeFrame *out);
TeStatus te_frame_borrow(TeProject *project, uint64_t sequence, TeTime at, TeFrame *out);
TeStatus te_frame_release(TeProject *project, TeFrame *frame);

/* Scopes of one frame: kinds is a set of 1 histogram, 2 waveform, 4 parade, 8 vector scope;
 * the answer is a block count and the blocks in that order (little-endian). */
TeStatus te_scopes(TeProject *project, uint64_t sequence, TeTime at, uint32_t kinds, TeBytes *out);

/* Source analyses on the project's background worker. A source is named by its id text. A
 * request queues the analysis or joins the one running; a shape answers JSON whose "state" is
 * "ready", "building", "failed" or "absent". Results not yet there answer empty bytes. */
TeStatus te_source_peaks_request(TeProject *project, const uint8_t *source, uint64_t source_len);
/* Also "channels", "frames", "sample_rate" and "levels" ({"bucket_frames", "buckets"}, finest
 * first) once ready. */
TeStatus te_source_peaks_shape(TeProject *project, const uint8_t *source, uint64_t source_len, TeBytes *out);
/* Buckets first..end (exclusive) of one level, every channel of a bucket in turn: min, max and
 * RMS as little-endian 32-bit floats. */
TeStatus te_source_peaks(TeProject *project, const uint8_t *source, uint64_t source_len, uint64_t level,
                         uint64_t first, uint64_t end, TeBytes *out);
/* Pictures every `every` from the start, each fitted into a square cell of 1 to 512 pixels. */
TeStatus te_source_thumbnails_request(TeProject *project, const uint8_t *source, uint64_t source_len,
                                      uint32_t cell, TeTime every);
/* u32 cell size, count n, sheet width W and height H; n cells of x, y, width, height (u32);
 * then H rows of W RGBA pixels. */
TeStatus te_source_thumbnails(TeProject *project, const uint8_t *source, uint64_t source_len, uint32_t cell,
                              TeTime every, TeBytes *out);
TeStatus te_source_stabilise_request(TeProject *project, const uint8_t *source, uint64_t source_len);
TeStatus te_source_stabilise_shape(TeProject *project, const uint8_t *source, uint64_t source_len,
                                   TeBytes *out);

/* Render jobs: a sequence encoded into the host's sink on a thread of its own, followed by
 * polling. `options` is the render options JSON; the sink table is copied, its context must stay
 * open until the job is released. */
TeStatus te_render_start(TeProject *project, const uint8_t *options, uint64_t len, const TeMediaSink *sink,
                         uint64_t *ticket);
TeStatus te_job_status(uint64_t ticket, TeJobStatus *out);
/* The message stays readable until the next call for the same job. */
TeStatus te_job_next_event(uint64_t ticket, TeEvent *out);
TeStatus te_job_cancel(uint64_t ticket);
/* Stops the job before its next frame, waits for its thread and forgets the ticket; always OK. */
TeStatus te_job_release(uint64_t ticket);

#ifdef __cplusplus
}
#endif

#endif /* TE_ENGINE_H */
