// What the check of a PNG's data against its header costs next to decoding
// the picture: for data packed too little to pass its size the check is a
// walk over the chunks; for data packed tighter it inflates into a small
// buffer, counting, up to the size and no further. A bomb is refused after
// the first bytes past the size.
//
// Cases (milliseconds per picture, best of the runs):
//   photo-like 1024 x 1024 RGBA   packs about 2 to 1: no inflating
//   bilevel 5600 x 5600           4 KB inflating to 3.9 MB
//   flat 4096 x 4096 RGBA         zeros, 64 MiB inflated
//   bomb 1 x 1                    700 MiB of zeros in 700 KB: refused
// then, with a folder, the same for every PNG in it, added up (the game's
// generated data folder: what checking costs the image registry's loads).
//
//   build/bench_picture [runs] [folder]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <stb_image.h>

#include "png_bytes.h"
#include "zem_tex.h"

namespace {

double _wall_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Best of `runs` for fn().
template <class Fn>
double _best_ms(int runs, Fn fn) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        double t0 = _wall_ms();
        fn();
        best = std::min(best, _wall_ms() - t0);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    if (runs < 1) runs = 1;
    std::string noise(size_t(1024) * (1024 * 4 + 1), '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < noise.size(); i++) {
        x = x * 1103515245u + 12345u;
        noise[i] = char((x >> 16) & ((i & 3) ? 0x0f : 0xff));  // half the bits random
    }
    struct Case {
        char const* what;
        std::string png;
        bool decode;
    } const cases[] = {
        {"photo-like 1024 x 1024 RGBA", png_with_raw(1024, 1024, 8, 6, false, noise), true},
        {"bilevel 5600 x 5600", bilevel_png(5600, 5600, 0xff0000), true},
        {"flat 4096 x 4096 RGBA", png_with_raw(4096, 4096, 8, 6, false, std::string(size_t(4096) * 16385, '\0')),
         true},
        {"bomb 1 x 1, 700 MiB", png_bomb(1, 1, 700), false},
    };
    std::printf("bench_picture: best of %d runs, milliseconds per picture\n", runs);
    for (Case const& c : cases) {
        auto const* b = reinterpret_cast<unsigned char const*>(c.png.data());
        int len = int(c.png.size());
        PictureCheck got = PICTURE_OK;
        double check = _best_ms(runs, [&]() { got = driver_picture_check_data(b, len); });
        double decode = 0;
        if (c.decode)
            decode = _best_ms(runs, [&]() {
                int w = 0, h = 0, n = 0;
                stbi_image_free(stbi_load_from_memory(b, len, &w, &h, &n, 4));
            });
        std::printf("%-30s %9zu bytes: check %8.3f ms (%s)", c.what, c.png.size(), check,
                    driver_picture_check_text(got));
        if (c.decode) std::printf(", decode %8.1f ms, check/decode %.1f%%", decode, 100.0 * check / decode);
        std::printf("\n");
    }
    if (argc > 2) {
        double check = 0, decode = 0;
        int files = 0;
        size_t bytes = 0;
        std::error_code ec;
        for (auto const& e : std::filesystem::recursive_directory_iterator(argv[2], ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".png") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            std::string const png = ss.str();
            auto const* b = reinterpret_cast<unsigned char const*>(png.data());
            int len = int(png.size());
            check += _best_ms(runs, [&]() { driver_picture_check_data(b, len); });
            decode += _best_ms(runs, [&]() {
                int w = 0, h = 0, n = 0;
                stbi_image_free(stbi_load_from_memory(b, len, &w, &h, &n, 4));
            });
            files++;
            bytes += png.size();
        }
        std::printf("%d PNG files of %s, %zu bytes: check %.1f ms, decode %.1f ms, check/decode %.1f%%\n", files,
                    argv[2], bytes, check, decode, decode > 0 ? 100.0 * check / decode : 0.0);
    }
    return 0;
}
