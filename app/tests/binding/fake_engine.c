/* A stand-in engine for the binding's failure paths: a chosen interface version, one export left
 * out (te_project_undo), failures whose last error disagrees with the returned status, malformed
 * answers, and counters of what was given back. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "talvo_host.h"
#include "te_engine.h"

#define FAKE_EXPORT __attribute__((visibility("default")))

static TeError last;
static int bytes_freed;
static int loans_released;
static const uint8_t *last_input;
static uint64_t last_input_len;

static void fail_with(uint32_t status, uint32_t detail, uint64_t value, const char *message) {
    last.status = status;
    last.detail = detail;
    last.value = value;
    last.message.data = (const uint8_t *)message;
    last.message.len = message ? strlen(message) : 0;
}

static void give(TeBytes *out, const char *text, size_t len) {
    out->data = malloc(len);
    memcpy(out->data, text, len);
    out->len = len;
}

FAKE_EXPORT int fake_bytes_freed(void) { return bytes_freed; }
FAKE_EXPORT int fake_loans_released(void) { return loans_released; }
FAKE_EXPORT int fake_last_input_null(void) { return last_input == NULL; }
FAKE_EXPORT uint64_t fake_last_input_len(void) { return last_input_len; }

FAKE_EXPORT uint32_t te_abi_version(void) { return FAKE_ABI; }
FAKE_EXPORT TeStatus te_last_error(TeError *out) {
    *out = last;
    return TE_STATUS_OK;
}
FAKE_EXPORT TeStatus te_bytes_free(TeBytes *bytes) {
    ++bytes_freed;
    free(bytes->data);
    bytes->data = NULL;
    bytes->len = 0;
    return TE_STATUS_OK;
}

/* Success with nothing in the bytes. */
FAKE_EXPORT TeStatus te_id_new(const uint8_t *kind, uint64_t len, TeBytes *out) {
    (void)out;
    last_input = kind;
    last_input_len = len;
    return TE_STATUS_OK;
}
/* Handles in the order projects were made: 1001, 1002, ... */
static int projects_made;
FAKE_EXPORT int fake_projects_made(void) { return projects_made; }
FAKE_EXPORT TeStatus te_project_new(uint32_t w, uint32_t h, uint32_t n, uint32_t d, uint32_t r, uint64_t s,
                                    TeProject **out) {
    (void)w, (void)h, (void)n, (void)d, (void)r, (void)s;
    *out = (TeProject *)(uintptr_t)(1000 + ++projects_made);
    return TE_STATUS_OK;
}
/* Fills its bytes, then refuses as a document error while the last error says internal. */
FAKE_EXPORT TeStatus te_project_apply(TeProject *p, const uint8_t *c, uint64_t len, TeBytes *out) {
    (void)p, (void)c, (void)len;
    give(out, "{}", 2);
    fail_with(TE_STATUS_INTERNAL, 3, 0, "x");
    return TE_STATUS_DOCUMENT;
}
FAKE_EXPORT TeStatus te_project_redo(TeProject *p, TeBytes *out) {
    (void)p, (void)out;
    fail_with(TE_STATUS_STATE, 1, 7, NULL);
    return TE_STATUS_STATE;
}
FAKE_EXPORT TeStatus te_project_view_events(TeProject *p, TeBytes *out) {
    (void)p, (void)out;
    fail_with(TE_STATUS_ARGUMENT, 0, 0, "a\xff" "b");
    return TE_STATUS_ARGUMENT;
}
/* A status no engine has. */
FAKE_EXPORT TeStatus te_project_describe(TeProject *p, const uint8_t *w, uint64_t len, TeBytes *out) {
    (void)p, (void)w, (void)len;
    give(out, "{}", 2);
    return 9;
}
/* Answers of the wrong shape. */
FAKE_EXPORT TeStatus te_project_history_depth(TeProject *p, TeBytes *out) {
    (void)p;
    give(out, "[1]", 3);
    return TE_STATUS_OK;
}
FAKE_EXPORT TeStatus te_effect_catalog(TeBytes *out) {
    give(out, "{\"a\":\"\xff\xfe\"}", 10);
    return TE_STATUS_OK;
}
FAKE_EXPORT TeStatus te_font_catalog(TeBytes *out) {
    give(out, "{not json", 9);
    return TE_STATUS_OK;
}
FAKE_EXPORT TeStatus te_project_import(TeProject *p, const uint8_t *l, uint64_t ll, const uint8_t *b, uint64_t bl,
                                       TeBytes *out) {
    (void)p, (void)l, (void)ll, (void)b, (void)bl;
    give(out, "src_\xc3", 5);
    return TE_STATUS_OK;
}
/* A picture that claims more rows than it holds. */
static uint8_t picture[16];
FAKE_EXPORT TeStatus te_preview_next_frame(TePreview *p, TePresented *out) {
    (void)p;
    out->token = 5;
    out->frame.width = 2;
    out->frame.height = 2;
    out->frame.stride = 8;
    out->frame.data = picture;
    out->frame.length = 8;
    return TE_STATUS_OK;
}
FAKE_EXPORT TeStatus te_preview_release_frame(TePreview *p, uint64_t token) {
    (void)p;
    if (token == 5) ++loans_released;
    return TE_STATUS_OK;
}

