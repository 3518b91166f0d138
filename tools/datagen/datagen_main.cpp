// zem_datagen <outdir>: writes the whole data folder (fonts, GUI chrome,
// icons, ranks, trophies, match art, sounds and music) into outdir.
// Exit status 0 when every file was written, 1 otherwise.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "datagen.h"

namespace {

bool _dg_mkdirs(const std::string& dir) {
    std::string cur;
    for (size_t i = 0; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            if (!cur.empty() && mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < dir.size()) cur += dir[i];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !argv[1][0]) {
        std::fprintf(stderr, "usage: zem_datagen <outdir>\n");
        return 1;
    }
    dg::Out out;
    out.dir = argv[1];
    while (out.dir.size() > 1 && out.dir.back() == '/') out.dir.pop_back();
    if (!_dg_mkdirs(out.dir)) {
        std::fprintf(stderr, "zem_datagen: cannot create %s: %s\n", out.dir.c_str(), std::strerror(errno));
        return 1;
    }
    dg::gen_fonts(out);
    dg::gen_gui(out);
    dg::gen_icons(out);
    dg::gen_ranks(out);
    dg::gen_space(out);
    dg::gen_audio(out);
    std::printf("zem_datagen: %d files in %s%s\n", out.files, out.dir.c_str(), out.failed ? " (with errors)" : "");
    return out.failed ? 1 : 0;
}
