// The SDL2 side of the driver: the video part's start and stop.
#include <SDL.h>

#include "zem_driver.h"
#include "zem_log.h"

void _driver_video_start() {
    driver_set_idiom("desktop");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) zem_log("SDL video: %s\n", SDL_GetError());
    SDL_version linked;
    SDL_GetVersion(&linked);
    zem_log("SDL Runtime Version: %u.%u.%u\n", linked.major, linked.minor, linked.patch);
    zem_log("SDL Compile Version: %u.%u.%u\n", 2, 0, 8);
}

void _driver_video_stop() { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
