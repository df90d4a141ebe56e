/* An engine that presents the same 1920x1080 RGBA picture on every call, so the benchmark of the
 * binding's picture copy measures the binding and not the engine's rendering. */
#include <stdint.h>
#include <stdlib.h>

#include "te_engine.h"

#define STAND_IN_EXPORT __attribute__((visibility("default")))

enum { width = 1920, height = 1080, stride = width * 4 };
static uint8_t *picture;

STAND_IN_EXPORT uint32_t te_abi_version(void) { return 12; }
STAND_IN_EXPORT TeStatus te_last_error(TeError *out) {
    TeError none = {0, 0, 0, {NULL, 0}};
    *out = none;
    return TE_STATUS_OK;
}
STAND_IN_EXPORT TeStatus te_bytes_free(TeBytes *bytes) {
    free(bytes->data);
    bytes->data = NULL;
    bytes->len = 0;
    return TE_STATUS_OK;
}
STAND_IN_EXPORT TeStatus te_preview_next_frame(TePreview *p, TePresented *out) {
    (void)p;
    if (!picture) {
        picture = malloc((size_t)stride * height);
        for (size_t i = 0; i < (size_t)stride * height; ++i) picture[i] = (uint8_t)(i * 31);
    }
    out->token = 1;
    out->frame.width = width;
    out->frame.height = height;
    out->frame.stride = stride;
    out->frame.data = picture;
    out->frame.length = (uint64_t)stride * height;
    return TE_STATUS_OK;
}
STAND_IN_EXPORT TeStatus te_preview_release_frame(TePreview *p, uint64_t token) {
    (void)p, (void)token;
    return TE_STATUS_OK;
}
