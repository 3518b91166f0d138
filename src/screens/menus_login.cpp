// The login and account-creation screens (also the settings' Account tab).
//
// Every change typed into "name", "email" or "passwd" is stored in the
// Settings record at once (stripped, at most 63 characters), clears the
// logged-in flag and derives the web identity again; leaving the screen
// saves the record.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game.h"
#include "html2gui.h"
#include "menus.h"
#include "md5.h"
#include "menus_front.h"
#include "zem_driver.h"
#include "zem_gfx.h"
#include "zem_json.h"

namespace {

// namegen picks from this table with the literal 227, so the table, the assertion below and that
// modulus must change together. No word here or in NAMEGEN_NOUN has more than six letters, so the
// longest name is 6 + 6 + 1 + 3 = 16 characters, the maxlength of the "qname" box. A longer word
// would break that fit.
constexpr char const* NAMEGEN_ADJ[] = {
    "Absurd", "Acid", "Amused", "Angry", "Bad", "Baggy", "Bent", "Big", "Bitter", "Black", "Blond",
    "Blue", "Blurry", "Bouncy", "Brave", "Brawny", "Breezy", "Bright", "Brown", "Bumpy", "Burly",
    "Burnt", "Calm", "Cheap", "Chilly", "Chubby", "Chunky", "Classy", "Clever", "Cloudy", "Cold",
    "Cool", "Copper", "Cozy", "Cranky", "Crazy", "Crusty", "Curly", "Dapper", "Dark", "Dirty",
    "Dizzy", "Dry", "Dusty", "Eager", "Elite", "Empty", "Exotic", "Faded", "Fancy", "Fast", "Fat",
    "Feisty", "Fierce", "Filthy", "Flashy", "Flat", "Floppy", "Fluffy", "Flying", "Foamy", "Free",
    "Fresh", "Funny", "Furry", "Fuzzy", "Gabby", "Gaudy", "Gentle", "Giant", "Giddy", "Global",
    "Glossy", "Golden", "Goofy", "Grand", "Gray", "Greasy", "Great", "Greedy", "Green", "Groggy",
    "Groovy", "Grumpy", "Hairy", "Handy", "Happy", "Hardy", "Hazy", "Heavy", "Hollow", "Hot",
    "Huge", "Hungry", "Iced", "Itchy", "Jagged", "Jazzy", "Jolly", "Juicy", "Jumpy", "Keen",
    "Large", "Late", "Lavish", "Lazy", "Lean", "Lethal", "Level", "Light", "Liquid", "Little",
    "Lively", "Lonely", "Loud", "Lucky", "Macho", "Magic", "Marble", "Mashed", "Mellow", "Melted",
    "Messy", "Mighty", "Misty", "Modern", "Moldy", "Mushy", "Nifty", "Nimble", "Noisy", "Nosy",
    "Nutty", "Orange", "Oval", "Paper", "Pink", "Plucky", "Pokey", "Proud", "Puffy", "Purple",
    "Quick", "Quiet", "Quirky", "Racing", "Ragged", "Rapid", "Red", "Rigid", "Ripe", "Ritzy",
    "Rocky", "Round", "Royal", "Sable", "Sad", "Saggy", "Salty", "Sandy", "Sappy", "Sassy", "Saucy",
    "Scary", "Secret", "Shaggy", "Shiny", "Short", "Shy", "Silent", "Silky", "Silly", "Silver",
    "Skinny", "Sleepy", "Slick", "Slim", "Slimy", "Sloppy", "Small", "Smart", "Smoky", "Smooth",
    "Snappy", "Sneaky", "Soggy", "Sour", "Sparky", "Speedy", "Spicy", "Spiffy", "Spooky", "Square",
    "Sticky", "Stinky", "Stormy", "Sweet", "Swift", "Tacky", "Tall", "Tangy", "Tart", "Thin",
    "Tidy", "Tight", "Tiny", "Toxic", "Tricky", "Umber", "Violet", "Wacky", "Warm", "Watery", "Wax",
    "White", "Wicked", "Wiggly", "Wild", "Windy", "Wiry", "Wise", "Witty", "Yellow", "Zany",
    "Zesty", "Zinc", "Zippy",
};
constexpr char const* NAMEGEN_NOUN[] = {
    "Ace", "Ant", "Apple", "Aurora", "Basket", "Bean", "Bear", "Beast", "Beef", "Beet", "Beetle",
    "Beluga", "Bike", "Bingo", "Bird", "Blade", "Blur", "Boat", "Bolt", "Boot", "Bottle", "Box",
    "Bread", "Brush", "Bubble", "Bucket", "Butter", "Button", "Cactus", "Cap", "Car", "Carrot",
    "Celery", "Chain", "Chalk", "Cheese", "Chief", "Chimp", "Churn", "Claw", "Clock", "Cloud",
    "Clove", "Clover", "Clown", "Cobweb", "Cocoa", "Coffee", "Comb", "Cookie", "Cork", "Crayon",
    "Crow", "Crush", "Deer", "Door", "Dragon", "Drain", "Drum", "Duck", "Dust", "Eagle", "Edge",
    "Elbow", "Engine", "Ermine", "Fang", "Faucet", "Fire", "Fish", "Flag", "Flame", "Flower",
    "Flute", "Fork", "Fox", "Frog", "Fruit", "Galaxy", "Ghost", "Glass", "Glider", "Goblin",
    "Goose", "Gopher", "Grape", "Grass", "Grill", "Guitar", "Ham", "Hammer", "Hand", "Hat", "Hawk",
    "Hoax", "Hopper", "Horse", "Icicle", "Insect", "Island", "Jam", "Jeans", "Jelly", "Joke",
    "Juice", "Kazoo", "Kettle", "Kiwi", "Leaf", "Lemon", "Mango", "Maple", "Mask", "Metal", "Mist",
    "Mit", "Mitten", "Money", "Monkey", "Moon", "Moose", "Mouse", "Music", "Ogre", "Orbit", "Orca",
    "Owl", "Oyster", "Paint", "Pants", "Patch", "Peach", "Pear", "Pilot", "Pine", "Pizza", "Plane",
    "Pocket", "Pony", "Possum", "Potato", "Rain", "Rake", "Ram", "Raptor", "Raven", "Ray", "Rebel",
    "Regret", "Ribbon", "Rice", "Riddle", "Robin", "Sand", "Sauce", "Scarf", "Seal", "Shade",
    "Sheet", "Shirt", "Shoe", "Shovel", "Skunk", "Sleet", "Snail", "Snake", "Soap", "Sock", "Soda",
    "Sofa", "Song", "Sound", "Soup", "Spade", "Spark", "Sponge", "Spoon", "Spot", "Spruce",
    "Squash", "Squid", "Star", "Stone", "Strike", "String", "Table", "Tail", "Talon", "Tank",
    "Tapir", "Tater", "Tea", "Temper", "Thief", "Tiger", "Toad", "Toast", "Tooth", "Train", "Tramp",
    "Trout", "Truck", "Tuba", "Turkey", "Turnip", "Vest", "Violin", "Walrus", "Wasp", "Water",
    "Wave", "Weasel", "Whale", "Wheel", "Wind", "Wing", "Wolf", "Wren", "Yak", "Yam", "Zebra",
};

// The sizes are repeated as plain numbers in namegen. A table that shrank unnoticed would be
// indexed past its end, and words added to one that grew would never be drawn.
static_assert(sizeof NAMEGEN_ADJ / sizeof *NAMEGEN_ADJ == 227, "227 adjectives");
static_assert(sizeof NAMEGEN_NOUN / sizeof *NAMEGEN_NOUN == 221, "221 nouns");

// Both forms end their markup inside an open paragraph in a nested table. This tail closes the
// paragraph, adds the policy button beside it, then closes the nested table and the page's outer
// one, so it must come last.
constexpr char const* POLICY_ROW_END =
    "</p><td><input type='button' onclick='policy' class='button2' width=100 tabindex=-2><h3>View "
    "Policies</h3></input></table></table>";

// The stored fields the form edits, in the order they are read back.
struct LoginField {
    // Names both the input widget looked up in the page and the field being edited, so the
    // markup's name attributes must match it exactly.
    char const* key;
    // A pointer to member lets one loop serve all the fields. Its type fixes the array length,
    // which is why the loop can clear and copy with SETTINGS_TEXT for each of them.
    char (Settings::*field)[SETTINGS_TEXT];
};
// "qname" is left out on purpose of the read-back: its box is disabled and only shows the
// generated name. "name" stands first, so a pass that finds it emptied rebuilds the page before
// the other two are compared.
constexpr LoginField LOGIN_FIELDS[] = {
    {"name", &Settings::name}, {"email", &Settings::email}, {"passwd", &Settings::passwd}};

}  // namespace

