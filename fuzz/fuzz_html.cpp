// Markup from mods and the account service is hostile: html_parse must take
// any bytes, and every record it gives must be a dict of strings (but the
// number "closed"); html2gui must build a tree from any of it (no window:
// images and fonts read as id 0) that deletes cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html2gui.h"
#include "zem_html.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string text(reinterpret_cast<char const*>(data), size);
    var list = html_parse(text);
    if (list.__type__() != VAR_LIST) abort();
    for (int i = 0; i < list.__len__(); ++i) {
        var& el = list[i];
        if (el.__type__() != VAR_DICT) abort();
        var it(el.__iter__());
        var key, value;
        while (it.__pair__(key, value)) {
            int type = value.__type__();
            if (type != VAR_STRING && !(type == VAR_NUMBER && key == "closed")) abort();
        }
    }
    delete html2gui(text, var(VAR_DICT, 0));
    return 0;
}
