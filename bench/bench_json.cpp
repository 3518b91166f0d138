// Parse speed of json_decode against nlohmann::json's DOM parse on the same
// generated documents (nested objects, number-heavy arrays, string-heavy
// arrays; a few KB to a few MB). Prints MB/s for each and the ratio. The two
// parsers run in alternating rounds and are timed by this thread's CPU
// time, so a busy machine slows both alike.
//   build/bench_json [seconds-per-measurement [document-name-part]]
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zem_json.h"
#include "zem_log.h"

namespace {

// A small deterministic generator, so every run parses the same bytes.
struct Rng {
    unsigned long long s = 0x9E3779B97F4A7C15ull;
    unsigned next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<unsigned>(s >> 11);
    }
};

std::string _nested(size_t target) {
    Rng r;
    std::string out = "{\"players\":[";
    for (int i = 0; out.size() < target; i++) {
        if (i) out += ',';
        char buf[512];
        snprintf(buf, sizeof buf,
                 "{\"id\":%d,\"name\":\"player_%u\",\"rank\":%u,\"active\":%s,"
                 "\"pos\":{\"x\":%.3f,\"y\":%.3f},\"tags\":[\"t%u\",\"t%u\"],"
                 "\"stats\":{\"wins\":%u,\"losses\":%u,\"ratio\":%.4f,\"clan\":null}}",
                 i, r.next() % 100000, r.next() % 50, (r.next() & 1) ? "true" : "false",
                 (r.next() % 200000) / 100.0 - 1000.0, (r.next() % 200000) / 100.0 - 1000.0,
                 r.next() % 10, r.next() % 10, r.next() % 1000, r.next() % 1000,
                 (r.next() % 10000) / 10000.0);
        out += buf;
    }
    return out + "]}";
}

std::string _numbers(size_t target) {
    Rng r;
    std::string out = "[";
    for (int row = 0; out.size() < target; row++) {
        if (row) out += ',';
        out += '[';
        for (int i = 0; i < 16; i++) {
            char buf[64];
            if (i % 4 == 0)
                snprintf(buf, sizeof buf, "%u", r.next());
            else
                snprintf(buf, sizeof buf, "%.6g", (r.next() % 2000000) / 1000.0 - 1000.0);
            if (i) out += ',';
            out += buf;
        }
        out += ']';
    }
    return out + "]";
}

std::string _strings(size_t target) {
    Rng r;
    char const* const words[] = {"alpha",         "beta",        "gamma",       "caf\xc3\xa9",
                                 "\\u00e9t\\u00e9", "line\\nbreak", "quote\\\"d", "tab\\there",
                                 "\\ud83d\\ude00", "plain text with spaces"};
    std::string out = "[";
    for (int i = 0; out.size() < target; i++) {
        if (i) out += ',';
        out += '"';
        int n = 3 + static_cast<int>(r.next() % 12);
        for (int w = 0; w < n; w++) {
            if (w) out += ' ';
            out += words[r.next() % 10];
        }
        out += '"';
    }
    return out + "]";
}

// CPU time of this thread, so other work on the machine does not count.
double _cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Both parsers in turn, in short rounds, until each has used `seconds` of
// CPU: a slow spell of the machine falls on both alike. MB/s for each.
template <typename A, typename B>
void _mbps_pair(std::string const& doc, double seconds, A ours, B theirs, double* out_ours,
                double* out_theirs) {
    ours(doc);  // warm up
    theirs(doc);
    double spent[2] = {0, 0};
    size_t runs[2] = {0, 0};
    // A round of about a millisecond: enough runs of a small document.
    size_t per_round = doc.size() < (64u << 10) ? 32 : 1;
    while (spent[0] < seconds || spent[1] < seconds) {
        for (int which = 0; which < 2; which++) {
            double start = _cpu_seconds();
            for (size_t i = 0; i < per_round; i++) {
                if (which == 0) ours(doc);
                else theirs(doc);
            }
            spent[which] += _cpu_seconds() - start;
            runs[which] += per_round;
        }
    }
    *out_ours = static_cast<double>(doc.size()) * static_cast<double>(runs[0]) / spent[0] / 1e6;
    *out_theirs = static_cast<double>(doc.size()) * static_cast<double>(runs[1]) / spent[1] / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? atof(argv[1]) : 0.5;
    if (seconds <= 0) seconds = 0.5;
    zem_log_set_stdout(false);

    struct Doc {
        char const* name;
        std::string text;
    } docs[] = {
        {"nested objects 4 KB", _nested(4 << 10)}, {"nested objects 2 MB", _nested(2 << 20)},
        {"number arrays 4 KB", _numbers(4 << 10)}, {"number arrays 2 MB", _numbers(2 << 20)},
        {"string arrays 4 KB", _strings(4 << 10)}, {"string arrays 2 MB", _strings(2 << 20)},
    };

    printf("%-22s %10s %14s %14s %8s\n", "document", "bytes", "json_decode", "nlohmann", "ratio");
    for (auto const& d : docs) {
        if (argc > 2 && !strstr(d.name, argv[2])) continue;
        var check;
        if (json_decode(check, d.text.data(), static_cast<int>(d.text.size())) != 0) {
            printf("%s: json_decode rejected the document\n", d.name);
            return 1;
        }
        double ours = 0, theirs = 0;
        _mbps_pair(
            d.text, seconds,
            [](std::string const& s) {
                var v;
                json_decode(v, s.data(), static_cast<int>(s.size()));
            },
            [](std::string const& s) {
                nlohmann::json j = nlohmann::json::parse(s.begin(), s.end());
                (void)j;
            },
            &ours, &theirs);
        printf("%-22s %10zu %9.1f MB/s %9.1f MB/s %7.2fx\n", d.name, d.text.size(), ours, theirs,
               ours / theirs);
    }
    return 0;
}