// Joins adjective, noun, "~" and a number. Indices 0 and 0 with the number 100 give
// "AbsurdAce~100".
std::string namegen() {
    int a = rand() % 227;
    int n = rand() % 221;
    // The remainder is 0 to 899, so the number is 100 to 999 and has three digits in every case;
    // the padding in the format below never adds a space.
    int d = rand() % 900 + 100;
    char num[8];
    snprintf(num, sizeof num, "%3d", d);
    return std::string(NAMEGEN_ADJ[a]) + NAMEGEN_NOUN[n] + "~" + num;
}

// A page without the named box is left alone. MenusLogin::init counts on this, since it sets
// "qname" even when the quick-play block was not built.
void MenusLogin::gset(char const* key, char const* text) {
    if (Widget* w = root.find(key)) w->set_value(var(text));
}

// Runs on entry and again from loop when the name becomes empty, so it has to rebuild the whole
// page from the Settings record alone.
void MenusLogin::init() {
    Settings& s = game->settings;
    driver_keyboard_hide();
    // The automatic name is drawn only while none is stored; later visits and rebuilds keep the
    // same one.
    if (!s.qname[0]) settings_text_set(s.qname, sizeof s.qname, namegen().c_str());
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    settings_tabs_init(*game, root, "account");
    std::string m = "<table>";
    // Tested only while building. Typing the first letter of a name therefore leaves the
    // quick-play block on screen until the next init.
    if (!s.name[0])
        m += "<tr><td align=left><h2 class='header'>Quick Play</h2></td><tr><td><table class='box' "
             "width='290'><tr><td><table><tr><td width=100><p>Auto-Name</p><td><input type='text' name='qname' "
             "width=160 tabindex=10 maxlength=16 background='gui-input1:#777777' disabled=1/></table><tr><td>"
             "<table><tr><td><img src='blank' width=100 height=1/><td><input type='button' onclick='qlogin' "
             "width=100 tabindex=30 class='button1' ><h3>Play*</h3></input></table></table><tr><td><p>&nbsp;"
             "</p><tr><td><p width=300 align=center>To sign in on multiple devices and get a<br/>custom name, "
             "upgrade to a KestroID.</p><tr><td><p>&nbsp;</p>";
    m += "<tr><td align=left><h2 class='header'>KestroID</h2></td><tr><td><table class='box' width='290'><tr>"
         "<td><table><tr><td width=100><p>KestroID</p><td><input type='text' name='name' width=160 tabindex=10 "
         "maxlength=12 /><tr><td width=100><p>Password</p><td><input type='password' name='passwd' width=160 "
         "tabindex=20 maxlength=63 /></table><tr><td><table><tr>";
    // Creation is offered until both a name and a uid are stored. The blank image has the button's
    // width of 100, so Play keeps its place in the row.
    if (s.name[0] && s.uid[0]) m += "<td><img src='blank' width=100 height=1/>";
    else
        m += "<td><input type='button' class='button2' onclick='create' width=100 tabindex=-1 ><h3 "
             "align=center>Create KestroID</h3></input>";
    m += "<td><input type='button' onclick='login' width=100 tabindex=30 class='button1' ><h3>Play*</h3>"
         "</input></table></table><tr><td><p>&nbsp;</p><tr><td><table><tr><td><p width=200 align=center>";
    m += MENUS_POLICY_NOTE;
    m += POLICY_ROW_END;
    root.add(menus_scrollbox(html2gui(m, var(VAR_DICT, 0)), 0, -88), 0, 44);
    // The values go in through the widgets and not the markup, so a quote or "<" in a password
    // cannot upset the parser. This has to follow root.add, because gset searches root, and it
    // must not be skipped: loop would take an unfilled box for an edit and overwrite the stored
    // value.
    gset("qname", s.qname);
    gset("name", s.name);
    gset("passwd", s.passwd);
}

