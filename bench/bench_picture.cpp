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
//                                 of ten bits by 16-bit codes (the
//                                 decoder's slow path): progressive colour
//                                 and grey at the bound of their work, four
//                                 components in one sequential scan, 100 DC
//                                 scans of four components
//   the same just past the bound  refused
//   64 scans of four components   sequential, 8192 x 4096: refused
//   bomb 1 x 1                    700 MiB of zeros in 700 KB: refused
// then at the size cap, when ImageMagick's convert, libjpeg-turbo's cjpeg
// and jpegtran, and python3 with PIL are there (else a line says which are
// missing): progressive 8192 x 4096 files each of them writes, 4:4:4 and
// 4:2:2, of a photograph-like picture, of noise and of one colour, made in
// a temporary folder, their need and decode; the slowest of them against
// the costliest crafted file accepted;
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

#include <unistd.h>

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

// --- At the size cap: common encoders' progressive files ---------------

bool _has(char const* command) { return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0; }

// A w x h picture as a binary PPM: a photograph-like one (gradients with a
// little grain), noise (every sample random) or one colour.
void _write_ppm(std::string const& path, int w, int h, char kind) {
    std::string px(size_t(w) * h * 3, '\0');
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < px.size(); i++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        size_t const p = i / 3, col = p % size_t(w), row = p / size_t(w);
        int v = 0;
        switch (kind) {
            case 'n': v = int(x & 0xFF); break;
            case 'f': v = i % 3 == 0 ? 200 : i % 3 == 1 ? 120 : 40; break;
            default: {
                int const grain = int(x % 25) - 12;
                int const base = i % 3 == 0 ? int(col * 255 / size_t(w))
                               : i % 3 == 1 ? int(row * 255 / size_t(h))
                                            : int((col + row) * 255 / size_t(w + h));
                v = std::clamp(base + grain, 0, 255);
            }
        }
        px[i] = char(v);
    }
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(px.data(), std::streamsize(px.size()));
}

