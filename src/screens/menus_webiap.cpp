// The purchase-wait screen: it covers the game, darkened, while the browser
// shows the store, until the player presses Done.
#include <SDL_opengl.h>

#include "builds.h"
#include "game.h"
#include "game_video.h"
#include "html2gui.h"
#include "menus_common.h"
#include "zem_gfx.h"

namespace {

constexpr char const* WEBIAP_MARKUP =
    "<table class='box'>"
    "<tr><td><p width=240 align=center>Kestro 2 has opened your web browser to buy Kestrocoins.</p>"
    "<tr><td>&nbsp;"
    "<tr><td><input type='button' class='button1' value='Done' onclick='continue'></table>";

}  // namespace

void MenusWebIAP::init() {
    root.reset(new Container());
    // A screen-sized box centres the page.
    Box* box = new Box();
    box->style.base().w = (float)game_get_sw();
    box->style.base().h = (float)game_get_sh();
    box->add(html2gui(WEBIAP_MARKUP, var(VAR_DICT, 0)), 0, 0);
    root->add(box, 0, 0);
}

void MenusWebIAP::paint() {
    // Opened over nothing (a mod's first screen), there is nothing to show
    // through the veil.
    menus_paint_below(*game, this);
    if (!shell_video_ok()) return;
    gfx_ortho();
    glColor4f(0, 0, 0, WEBIAP_VEIL_ALPHA / 255.0f);
    gfx_img_blit(gfx_img_load("black"), 0, 0, (float)game_get_sw(), (float)game_get_sh());
    glColor4f(1, 1, 1, 1);
    root->resize();
    root->paint();
}

void MenusWebIAP::event(Event e) {
    var action = root->event(&e);
    if (action.__type__() == VAR_DICT && action["type"] == "onclick") game->view.pop(2);
}

void MenusWebIAP::loop(float dt) {
    (void)dt;
    root->loop();
}
