// ModsAPI on a real mod: events through an echo mod, the console log, the
// saved data, require, the parameters and the built-in scripts' globals.
#include <sys/stat.h>
#include <sys/time.h>

#include <climits>
#include <cmath>

#include "chat.h"
#include "mods_embed.h"
#include "mods_fixture.h"
#include "zem_driver.h"
#include "zem_log.h"
#include "log_capture.h"

namespace {

// The mod's event handler copies what it received into k2 parameters, so a test reads from C++
// through param_get what Lua saw. The field d is read only when it is a table, so an event without
// one passes through the same handler.
class ModsEcho : public ModsFixture {
protected:
    void SetUp() override {
        ModsFixture::SetUp();
        start("function init() end\n"
              "function event(e)\n"
              "  k2.t = e.type k2.v = e.value k2.k = e['a-b'] k2.nan = (e.value ~= e.value)\n"
              "  if type(e.d) == 'table' then k2.dx = e.d.x k2.dy = e.d['1'] end\n"
              "end\n");
    }
    // Puts a marker in "v" before each event, so a handler that failed to run cannot pass on the
    // value of the send before it. The other parameters are not reset and keep what an earlier
    // event left there.
    void send(var e) {
        api().params["v"] = var("(none)");
        game->mods->event(e);
    }
};

// Makes the smallest event the echo handler needs. Callers add further keys to the returned dict
// before they send it.
var dict(char const* type, var value) {
    var e(VAR_DICT, 0);
    e["type"] = var(type);
    e["value"] = value;
    return e;
}

TEST_F(ModsEcho, TextValuesArriveWhole) {
    struct Row {
        // Strings, not char pointers: the row with a NUL in the middle is built with its length of
        // 10 (3 + 1 + 6), which a plain literal would cut to 3.
        std::string sent, want;
    } rows[] = {
        {"plain", "plain"},
        {"\nafter a line break", "\nafter a line break"},
        {"\r\nwindows\r", "\r\nwindows\r"},
        {"a]===b", "a?b"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"\"quoted\" \\ back", "\"quoted\" \\ back"},
        {"", ""},
    };
    // Text goes through whole except for a closing long bracket: the four characters "]===" in
    // "a]===b" come back as a single "?". A line break at the very start must survive too, though
    // Lua's long brackets drop one there.
    for (auto const& r : rows) {
        SCOPED_TRACE(r.sent);
        send(dict("t", var(r.sent)));
        EXPECT_TRUE(game->mods->is_okay());
        EXPECT_EQ(api().param_get("v").__str__(), r.want);
    }
}

TEST_F(ModsEcho, KeysNumbersAndNestedValues) {
    var e = dict("t", var(1e300));
    // Not a Lua identifier, so the handler can reach it only as e['a-b'].
    e["a-b"] = var("odd key");
    var d(VAR_DICT, 0);
    d["x"] = var(5);
    // The key is the text "1", and the handler asks for e.d['1']; in Lua that is a different key
    // from the number 1.
    d["1"] = var("one");
    e["d"] = d;
    send(e);
    ASSERT_TRUE(game->mods->is_okay());
    EXPECT_EQ(api().param_get("v").__num__(), 1e300);
    EXPECT_EQ(api().param_get("k").__str__(), "odd key");
    EXPECT_EQ(api().param_get("dx").__num__(), 5);
    EXPECT_EQ(api().param_get("dy").__str__(), "one");

    // NaN equals nothing, itself included, so comparing "v" in C++ would prove nothing. The
    // handler's e.value ~= e.value is true for NaN alone and arrives as a bool.
    send(dict("t", var(NAN)));
    EXPECT_TRUE(api().param_get("nan").__bool__());
    send(dict("t", var(-INFINITY)));
    EXPECT_EQ(api().param_get("v").__num__(), -INFINITY);

    // A list is not turned into a Lua table here: the mod gets its text form, the same as __str__
    // gives.
    var list(VAR_LIST, 0);
    list_append(list, var("x"));
    send(dict("t", list));
    EXPECT_TRUE(game->mods->is_okay());
    EXPECT_EQ(api().param_get("v").__str__(), list.__str__());

    // Anything but a dict is not an event.
    api().params["t"] = var("before");
    // Had the handler run, its k2.t = e.type would have replaced the marker.
    game->mods->event(var("t"));
    EXPECT_EQ(api().param_get("t").__str__(), "before");
}

TEST_F(ModsFixture, LogEntry) {
    start("function init() end\n");
    api().log.clear();
    // One entry can make several lines, and the newest line sits at index 0, so "c" comes before
    // "a    b". The tab turns into four spaces and the carriage return is dropped.
    api().log_entry("a\tb\r\nc");
    ASSERT_EQ(api().log.size(), 2u);
    EXPECT_EQ(api().log[0], "c");
    EXPECT_EQ(api().log[1], "a    b");
    // Entries that are blank or empty add no line, so the size stays at 2.
    api().log_entry("   ");
    api().log_entry("");
    EXPECT_EQ(api().log.size(), 2u);
    for (int i = 0; i < 300; i++) api().log_entry("line " + std::to_string(i));
    ASSERT_EQ(api().log.size(), 255u);
    EXPECT_EQ(api().log[0], "line 299");
    EXPECT_EQ(api().log[254], "line 45");
}

TEST_F(ModsFixture, ConsoleEchoToTheProgramLogIsRateLimited) {
    start("function init() end\n");
    std::vector<std::string> lines;
    {
        // The capture lives in its own block, and its lines are copied out before it ends, so the
        // checks below work on plain strings.
        LogCapture log;
        // Four letters plus MODS_LOG_LINE_MAX - 4 dots fill a line exactly, so the number of lines
        // that fit in one second's bytes is the plain division below.
        std::string spam = "spam" + std::string(MODS_LOG_LINE_MAX - 4, '.');
        for (int i = 0; i < 100; i++) api().log_entry(spam);
        lines = log.lines();
    }
    int echoed = 0;
    for (auto const& l : lines)
        if (l.find("$ spam") != std::string::npos) echoed++;
    // All within a second or two of the clock: at most two windows' worth.
    int const fit = MODS_LOG_ECHO_BYTES_PER_SECOND / MODS_LOG_LINE_MAX;
    // At least one full window must get through. A loop that crosses into the next second may fill
    // a second window, hence the upper bound of twice that number.
    EXPECT_GE(echoed, fit);
    EXPECT_LE(echoed, 2 * fit);
    EXPECT_EQ(api().log.size(), 100u);  // the console itself keeps them all
}

TEST(ModsNames, CleanBaseAndFolder) {
    struct Row {
        char const* in;
        char const* clean;
    } rows[] = {
        {"Abc.def", "Abc"}, {".lua", "_"}, {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
        {"a b", "a_b"}, {"my-mod.beta.lua", "my_mod"}, {"", "_"},
    };
    // The name is cut at its first dot, other odd characters become "_", and 16 characters are
    // kept: "my-mod.beta.lua" gives "my_mod" and the 20 letters end at "p". A name with nothing
    // left becomes "_", so the result is not empty.
    for (auto const& r : rows) EXPECT_EQ(_name_clean(r.in), r.clean) << r.in;
    EXPECT_EQ(get_basename("x/y/mod_map"), "mod_map");
    // Two dots inside a name become one underscore, which is why require('a..b') in the Require
    // test finds a_b.lua.
    EXPECT_EQ(get_basename("a..b"), "a_b");
    // Backslashes separate folders just as slashes do, so the parent steps fall away with the
    // folders and the last part alone is left.
    EXPECT_EQ(get_basename("..\\..\\etc\\passwd"), "passwd");
    EXPECT_EQ(get_basename("dir/"), "");
    EXPECT_EQ(get_dirname("a\\b/c.lua"), "a/b");
    EXPECT_EQ(get_dirname("c.lua"), "");
}

TEST(ModsEmbed, TableInflatesAndRefusesDamage) {
    int rows = 0;
    // The table has no count; an entry with a null name ends it.
    for (ModsEmbedEntry const* e = mods_embed; e->name; e++) {
        rows++;
        std::string text = _mods_embed_decode(e->zdata, e->zsize);
        // The size field is the length of the inflated text, while zsize is that of the packed
        // bytes.
        EXPECT_EQ((int)text.size(), e->size) << e->name;
        EXPECT_LE(e->size, (int)MODS_EMBED_MAX);
    }
    EXPECT_GE(rows, 3);
    std::vector<unsigned char> bad(mods_embed[0].zdata, mods_embed[0].zdata + mods_embed[0].zsize);
    // The first two bytes stay as they are, so the damage lies further in. XOR with a nonzero
    // constant changes every byte it touches, so the copy is sure to differ.
    for (size_t i = 2; i < bad.size(); i += 7) bad[i] ^= 0x5a;
    // Failure shows as an empty string, for damaged data as well as for a size of zero.
    EXPECT_EQ(_mods_embed_decode(bad.data(), (int)bad.size()), "");
    EXPECT_EQ(_mods_embed_decode(bad.data(), 0), "");
}

TEST_F(ModsFixture, SavedDataBounds) {
    start("function init() end\n");
    std::string file = docs.docs + "/main.bin";
    // The limit is 65536 bytes inclusive: one string sits exactly on it, the other one byte above.
    std::string full(65536, 'x'), over(65537, 'y');
    // Setting "data" writes the file within the call, so it can be read back on the next line.
    api().param_set("data", var(full));
    EXPECT_EQ(driver_file_load(file.c_str()), full);
    api().param_set("data", var(over));
    EXPECT_EQ(driver_file_load(file.c_str()), full);  // not saved, old kept
    // An empty string does not clear the saved data; the parameter still reads as the last blob
    // that was accepted.
    api().param_set("data", var(""));
    EXPECT_EQ(api().param_get("data").__str__(), full);
    EXPECT_EQ(out("k2.data = 'small' k2.out = k2.data"), "small");

    // An unchanged blob is not written again.
    struct timeval past[2] = {{1000000000, 0}, {1000000000, 0}};
    // A modification time far in the past makes any write visible. Without it, two writes within
    // the same second could leave equal times.
    ASSERT_EQ(utimes(file.c_str(), past), 0);
    api().param_set("data", var("small"));
    EXPECT_EQ(driver_file_mtime(file.c_str()), 1000000000);
    api().param_set("data", var("changed"));
    EXPECT_NE(driver_file_mtime(file.c_str()), 1000000000);
}

TEST_F(ModsFixture, UserModNamedLikeABuiltInGetsNoSavedData) {
    // The name is cleaned to "mod_api", the name of a built-in script, as the test for clean names
    // shows with "my-mod". Its data is neither written to a file nor kept in the parameter.
    start("function init() end\n", "mod-api.lua");
    api().param_set("data", var("mine"));
    struct stat st;
    EXPECT_NE(stat((docs.docs + "/mod_api.bin").c_str(), &st), 0);
    EXPECT_EQ(api().param_get("data").__str__(), "");
}

TEST_F(ModsFixture, Require) {
    // This file requires itself while it is still running. It must count as loaded before its body
    // ends, or it would recurse without end. The order is m from main, b, then c; the later
    // requires of b and c add nothing.
    write("b.lua", "order = order .. 'b' require('c') require('b')\n");
    write("c.lua", "order = order .. 'c'\n");
    write("a_b.lua", "dots = true\n");
    // Starts with the escape byte and "Lua", the signature of a precompiled chunk, which is
    // refused.
    write("bad.lua", "\x1bLua binary");
    start("order = 'm' require('b') require('c') function init() end\n");
    EXPECT_EQ(out("k2.out = order"), "mbc");
    EXPECT_EQ(out("require('a..b') k2.out = tostring(dots)"), "true");
    EXPECT_EQ(out("require('main') k2.out = order"), "mbc");  // itself: not again
    EXPECT_EQ(out("local ok, msg = pcall(require, 'nothere') k2.out = msg"), "file missing");
    EXPECT_TRUE(log_has("ModsAPI::require(\"nothere\") file missing"));
    // A file that is refused does not raise an error in the caller: the script goes on and the
    // reason is in the log. A missing file, by contrast, raises "file missing".
    EXPECT_EQ(out("require('bad') k2.out = 'went on'"), "went on");
    EXPECT_TRUE(log_has("binary"));
    // select('#') counts the results, so this tells a require that returns nothing from one that
    // returns nil.
    EXPECT_EQ(out("k2.out = select('#', require('mod_json'))"), "0");
    EXPECT_EQ(out("k2.out = json.encode({1})"), "[1]");
    ASSERT_FALSE(api().scripts.empty());
    // The main file stays first in the list after all the files loaded above.
    EXPECT_TRUE(api().scripts[0].main);
    EXPECT_EQ(api().scripts[0].file, "main.lua");
}

TEST_F(ModsFixture, OnlinePlayTakesBuiltInsOnly) {
    write("c.lua", "seen = true\n");
    start("function init() end\n");
    game->online_play() = 1;
    // A mod file is skipped quietly in online play: c.lua does not run, so its global is nil, and
    // there is neither an error nor a log line.
    EXPECT_EQ(out("require('c') k2.out = tostring(seen)"), "nil");
    EXPECT_FALSE(log_has("file missing"));
}

TEST_F(ModsFixture, MainFileWithoutFolderIsInTheCurrentFolder) {
    write("here.lua", "function init() k2.ran = 1 end\n");
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the result is checked. A fatal check between the two chdir calls would leave later tests in
    // the wrong folder.
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    snprintf(game->mod_file, sizeof game->mod_file, "here.lua");
    mods_restart(*game, 0, var(VAR_DICT, 0));
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(api().param_get("ran").__num__(), 1);
}

TEST_F(ModsFixture, BuiltInScripts) {
    start("function init() end\n");
    // Each snippet leaves its result in k2.out, and want is its text. For example, t_encode writes
    // a line of column names and then the rows, with a backslash as \s, a tab as \t and a line
    // feed as \n.
    struct Row {
        char const* what;
        char const* lua;
        char const* want;
    } rows[] = {
        {"null in arrays and objects",
         "local t = json.decode('[1,null,3,{\"a\":null,\"b\":[null,2]}]')\n"
         "k2.out = tostring(t[1]) .. tostring(t[2]) .. tostring(t[3]) .. tostring(t[4].a) .. tostring(t[4].b[2])",
         "1nil3nil2"},
        {"decode of nothing", "k2.out = select('#', json.decode('')) .. tostring(json.decode('null'))", "0nil"},
        {"cjson is gone", "k2.out = tostring(cjson)", "nil"},
        {"strict mode",
         "strict(true)\n"
         "local ok, msg = pcall(function() undeclared_x = 1 end)\n"
         "function allowed_fn() end\n"
         "global('declared_y') declared_y = 2\n"
         "strict(false) free_z = 3\n"
         "k2.out = msg:match(\"undeclared global 'undeclared_x'\") .. declared_y .. free_z",
         "undeclared global 'undeclared_x'23"},
        {"table text round trip",
         "local s = t_encode({{a = 'x\\\\y', b = 'tab\\there'}, {a = 'line\\nfeed'}})\n"
         "local r = t_decode(s)\n"
         "k2.out = (r[1].a == 'x\\\\y' and r[1].b == 'tab\\there' and r[2].a == 'line\\nfeed') and 'ok' or s",
         "ok"},
        {"encoding", "k2.out = t_encode({{a = 'x\\\\\\t\\n'}})", "a\nx\\s\\t\\n"},
        {"the helpers' globals and no others",
         "k2.out = type(t_encode) .. type(t_decode) .. type(strict) .. type(global) .. ','"
         " .. type(t_split) .. type(t_rows) .. type(split) .. type(records)",
         "functionfunctionfunctionfunction,nilnilnilnil"},
        {"md5", "k2.out = k2_md5_digest('abc')", "900150983cd24fb0d6963f7d28e17f72"},
        {"parameters through k2", "k2.some = 5 k2.out = k2.some + k2_param_get('some')", "10"},
        {"a table becomes its n", "k2.obj = {n = 7} k2.out = k2.obj", "7"},
        {"numeric key", "k2_param_set(5, 1) k2.out = k2_param_get('5')", "1"},
        {"null string", "local ok, msg = pcall(k2_param_set, 'x', {}) k2.out = msg", "null string"},
        {"count", "local ok, msg = pcall(k2_param_get) k2.out = msg", "incorrect number of arguments"},
        {"headless settings pushes nothing",
         "k2.state = 'play' k2.state = 'settings' k2.out = k2.state", "play"},
        {"platform", "k2.out = k2.platform", "Linux"},
    };
    // The rows share one running mod, so globals outlive the row that set them. The strict row
    // therefore ends with strict(false).
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(out(r.lua), r.want);
    }
}

TEST_F(ModsFixture, ParametersAreBounded) {
    start("function init() end\n");
    // Adding keys past the limit raises a Lua error that pcall can catch, so a runaway loop ends
    // there and the mod goes on.
    EXPECT_EQ(out("local ok, msg = pcall(function() for i = 1, 10000 do k2['p' .. i] = i end end)\n"
                  "k2.out = msg"),
              "out of range");
    EXPECT_LE(api().params.__len__(), (int)MODS_PARAMS_MAX);
    // Key length is limited as well, and a key of 300 characters is refused with the same message
    // as a full table.
    EXPECT_EQ(out("local ok, msg = pcall(k2_param_set, ('k'):rep(300), 1) k2.out = msg"), "out of range");
    // Reading unknown keys adds nothing.
    int before = api().params.__len__();
    run("for i = 1, 100 do local x = k2['unknown' .. i] end");
    EXPECT_EQ(api().params.__len__(), before);
}

TEST_F(ModsFixture, ChatOperations) {
    start("function init() end\n");
    run("k2.chat_append(0xff0000, 'no chat yet')");  // nothing happens
    // Up to here the game had no chat, which the call above must survive. The test owns this one
    // and deletes it at its end.
    game->chat = new Chat(true);
    // Both spellings, k2.chat_append and k2_chat_append, reach the same binding. A bool becomes
    // its text "True", the third argument is the background colour, and the keywords come as a
    // JSON list in a string.
    run("k2.chat_append(0x00ff00, true) k2_chat_append(1, 'hi', 2) k2.chat_keywords('[\"alpha\", \"beta\"]')");
    ASSERT_EQ(game->chat->lines.size(), 2u);
    EXPECT_EQ(game->chat->lines[0].text, "True");
    EXPECT_EQ(game->chat->lines[0].color, 0x00ff00);
    EXPECT_EQ(game->chat->lines[1].bgcolor, 2);
    ASSERT_EQ(game->chat->keywords.size(), 2u);
    EXPECT_EQ(game->chat->keywords[1], "beta");
    // Colours past the int range or not numbers at all: bounded, never
    // converted out of range.
    run("k2_chat_append(-1/0, 'a', 0/0) k2_chat_append(1e300, 'b', 2^31)");
    ASSERT_EQ(game->chat->lines.size(), 4u);
    EXPECT_EQ(game->chat->lines[2].color, INT_MIN);
    EXPECT_EQ(game->chat->lines[2].bgcolor, 0);
    EXPECT_EQ(game->chat->lines[3].color, INT_MAX);
    EXPECT_EQ(game->chat->lines[3].bgcolor, INT_MAX);
    delete game->chat;
    game->chat = nullptr;
}

TEST_F(ModsFixture, LatchIsRaisedByTheNextBinding) {
    start("function init() end\n");
    // The error is only stored here. The next call of a binding raises it, even though
    // k2_param_get('x') is itself a proper call, and clears it, so it is reported once.
    api().api_error_set("invalid item");
    EXPECT_EQ(out("local ok, msg = pcall(k2_param_get, 'x') k2.out = msg"), "invalid item");
    EXPECT_EQ(api().api_error(), 0);
    EXPECT_EQ(api().api_error_get(), "");
}

}  // namespace

