// Stand-in for the match's planet painter until it exists: every planet item
// of the model (slots 1 .. top - 1) as a flat disc of planet_r in its planet
// colour at its position. Delete this file pair when the real planets_paint
// lands (planet previews then include kestro_ui.h).
#pragma once

#include "kestro.h"

void planets_paint(Kestro& k, float scale);
