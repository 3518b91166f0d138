// What the account of a decode costs next to decoding the picture: the
// need read from the header (a walk over a PNG's chunks or a JPEG's
// markers) and the decode under its account, against the decoder alone
// (its allocations still go through our hooks, with no account open).
// A bomb is refused once the decoder asks past its allowance.
//
// Cases (milliseconds per picture, best of the runs):
//   photo-like 1024 x 1024 RGBA   packs about 2 to 1
//   bilevel 5600 x 5600           4 KB inflating to 3.9 MB
//   flat 4096 x 4096 RGBA         zeros, 64 MiB inflated
//   progressive JPEG 2048 x 2048  ten scans
//   JPEG of 5,000 empty scans     refused before decoding
//   the costliest JPEGs accepted  8192 x 4096 of no coded data, whose
//                                 tables decode zero bits as coefficients
//                                 of ten bits: progressive colour at the
//                                 bound of all scans' coefficients, and
//                                 four components in one sequential scan
//   64 scans of four components   sequential, 8192 x 4096: refused
//   bomb 1 x 1                    700 MiB of zeros in 700 KB: refused
// then, with a folder, the same for every PNG in it, added up (the game's
// generated data folder: what the account costs the image registry's loads).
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
#include <vector>

#include <stb_image.h>

#include "jpeg_bytes.h"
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

// The need, the decode under its account and the decoder alone, best of
// `runs` each; `got` tells whether the need or the account refused it.
struct Timing {
    double need = 0, account = 0, alone = 0;
    PictureCheck got = PICTURE_OK;
};

Timing _time(std::string const& bytes, int runs) {
    Timing t;
    auto const* b = reinterpret_cast<unsigned char const*>(bytes.data());
    int const len = int(bytes.size());
    PictureNeed need;
    t.need = _best_ms(runs, [&]() { t.got = driver_picture_need(b, len, 4, &need); });
    if (t.got != PICTURE_OK) return t;
    // Alternately, so neither gains from what the other left in the allocator.
    t.account = t.alone = 1e30;
    for (int i = 0; i < runs; i++) {
        t.account = std::min(t.account, _best_ms(1, [&]() {
            PictureDecode d;
            stbi_image_free(driver_picture_decode_need(b, len, 4, need, PICTURE_BYTES_MAX, &d));
            t.got = d.refused;
        }));
        t.alone = std::min(t.alone, _best_ms(1, [&]() {
            int w = 0, h = 0, n = 0;
            stbi_image_free(stbi_load_from_memory(b, len, &w, &h, &n, 4));
        }));
    }
    return t;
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
    // 3 x 8192 x 4096 blocks of 2 + 64 + 23 coefficients: PICTURE_JPEG_COEFFICIENTS_MAX.
    std::vector<JpegScan> costliest{{{0, 1, 2}, 0, 0}};
    for (int c = 0; c < 3; c++) {
        costliest.push_back({{c}, 1, 63});
        costliest.push_back({{c}, 1, 22});
    }
    std::vector<int> const full3{0x11, 0x11, 0x11}, full4{0x11, 0x11, 0x11, 0x11};
    struct Case {
        char const* what;
        std::string bytes;
    } const cases[] = {
        {"photo-like 1024 x 1024 RGBA", png_with_raw(1024, 1024, 8, 6, false, noise)},
        {"bilevel 5600 x 5600", bilevel_png(5600, 5600, 0xff0000)},
        {"flat 4096 x 4096 RGBA", png_zeros(4096, 4096, 8, 6, false, int64_t(4096) * 16385)},
        {"progressive JPEG 2048 x 2048", jpeg_flat(2048, 2048, 3, true, 10)},
        {"JPEG of 5,000 empty scans", jpeg_flat(2048, 2048, 3, true, 5000, true)},
        {"bomb 1 x 1, 700 MiB", png_bomb(1, 1, 700)},
        {"costliest progressive JPEG", jpeg_scans(8192, 4096, full3, true, costliest, 0x0A)},
        {"costliest sequential JPEG", jpeg_scans(8192, 4096, full4, false, {{{0, 1, 2, 3}}}, 0x0A)},
        {"64 scans of four components",
         jpeg_scans(8192, 4096, full4, false, std::vector<JpegScan>(64, JpegScan{{0, 1, 2, 3}}), 0x0A)},
    };
    std::printf("bench_picture: best of %d runs, milliseconds per picture; the account is the need\n"
                "read from the header and the decode under it, beyond the decoder alone\n",
                runs);
    for (Case const& c : cases) {
        Timing const t = _time(c.bytes, runs);
        std::printf("%-30s %9zu bytes: need %7.3f ms", c.what, c.bytes.size(), t.need);
        if (t.got != PICTURE_OK) {
            std::printf(", refused (%s) after %.3f ms\n", driver_picture_check_text(t.got), t.need + t.account);
            continue;
        }
        double const cost = t.need + t.account - t.alone;
        std::printf(", decode %8.1f ms under the account, %8.1f ms alone: account %+.2f ms = %+.1f%%\n",
                    t.account, t.alone, cost, 100.0 * cost / t.alone);
    }
    if (argc > 2) {
        double need = 0, account = 0, alone = 0;
        int files = 0;
        size_t bytes = 0;
        std::error_code ec;
        for (auto const& e : std::filesystem::recursive_directory_iterator(argv[2], ec)) {
            if (!e.is_regular_file() || e.path().extension() != ".png") continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            Timing const t = _time(ss.str(), runs);
            need += t.need;
            account += t.account;
            alone += t.alone;
            files++;
            bytes += ss.str().size();
        }
        double const cost = need + account - alone;
        std::printf("%d PNG files of %s, %zu bytes: need %.2f ms, decode %.1f ms under the account, "
                    "%.1f ms alone: account %+.2f ms = %+.1f%%\n",
                    files, argv[2], bytes, need, account, alone, cost, alone > 0 ? 100.0 * cost / alone : 0.0);
    }
    return 0;
}
