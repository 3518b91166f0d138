// The in-match UI's paint and event entries as the screens call them. This
// build has no in-match UI yet: both are no-ops (kestro_ui_seam.cpp) until
// the match input lands and replaces this file.
#pragma once

#include "kestro_ui.h"
#include "zem_driver.h"  // Event

// Paints the in-match UI over the match frame.
void ui_paint(Kestro& k, KestroUI& ui, int layer);
// Non-zero when the in-match UI consumed the event.
int ui_event(Kestro& k, KestroUI& ui, int layer, Event e);
