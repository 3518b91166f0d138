// Captures every log line for one test (standard output stays quiet) and
// puts the default sink back afterwards.
#pragma once

#include <string>
#include <vector>

#include "zem_log.h"

class LogCapture {
public:
    LogCapture() {
        lines().clear();
        zem_log_set_sink(record);
        zem_log_set_stdout(false);
    }
    ~LogCapture() {
        zem_log_set_sink(nullptr);
        zem_log_set_stdout(true);
    }
    LogCapture(LogCapture const&) = delete;
    LogCapture& operator=(LogCapture const&) = delete;

    bool has(std::string const& text) const {
        for (auto const& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    // Lines containing text, in order.
    std::vector<std::string> matching(std::string const& text) const {
        std::vector<std::string> out;
        for (auto const& l : lines())
            if (l.find(text) != std::string::npos) out.push_back(l);
        return out;
    }
    void clear() { lines().clear(); }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> v;
        return v;
    }

private:
    static void record(char const* line) { lines().push_back(line); }
};
