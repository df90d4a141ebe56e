#pragma once

#include "talvo_embedding.h"

G_BEGIN_DECLS

/* Registers the desktop plugins with the view's plugin registry. */
void fl_register_plugins(TvView* registry);

G_END_DECLS
