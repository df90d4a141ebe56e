/*
 * The host library's exports: media roots, the three host tables, the cache
 * folder and the render output file. Texts are NUL-terminated UTF-8.
 */
#ifndef TALVO_HOST_H
#define TALVO_HOST_H

#include "te_host_tables.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 declared (or replaced), 0 refused. */
int32_t talvo_host_declare_root(const char *name, const char *path);
/* Forgets every root; open streams stay open. */
void talvo_host_clear_roots(void);
void talvo_host_media_table(TeMediaHost *table);
/* 1 set, 0 refused; the empty path switches the cache off. */
int32_t talvo_host_set_cache_dir(const char *path);
void talvo_host_cache_table(TeCacheHost *table);
/* 1 opened, 0 refused (also while another output is open). */
int32_t talvo_host_sink_open(const char *path);
/* 1 closed or none open, 0 the close reported an error. */
int32_t talvo_host_sink_close(void);
void talvo_host_sink_table(TeMediaSink *table);

#ifdef __cplusplus
}
#endif

#endif /* TALVO_HOST_H */
