// Captures every log line (standard output stays quiet) and puts the default
// sink back afterwards. Captures nest: an inner one starts the lines afresh,
// and the sink stays in until the outermost one ends.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "zem_log.h"

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        if (depth()++ == 0) zem_log_set_sink(record);
        zem_log_set_stdout(false);
    }
    ~LogCapture() {
        if (--depth() > 0) return;
        zem_log_set_sink(nullptr);
        // Back to the runner's choice (test_main.cpp).
        zem_log_set_stdout(getenv("ZEM_TEST_VERBOSE") != nullptr);
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    static bool has(std::string const& text) { return count(text) > 0; }
    // Lines containing text.
    static int count(std::string const& text) {
        int n = 0;
        for (auto const& l : lines())
            if (l.find(text) != std::string::npos) n++;
        return n;
    }
    // Lines containing text, in order.
    static std::vector<std::string> matching(std::string const& text) {
        std::vector<std::string> out;
        for (auto const& l : lines())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    static void clear() { lines().clear(); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> v;
        return v;
    }

private:
    static int& depth() {
        static int d = 0;
        return d;
    }
    static void record(char const* line) { lines().push_back(line); }
};