std::string _read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void _cap(int runs, double crafted_worst, char const* crafted_what) {
    char const* python = _has("python3 -c 'import PIL'")            ? "python3"
                       : _has("/usr/bin/python3 -c 'import PIL'") ? "/usr/bin/python3"
                                                                   : nullptr;
    bool const magick = _has("convert -version"), turbo = _has("cjpeg -version </dev/null") && _has("command -v jpegtran");
    if (!python || !magick || !turbo) {
        std::printf("at the cap: skipped, missing%s%s%s (apt-get install imagemagick libjpeg-turbo-progs "
                    "python3-pil)\n",
                    magick ? "" : " convert", turbo ? "" : " cjpeg/jpegtran", python ? "" : " python3 with PIL");
        return;
    }
    char dir_template[] = "/tmp/bench_picture_XXXXXX";
    if (!mkdtemp(dir_template)) return;
    std::string const dir = dir_template;
    std::printf("at the cap, 8192 x 4096 progressive files of common encoders, quality 92 (in %s):\n", dir.c_str());
    double slowest = 0;
    std::string slowest_what;
    int refused = 0;
    for (char kind : {'p', 'n', 'f'}) {
        std::string const ppm = dir + "/" + kind + ".ppm";
        _write_ppm(ppm, 8192, 4096, kind);
        for (char const* sampling : {"444", "422"}) {
            bool const full = sampling[1] == '4';
            std::string const im = dir + "/im" + sampling + kind + ".jpg", jt = dir + "/jt" + sampling + kind + ".jpg",
                              pil = dir + "/pil" + sampling + kind + ".jpg";
            std::string const f = full ? "1x1" : "2x1";
            std::string const cmds[] = {
                "convert " + ppm + " -quality 92 -sampling-factor " + f + " -interlace Plane " + im,
                "cjpeg -quality 92 -sample " + f + " " + ppm + " | jpegtran -progressive > " + jt,
                std::string(python) + " -c \"from PIL import Image, ImageFile; ImageFile.MAXBLOCK = 1 << 28; " +
                    "Image.open('" + ppm + "').save('" + pil + "', quality=92, progressive=True, subsampling=" +
                    (full ? "0" : "1") + ")\"",
            };
            char const* const names[] = {"ImageMagick", "jpegtran", "PIL"};
            std::string const files[] = {im, jt, pil};
            for (int e = 0; e < 3; e++) {
                if (std::system(cmds[e].c_str()) != 0) {
                    std::printf("  %s failed\n", cmds[e].c_str());
                    continue;
                }
                std::string const bytes = _read(files[e]);
                auto const* b = reinterpret_cast<unsigned char const*>(bytes.data());
                PictureNeed need;
                PictureCheck got = driver_picture_need(b, int(bytes.size()), 4, &need);
                double best = 1e30;
                for (int i = 0; got == PICTURE_OK && i < runs; i++) {
                    double const t0 = _wall_ms();
                    PictureDecode d;
                    stbi_image_free(driver_picture_decode_need(b, int(bytes.size()), 4, need, PICTURE_BYTES_MAX, &d));
                    best = std::min(best, _wall_ms() - t0);
                    got = d.refused != PICTURE_OK ? d.refused : d.w ? PICTURE_OK : PICTURE_UNKNOWN;
                }
                char what[64];
                std::snprintf(what, sizeof what, "%s %s %s", names[e], full ? "4:4:4" : "4:2:2",
                              kind == 'p' ? "photo" : kind == 'n' ? "noise" : "flat");
                std::printf("  %-30s %9zu bytes, asks %4lld M coefficients, work %4lld M: ", what, bytes.size(),
                            (long long)(need.coefficients >> 20), (long long)(need.work >> 20));
                if (got != PICTURE_OK) {
                    refused++;
                    std::printf("REFUSED (%s)\n", driver_picture_check_text(got));
                    continue;
                }
                std::printf("decode %8.1f ms\n", best);
                if (best > slowest) {
                    slowest = best;
                    slowest_what = what;
                }
            }
            std::remove(im.c_str());
            std::remove(jt.c_str());
            std::remove(pil.c_str());
        }
        std::remove(ppm.c_str());
    }
    rmdir(dir.c_str());
    std::printf("honest files refused: %d; slowest honest %.1f ms (%s); costliest crafted accepted %.1f ms (%s) "
                "= %.2f x\n",
                refused, slowest, slowest_what.c_str(), crafted_worst, crafted_what,
                slowest > 0 ? crafted_worst / slowest : 0.0);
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
    // At PICTURE_JPEG_WORK_MAX: the DC scan, and each component's full band
    // and one of 27 coefficients (colour), four full bands and one of 23 (grey).
    auto costliest = [](int comps, int full, int last) {
        std::vector<JpegScan> s{{{}, 0, 0}};
        for (int c = 0; c < comps; c++) {
            s[0].comps.push_back(c);
            for (int i = 0; i < full; i++) s.push_back({{c}, 1, 63});
            s.push_back({{c}, 1, last});
        }
        return s;
    };
    std::vector<JpegScan> dc100{{{0, 1, 2, 3}, 0, 0, 0, 1}};
    for (int i = 1; i < 100; i++) dc100.push_back({{0, 1, 2, 3}, 0, 0, 1, 0});
    std::vector<int> const full1{0x11}, full3{0x11, 0x11, 0x11}, full4{0x11, 0x11, 0x11, 0x11};
    struct Case {
        char const* what;
        std::string bytes;
        bool crafted;
    } const cases[] = {
        {"photo-like 1024 x 1024 RGBA", png_with_raw(1024, 1024, 8, 6, false, noise), false},
        {"bilevel 5600 x 5600", bilevel_png(5600, 5600, 0xff0000), false},
        {"flat 4096 x 4096 RGBA", png_zeros(4096, 4096, 8, 6, false, int64_t(4096) * 16385), false},
        {"progressive JPEG 2048 x 2048", jpeg_flat(2048, 2048, 3, true, 10), false},
        {"JPEG of 5,000 empty scans", jpeg_flat(2048, 2048, 3, true, 5000, true), true},
        {"bomb 1 x 1, 700 MiB", png_bomb(1, 1, 700), true},
        {"costliest progressive colour", jpeg_scans(8192, 4096, full3, true, costliest(3, 1, 27), 0x0A, 0, 16), true},
        {"costliest progressive grey", jpeg_scans(8192, 4096, full1, true, costliest(1, 4, 23), 0x0A, 0, 16), true},
        {"costliest sequential JPEG", jpeg_scans(8192, 4096, full4, false, {{{0, 1, 2, 3}}}, 0x0A, 0, 16), true},
        {"100 DC scans of four components", jpeg_scans(8192, 4096, full4, true, dc100), true},
        {"progressive colour past it", jpeg_scans(8192, 4096, full3, true, costliest(3, 1, 28), 0x0A, 0, 16), true},
        {"progressive grey past it", jpeg_scans(8192, 4096, full1, true, costliest(1, 4, 24), 0x0A, 0, 16), true},
        {"64 scans of four components",
         jpeg_scans(8192, 4096, full4, false, std::vector<JpegScan>(64, JpegScan{{0, 1, 2, 3}}), 0x0A), true},
    };
    std::printf("bench_picture: best of %d runs, milliseconds per picture; the account is the need\n"
                "read from the header and the decode under it, beyond the decoder alone\n",
                runs);
    double crafted_worst = 0;
    char const* crafted_what = "";
    for (Case const& c : cases) {
        Timing const t = _time(c.bytes, runs);
        std::printf("%-32s %9zu bytes: need %7.3f ms", c.what, c.bytes.size(), t.need);
        if (t.got != PICTURE_OK) {
            std::printf(", refused (%s) after %.3f ms\n", driver_picture_check_text(t.got), t.need + t.account);
            continue;
        }
        double const cost = t.need + t.account - t.alone;
        std::printf(", decode %8.1f ms under the account, %8.1f ms alone: account %+.2f ms = %+.1f%%\n",
                    t.account, t.alone, cost, 100.0 * cost / t.alone);
        if (c.crafted && t.need + t.account > crafted_worst) {
            crafted_worst = t.need + t.account;
            crafted_what = c.what;
        }
    }
    _cap(runs, crafted_worst, crafted_what);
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