// Only this form has an "email" box, so the stored address can change only here. The shared field
// names let the same read-back serve both pages, and what was already typed as name and password
// on the login form shows up again.
void MenusCreate::init() {
    Settings& s = game->settings;
    driver_keyboard_hide();
    reset_root();
    menus_tabs_init_popup(*game, root, 0, 1);
    settings_tabs_init(*game, root, "account");
    std::string m =
        "<table><tr><td class='box2'><p width=280 align=center>Your Kestrocoins and progress will be "
        "transferred from your Auto-Name account to your KestroID account.</p><tr><td><p>&nbsp;</p><tr><td "
        "align=left><h2 class='header'>Create KestroID</h2></td><tr><td><table class='box' width=290><tr><td>"
        "<table><tr><td width=100><p>Auto-Name</p><td><input type='text' name='qname' width=160 tabindex=10 "
        "maxlength=16 background='gui-input1:#777777' disabled=1/><tr><td width=100><p align=center>KestroID"
        "<br/>(new name)</p><td><input type='text' name='name' width=160 tabindex=20 maxlength=12 /><tr><td "
        "width=100><p>Password</p><td><input type='password' name='passwd' width=160 tabindex=30 maxlength=63 "
        "/><tr><td width=100><p>E-mail</p><td><input type='text' name='email' width=160 tabindex=40 "
        "maxlength=63 /></table><tr><td><table><tr><td><img src='blank' width=100 height=1/><td><input "
        "type='button' onclick='create_do' width=100 tabindex=-1 ><h3 align=center>Create KestroID*</h3>"
        "</input></table></table><tr><td><p>&nbsp;</p><tr><td><table><tr><td><p width=200 align=center>";
    m += MENUS_POLICY_NOTE;
    m += POLICY_ROW_END;
    root.add(menus_scrollbox(html2gui(m, var(VAR_DICT, 0)), 0, -88), 0, 44);
    gset("qname", s.qname);
    gset("name", s.name);
    gset("passwd", s.passwd);
    gset("email", s.email);
}

