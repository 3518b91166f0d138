// A temporary documents folder for one test: XDG_DATA_HOME points at a fresh
// temporary folder (restored afterwards) and the driver's game name is set,
// so documents land in "<tmp>/Kestro 2".
#pragma once

#include <filesystem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zem_driver.h"

class ShellTempDocs {
public:
    ShellTempDocs() {
        char tmpl[] = "/tmp/zem_shell_XXXXXX";
        if (!mkdtemp(tmpl)) {
            ADD_FAILURE() << "mkdtemp";
            return;
        }
        root = tmpl;
        char const* old = getenv("XDG_DATA_HOME");
        had_old = old != nullptr;
        if (old) old_value = old;
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        driver_set_gamename("Kestro 2");
        docs = root + "/Kestro 2";
    }
    ~ShellTempDocs() {
        if (had_old) setenv("XDG_DATA_HOME", old_value.c_str(), 1);
        else unsetenv("XDG_DATA_HOME");
        if (!root.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
            if (ec) ADD_FAILURE() << "remove " << root << ": " << ec.message();
        }
    }
    ShellTempDocs(ShellTempDocs const&) = delete;
    ShellTempDocs& operator=(ShellTempDocs const&) = delete;

    std::string root;
    std::string docs;  // the documents folder

private:
    bool had_old = false;
    std::string old_value;
};