namespace {

TEST_F(ModsFixture, ApiIsTheRootContainerAndDismissesItsPopup) {
    start("function init() end\n");
    Container* root = &api();
    EXPECT_TRUE(api().console.children.empty());  // a server has no console widgets
    auto* keep = new Widget();
    keep->name = "keep";
    auto* popup = new Container();
    popup->name = "popup";
    auto* inner = new Widget();
    inner->name = "inner";
    popup->add(inner, 0, 0);
    root->add(keep, 0, 0);
    root->add(popup, 0, 0);
    // A widget that stays points into the popup, and the root's focus is the popup itself.
    // Dismissing must reset both, or they would be left pointing at widgets that are gone.
    keep->tab_next = inner;
    root->focus = popup;
    api().params["html"] = var("<p>page</p>");
    var e(VAR_DICT, 0);
    e["type"] = var("mods_popup_dismiss");
    mods_event(*game, e);
    // The popup is found by name and leaves with its children; the widget beside it stays.
    EXPECT_EQ(root->find("popup"), nullptr);
    EXPECT_EQ(root->focus, nullptr);
    EXPECT_EQ(keep->tab_next, nullptr);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(api().param_get("html").__str__(), "");
    // Without a popup only the page text goes.
    api().params["html"] = var("<p>again</p>");
    mods_event(*game, e);
    EXPECT_EQ(api().param_get("html").__str__(), "");
    EXPECT_EQ(root->children.size(), 1u);
}

}  // namespace
