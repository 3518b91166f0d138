// A sample page with every widget kind the markup builder makes, laid out
// and painted in a real window (under Xvfb in CI) and saved to
// <build>/screenshots/markup_page.png for people to look at.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <sys/stat.h>

#include <memory>
#include <vector>

#include "html2gui.h"
#include "markup_draw_fixture.h"

namespace {

// The checks at the end are coarse: the picture was written, enough of it is lit, and GL reported
// no error. A widget drawn in the wrong place or colour can still pass, so layout is judged by eye
// from the saved image.
TEST_F(MarkupDraw, SamplePageScreenshot) {
    open(1024, 768);
    std::string png = markup_b64(markup_png(96, 64, 0x40c0ffff));
    std::string lots;
    // Forty copies of a 57-character string give 2280 characters, meant to overflow the 380 by 100
    // textbox below.
    for (int i = 0; i < 40; ++i) lots += "A text box scrolls when its text is taller than the box. ";
    // Each row fills four columns, counting colspans: the textbox row is 1 + 1 + 2. Keep that sum
    // when adding a widget. The two option inputs share the name g with values 1 and 2, and the
    // first starts selected.
    std::string page =
        "<table width=1000>"
        "<tr><td colspan=4 class=header><h1>Markup page</h1></td></tr>"
        "<tr><td><h2>Heading 2</h2></td><td><h3>Heading 3</h3></td><td><h4>Heading 4</h4></td>"
        "<td><div color='#ffc040' font='font-gui2:20'>A div in gold</div></td></tr>"
        "<tr><td><input type=button value='button1' onclick=a/></td>"
        "<td><input type=button class=button2 value='button2' onclick=b/></td>"
        "<td><input type=button class=button3 value='button3' onclick=c/></td>"
        "<td><input type=button class=list1 value='list1'/></td></tr>"
        "<tr><td><input type=button class=tab pseudo=first value=tab alert=2 icon=gui-alert/></td>"
        "<td><input type=button class=tab0 value=tab0/></td>"
        "<td><input type=button class=tabx value=tabx/></td>"
        "<td><input type=button class=tab2 pseudo=last value=tab2/></td></tr>"
        "<tr><td><input type=button class=ibutton value=ibutton icon=gui-toggle1/></td>"
        "<td><input type=button class=xibutton1 value=xibutton1 icon=gui-option1/></td>"
        "<td><input type=button class=icon2 value=icon2/></td>"
        "<td><input type=button class=clan value=clan/></td></tr>"
        "<tr><td><img data='" + png + "'/></td>"
        "<td><img src=logo width=200/></td>"
        "<td><rank value=579 width=99 height=66/></td>"
        "<td><trophy value='trophy-medal:#ffd040:#c08020:#ffffff' width=96 height=96/></td></tr>"
        "<tr><td><vectors width=96 height=96 data='T P X0Y0 P X96Y0 P X48Y90 Cff4040 T P X20Y60 P X76Y60 P X48Y10 C40ff80'/></td>"
        "<td><planet width=96 height=96 color=#40a0ff data='{}'/></td>"
        "<td class=box colspan=2><textbox width=380 height=100>" + lots + "</textbox></td></tr>"
        "<tr><td><input type=text name=name value='a text field'/></td>"
        "<td><input type=password name=pw value=secret/></td>"
        "<td><input type=slider name=vol value=40 high=100 step=5/></td>"
        "<td><input type=textarea name=notes value='two lines&#10;of text'/></td></tr>"
        "<tr><td><input type=toggle name=on value=1/></td>"
        "<td><input type=checkbox name=tick value=1/></td>"
        "<td><input type=option name=g value=1 title=One selected=1/></td>"
        "<td><input type=option name=g value=2 title=Two/><input type=hidden name=h value=x/></td></tr>"
        "<tr><td colspan=4 class=box2><p>A paragraph in a box with &lt;entities&gt; &amp; a line<br/>break.</p></td></tr>"
        "</table>";
    Container root;
    root.add(html2gui(page, var(VAR_DICT, 0)), 8, 8);
    // The same root is run twelve times, so state kept in the widgets can settle before the single
    // read-back below. Clearing before each pass keeps earlier passes out of the picture.
    for (int i = 0; i < 12; ++i) {
        gfx_clear();
        frame(root);
    }
    std::vector<unsigned char> px = win->pixels();
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;  // the frame's alpha is not for viewers
    std::string dir = std::string(ZEM_BINARY_DIR) + "/screenshots";
    // The result is ignored because the directory usually exists after a first run; if it could
    // not be made, the write below fails and prints the path.
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/markup_page.png";
    EXPECT_NE(stbi_write_png(path.c_str(), W, H, 4, px.data(), W * 4), 0) << path;
    int lit = 0;
    // The channels are joined with a bitwise or, not added: (20, 20, 20) gives 20 and is not
    // counted, while (32, 16, 0) gives 48 and is.
    for (size_t i = 0; i < px.size(); i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) > 40;
    // At 1024 by 768 this asks for more than 39321 lit pixels, about a twentieth of the window, so
    // a blank or nearly blank page fails.
    EXPECT_GT(lit, W * H / 20);
    // GL holds an error until it is read, so this one call at the end also catches an unread error
    // from any earlier pass.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