/* A 2x2 picture that asks for 16 bytes when given fewer; counts its calls. */
static int frame_copies;
FAKE_EXPORT int fake_frame_copies(void) { return frame_copies; }
FAKE_EXPORT TeStatus te_frame_copy(TeProject *p, uint64_t seq, TeTime at, uint8_t *into, uint64_t len, TeFrame *out) {
    (void)p, (void)seq;
    ++frame_copies;
    TeFrame answer = {2, 2, 8, NULL, 16, at};
    if (!into || len < 16) {
        *out = answer;
        fail_with(TE_STATUS_RESOURCE, 0, 16, "into");
        return TE_STATUS_RESOURCE;
    }
    for (int i = 0; i < 16; ++i) into[i] = (uint8_t)i;
    answer.data = into;
    *out = answer;
    return TE_STATUS_OK;
}

/* The host's exports, for the folder that holds a stand-in host library. */
FAKE_EXPORT int32_t talvo_host_declare_root(const char *name, const char *path) {
    return name && path && name[0] != '\0';
}
FAKE_EXPORT void talvo_host_clear_roots(void) {}

/* One output file at a time, as the host has it; a path naming "refused" cannot be created. */
static int sink_open;
static int sinks_closed;
FAKE_EXPORT int fake_sink_open(void) { return sink_open; }
FAKE_EXPORT int fake_sinks_closed(void) { return sinks_closed; }
static int32_t sink_write(void *ctx, const uint8_t *data, size_t length) {
    (void)ctx, (void)data, (void)length;
    return 0;
}
FAKE_EXPORT int32_t talvo_host_sink_open(const char *path) {
    if (sink_open || strstr(path, "refused")) return 0;
    sink_open = 1;
    return 1;
}
FAKE_EXPORT int32_t talvo_host_sink_close(void) {
    ++sinks_closed;
    sink_open = 0;
    return 1;
}
FAKE_EXPORT void talvo_host_sink_table(TeMediaSink *table) {
    table->ctx = NULL;
    table->write = sink_write;
    table->seek = NULL;
    table->seekable = 0;
}

/* Project 2 is refused; every other start answers ticket 40. */
FAKE_EXPORT TeStatus te_render_start(TeProject *p, const uint8_t *o, uint64_t len, const TeMediaSink *sink,
                                     uint64_t *ticket) {
    (void)o, (void)len;
    if ((uintptr_t)p == 2 || !sink || !sink->write) {
        fail_with(TE_STATUS_ARGUMENT, 1, 0, "$.container");
        return TE_STATUS_ARGUMENT;
    }
    *ticket = 40;
    return TE_STATUS_OK;
}
/* Ticket 1: a kind no engine has; 2: a status no engine has; 3: a finished event; else nothing. */
FAKE_EXPORT TeStatus te_job_next_event(uint64_t ticket, TeEvent *out) {
    static const char done[] = "done \xff";
    TeEvent e = {0, 0, 0, 0, {NULL, 0}};
    if (ticket == 1) e.kind = 6;
    if (ticket == 2) e.kind = 4, e.status = 7;
    if (ticket == 3) e.kind = 3, e.value = 50, e.detail = 2, e.message.data = (const uint8_t *)done, e.message.len = 6;
    *out = e;
    return TE_STATUS_OK;
}
/* Ticket 99 is unknown. */
FAKE_EXPORT TeStatus te_job_release(uint64_t ticket) {
    if (ticket == 99) {
        fail_with(TE_STATUS_ARGUMENT, 0, 99, "job");
        return TE_STATUS_ARGUMENT;
    }
    return TE_STATUS_OK;
}
/* The state of a source by its id: "text", "number", "none" (no state) or nothing at all. */
FAKE_EXPORT TeStatus te_source_stabilise_shape(TeProject *p, const uint8_t *id, uint64_t len, TeBytes *out) {
    (void)p;
    if (len == 4 && memcmp(id, "text", 4) == 0) give(out, "{\"state\":\"building\"}", 20);
    if (len == 6 && memcmp(id, "number", 6) == 0) give(out, "{\"state\":3}", 11);
    if (len == 4 && memcmp(id, "none", 4) == 0) give(out, "{\"x\":1}", 7);
    return TE_STATUS_OK;
}
