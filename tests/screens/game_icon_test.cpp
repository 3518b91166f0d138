// The icons over the match and the deferred root reset.
#include <gtest/gtest.h>

#include <cstring>

#include "game.h"
#include "game_icon.h"
#include "gui_fixture.h"

namespace {

// Button defaults to 1, a held primary press; a test passes 0 for a move with nothing held down.
Event ev(int type, float x, float y, int button = 1) { return gui_test::pointer(type, x, y, 0, 0, button); }

// An event nobody answers comes back as something other than a dict, so it reads as "nil" here and
// indexing "type" is never tried on it.
std::string type_of(var a) { return a.__type__() == VAR_DICT ? a["type"].__str__() : "nil"; }

class GameIconTest : public ::testing::Test {
protected:
    // The icon sits at x 100, y 0, so with its 44 by 44 size it covers x 100 to 144 and y 0 to 44;
    // the coordinates in the tests below are chosen against that box.
    void SetUp() override {
        game = std::make_unique<Game>();
        pause = new WPause(*game);
        root.add(pause, 100, 0);
        root.resize();
    }
    std::string send(int type, float x, float y, int button = 1) {
        Event e = ev(type, x, y, button);
        return type_of(root.event(&e));
    }
    // Declared before root on purpose: members are destroyed in reverse order, so the tree holding
    // the icon goes before the game the icon was built from.
    std::unique_ptr<Game> game;
    Container root;
    WPause* pause = nullptr;
};

TEST_F(GameIconTest, ThePauseIconIsFortyFourSquareAndNamed) {
    EXPECT_EQ(pause->w, 44);
    EXPECT_EQ(pause->h, 44);
    EXPECT_EQ(pause->name, "pause");
    EXPECT_EQ(root.find("pause"), pause);
    EXPECT_TRUE(pause->focusable);
}

TEST_F(GameIconTest, PressIgnoresAndClickPauses) {
    EXPECT_EQ(send(EVT_DOWN, 120, 20), "ignore");
    EXPECT_EQ(pause->pressed, 1);
    EXPECT_EQ(send(EVT_MOTION, 124, 22), "nil");  // within the slop
    EXPECT_EQ(pause->pressed, 1);
    EXPECT_EQ(send(EVT_UP, 124, 22), "pause");
    EXPECT_EQ(pause->pressed, 0);
}

TEST_F(GameIconTest, ADragOffLetsGoOfThePress) {
    // 131 is still inside the box but 11 from the press at 120, so only the slop rule can drop it;
    // 45 and 99 are each one past an edge.
    struct Row {
        float x, y;
    } rows[] = {{131, 20}, {120, 45}, {99, 20}};  // beyond the slop, below, left of the box
    for (auto const& r : rows) {
        EXPECT_EQ(send(EVT_DOWN, 120, 20), "ignore");
        EXPECT_EQ(send(EVT_MOTION, r.x, r.y), "nil") << r.x << "," << r.y;
        EXPECT_EQ(pause->pressed, 0);
        // The rest of the drag is not the icon's: no click, no answer.
        EXPECT_EQ(send(EVT_MOTION, 300, 300), "nil");
        // The release is back on the press point, inside the box, and still must not click: a
        // press once let go doesn't come back.
        EXPECT_EQ(send(EVT_UP, 120, 20), "nil");
    }
}

TEST_F(GameIconTest, AReleaseOutsideWithoutMotionUnpresses) {
    send(EVT_DOWN, 120, 20);
    // No motion came first, so the release itself has to clear pressed.
    EXPECT_EQ(send(EVT_UP, 400, 400), "nil");
    EXPECT_EQ(pause->pressed, 0);
    // A hover move later sends nothing stale anywhere.
    EXPECT_EQ(send(EVT_MOTION, 120, 20, 0), "nil");
}

// Dispatches nest. Removed widgets are held until the outermost one ends, since a handler further
// up may still be running inside one of them.
TEST(GuiRootReset, InsideADispatchTheOldWidgetsWaitForItsEnd) {
    Game game;
    Container root;
    root.add(new WPause(game), 0, 0);
    root.add(new Widget(), 0, 0);
    root.focus = root.children[0];
    {
        GuiDispatch outer;
        {
            GuiDispatch inner;
            gui_root_reset(root);
            EXPECT_TRUE(root.children.empty());
            EXPECT_EQ(root.focus, nullptr);
        }
        // The inner dispatch has ended, yet both widgets still wait because outer is open.
        EXPECT_EQ(gui_root_pending(), 2);
        root.add(new Widget(), 0, 0);
        EXPECT_TRUE(gui_root_remove(root, root.children[0]));
        // Removing a single child defers in the same way: the two from the reset plus this one.
        EXPECT_EQ(gui_root_pending(), 3);
    }
    EXPECT_EQ(gui_root_pending(), 0);
    // Outside a dispatch the widgets go at once.
    root.add(new Widget(), 0, 0);
    Widget* stranger = new Widget();
    // A widget that isn't a child is refused and stays the caller's, hence the delete.
    EXPECT_FALSE(gui_root_remove(root, stranger));
    delete stranger;
    gui_root_reset(root);
    EXPECT_EQ(gui_root_pending(), 0);
}

}  // namespace
