// No in-match UI yet: nothing is drawn and no event is consumed.
#include "kestro_ui_seam.h"

void ui_paint(Kestro& k, KestroUI& ui, int layer) {
    (void)k;
    (void)ui;
    (void)layer;
}

int ui_event(Kestro& k, KestroUI& ui, int layer, Event e) {
    (void)k;
    (void)ui;
    (void)layer;
    (void)e;
    return 0;
}