void MenusLogin::deinit() { game->settings.save(); }

// The boxes are polled on each pass instead of waiting for change events, so an edit counts before
// the player leaves the field or presses Return.
void MenusLogin::loop(float dt) {
    MenusScreen::loop(dt);
    Settings& s = game->settings;
    for (LoginField const& f : LOGIN_FIELDS) {
        Widget* w = root.find(f.key);
        // The login form has no "email" box; skipping it keeps the stored address instead of
        // blanking it.
        if (!w) continue;
        std::string v = str_strip(w->get_value().__str__());
        char* stored = s.*f.field;
        // Compared after stripping, so "bob " against a stored "bob" is no change. Without this
        // test, merely showing the page would clear the logged-in flag.
        if (v == stored) continue;
        // Clearing the whole array removes the tail of a longer old value: "bob" written over
        // "kestrel" would otherwise read "bobtrel". As the copy stops one byte short of the array,
        // it also leaves a terminating zero.
        std::memset(stored, 0, SETTINGS_TEXT);
        std::memcpy(stored, v.data(), v.size() < SETTINGS_TEXT - 1 ? v.size() : SETTINGS_TEXT - 1);
        s.logged_in = 0;
        game_settings_sync(*game);
        // Only the change to an empty name brings the quick-play block back.
        if (std::strcmp(f.key, "name") == 0 && !stored[0]) {
            init();
            // init has replaced the widgets, so this pass ends. The next one finds an empty box
            // and an empty stored name, which are equal, and does not rebuild again.
            return;
        }
    }
}

void MenusLogin::event(Event e) {
    var action = root.event(&e);
    // The shared tabs get the action first; what they handle must not also be read as a button of
    // this form.
    if (menus_tabs_handle(*game, e, action)) return;
    if (action.__type__() != VAR_DICT || !(action["type"] == "onclick")) return;
    std::string value = action["value"].__str__();
    Settings& s = game->settings;
    // Both Play buttons make the same call. Which account is meant is not passed on; the Settings
    // record is all that do_login has from this page.
    if (value == "login" || value == "qlogin") {
        game->do_login();
    } else if (value == "policy") {
        menus_open_page(*game, MENUS_PAGE_POLICY);
    } else if (value == "beta") {
        menus_open_page(*game, MENUS_PAGE_BETA);
    } else if (value == "create") {
        game->view.next("menus_create", 2);
    } else if (value == "create_do") {
        // Room for the 32 hex digits of an MD5 digest and the terminator; the mask below covers
        // the 32 digits only.
        char digest[33];
        // strnlen keeps the length within the field. The request carries the digest masked with
        // the udid, not the typed password.
        md5_digest(digest, s.passwd, (int)strnlen(s.passwd, SETTINGS_TEXT));
        var body(VAR_DICT, 0);
        body["email"] = var(std::string(s.email, strnlen(s.email, SETTINGS_TEXT)));
        body["passwd"] = var(mk_mask(digest, s.udid, 32));
        game->do_action("create", json_encode(body));
        one_moment();
    }
}

// Lets other code raise the same veil by message. Other messages are ignored, and the reply is an
// empty value in either case.
var MenusLogin::call(var msg) {
    if (msg.__type__() == VAR_DICT && msg["type"] == "one_moment") one_moment();
    return var();
}

// Lays a darkened box with a notice over the form. Nothing here takes it down again; it stays in
// root until the page is rebuilt.
void MenusLogin::one_moment() {
    Widget* page = html2gui(
        "<table class='box'><tr><td><p width=240 align=center>&nbsp;<br/>One moment...<br/>&nbsp;</p></table>",
        var(VAR_DICT, 0));
    Box* veil = new Box();
    veil->add(page, 0, 0);
    StyleBlock& b = veil->style.base();
    b.bg_image = gfx_img_load("black");
    b.bg_alpha = 170;
    b.w = (float)game_get_sw();
    // With the offset of 44 used below, a screen 480 high is covered from 44 to 436, leaving a
    // strip of 44 free at the top and at the bottom.
    b.h = (float)(game_get_sh() - 88);
    veil->focusable = 1;
    root.add(veil, 0, 44);
    // Moves the focus off the input the player was in. loop still reads the boxes under the veil,
    // so keys reaching them would alter the stored fields during the request.
    veil->_focus();
}
