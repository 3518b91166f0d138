// The document sync of a login reply, in temporary documents and data
// folders.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <string>

#include "game_settings.h"
#include "game_web_sync.h"
#include "zem_json.h"
#include "zem_var.h"
#include "shell_tempdocs.h"
#include "zem_base64.h"

namespace {

class Sync : public ::testing::Test {
protected:
    void SetUp() override {
        root = tmp.root;
        ASSERT_EQ(system(("mkdir -p '" + root + "/data'").c_str()), 0);
        char const* old = getenv("ZEM_DATA_DIR");
        old_data = old ? old : "";
        had_data = old != nullptr;
        setenv("ZEM_DATA_DIR", (root + "/data").c_str(), 1);
    }
    void TearDown() override {
        if (had_data) setenv("ZEM_DATA_DIR", old_data.c_str(), 1);
        else unsetenv("ZEM_DATA_DIR");
    }
    static void doc(char const* name, std::string const& text) {
        ASSERT_TRUE(settings_doc_save(name, text.data(), text.size()));
    }
    static std::string read(char const* name) {
        std::string t;
        if (!settings_doc_load(name, t)) return "<missing>";
        return t;
    }
    static std::string b64(std::string const& s) {
        return base64_encode(reinterpret_cast<unsigned char const*>(s.data()), (unsigned)s.size());
    }
    ShellTempDocs tmp;
    std::string root, old_data;
    bool had_data = false;
};

TEST_F(Sync, FirstSyncWritesListedDocuments) {
    std::string msg = R"({"sync":{"a.txt":1,"b.txt":2},"data":{"a.txt":")" + b64("hello") +
                      R"(","b.txt":")" + b64(std::string("w\0rld", 5)) + R"("}})";
    EXPECT_TRUE(sync_apply(msg));
    EXPECT_EQ(read("a.txt"), "hello");
    EXPECT_EQ(read("b.txt"), std::string("w\0rld", 5));
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":1,"b.txt":2})");
}

TEST_F(Sync, DocumentsThePlayerHadAreKept) {
    doc("mine.txt", "keep");
    ASSERT_EQ(system(("echo x > '" + root + "/data/logo.png'").c_str()), 0);
    std::string msg = R"({"sync":{"mine.txt":3,"logo.png":1},"data":{"mine.txt":")" + b64("theirs") +
                      R"(","logo.png":")" + b64("img") + R"("}})";
    EXPECT_TRUE(sync_apply(msg));
    EXPECT_EQ(read("mine.txt"), "keep");
    EXPECT_EQ(read("logo.png"), "<missing>");
    EXPECT_EQ(read("sync.dat"), R"({"logo.png":-1,"mine.txt":-1})");
    // And again on the next login.
    EXPECT_TRUE(sync_apply(msg));
    EXPECT_EQ(read("mine.txt"), "keep");
    EXPECT_EQ(read("sync.dat"), R"({"logo.png":-1,"mine.txt":-1})");
}

TEST_F(Sync, RemovalFollowsTheOldList) {
    doc("sync.dat", R"({"old.txt":2,"keep.txt":1,"zero.txt":3,"mine.txt":-1})");
    doc("old.txt", "o");
    doc("keep.txt", "k");
    doc("zero.txt", "z");
    doc("mine.txt", "m");
    doc("other.txt", "never listed");
    EXPECT_TRUE(sync_apply(R"({"sync":{"keep.txt":1,"zero.txt":0}})"));
    EXPECT_EQ(read("old.txt"), "<missing>");
    EXPECT_EQ(read("zero.txt"), "<missing>");
    EXPECT_EQ(read("keep.txt"), "k");
    EXPECT_EQ(read("mine.txt"), "m");
    EXPECT_EQ(read("other.txt"), "never listed");
    EXPECT_EQ(read("sync.dat"), R"({"keep.txt":1})");
}

TEST_F(Sync, AnEmptyListIsAListToo) {
    doc("sync.dat", R"({"a.txt":2})");
    doc("a.txt", "a");
    EXPECT_TRUE(sync_apply(R"({"sync":{},"data":{}})"));
    EXPECT_EQ(read("a.txt"), "<missing>");
    EXPECT_EQ(read("sync.dat"), "{}");
}

TEST_F(Sync, BadRepliesChangeNothing) {
    char const* replies[] = {
        "",
        "not json",
        "[1,2]",
        R"({"data":{"a.txt":"aGk="}})",                         // no version list
        R"({"sync":[1],"data":{}})",
        R"({"sync":{"a.txt":3},"data":"x"})",
        R"({"sync":{"a.txt":3},"data":{"a.txt":"aGk="})",        // cut off
        R"({"sync":{"../evil":1},"data":{}})",
        R"({"sync":{"a.txt":3},"data":{"sub/x":"aGk="}})",
        R"({"sync":{"a\\b":1}})",
        R"({"sync":{"a..b":1}})",
        R"({"sync":{"a.txt":3,"settings-local.dat":1},"data":{"settings-local.dat":"aGk="}})",
        R"({"sync":{"sync.dat":1}})",
        R"({"sync":{"a.txt":3,"b\nsync: forged":1},"data":{"a.txt":"aGk="}})",  // a line break
        R"({"sync":{"a.txt":3,"b\u0001":1},"data":{"a.txt":"aGk="}})",
    };
    // Too many documents in one reply, or too many bytes of them.
    std::string many = R"({"a.txt":3)", many_data;
    for (int i = 0; i < SYNC_DOCS_MAX; i++) many += ",\"d" + std::to_string(i) + ".txt\":1";
    many = R"({"sync":)" + many + R"(},"data":{"a.txt":"aGk="}})";
    std::string big = R"({"sync":{"a.txt":3,"b.txt":3},"data":{"a.txt":")" + b64(std::string(SYNC_BYTES_MAX / 2, 'x')) +
                      R"(","b.txt":")" + b64(std::string(SYNC_BYTES_MAX / 2 + 1, 'y')) + R"("}})";
    std::vector<std::string> all(std::begin(replies), std::end(replies));
    all.push_back(many);
    all.push_back(big);
    for (std::string const& r : all) {
        SCOPED_TRACE(r.substr(0, 200));
        doc("sync.dat", R"({"a.txt":2})");
        doc("a.txt", "mine");
        EXPECT_FALSE(sync_apply(r));
        EXPECT_EQ(read("a.txt"), "mine");
        EXPECT_EQ(read("sync.dat"), R"({"a.txt":2})");
        EXPECT_EQ(read("settings-local.dat"), "<missing>");
        EXPECT_EQ(read("b.txt"), "<missing>");
        EXPECT_EQ(read("d0.txt"), "<missing>");
    }
    EXPECT_EQ(system(("test ! -e '" + root + "/evil'").c_str()), 0);
    // At the limits the reply is taken.
    std::string fits = R"({"sync":{"a.txt":3,"b.txt":3},"data":{"a.txt":")" + b64(std::string(SYNC_BYTES_MAX / 2, 'x')) +
                       R"(","b.txt":")" + b64(std::string(SYNC_BYTES_MAX / 2, 'y')) + R"("}})";
    doc("sync.dat", R"({"a.txt":2})");
    EXPECT_TRUE(sync_apply(fits));
    EXPECT_EQ(read("a.txt").size(), SYNC_BYTES_MAX / 2);
}

TEST_F(Sync, OnlyListedDataIsWritten) {
    std::string msg = R"({"sync":{"a.txt":1,"neg.txt":-1},"data":{"a.txt":")" + b64("A") + R"(","stray.txt":")" +
                      b64("S") + R"(","neg.txt":")" + b64("N") + R"(","num.txt":5}})";
    EXPECT_TRUE(sync_apply(msg));
    EXPECT_EQ(read("a.txt"), "A");
    EXPECT_EQ(read("stray.txt"), "<missing>");
    EXPECT_EQ(read("neg.txt"), "<missing>");
    EXPECT_EQ(read("num.txt"), "<missing>");
}

TEST_F(Sync, DamagedDataKeepsTheDocumentAndItsOldVersion) {
    doc("sync.dat", R"({"a.txt":2})");
    doc("a.txt", "mine");
    EXPECT_TRUE(sync_apply(R"({"sync":{"a.txt":3,"b.txt":1,"c.txt":1},)"
                           R"("data":{"a.txt":"a!b","b.txt":"eQ==x","c.txt":"eg=="}})"));
    EXPECT_EQ(read("a.txt"), "mine");
    EXPECT_EQ(read("b.txt"), "<missing>");
    EXPECT_EQ(read("c.txt"), "z");
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":2,"c.txt":1})");
}

TEST_F(Sync, UnreadableOldListCountsAsEmpty) {
    doc("sync.dat", "{garbage");
    doc("a.txt", "mine");
    EXPECT_TRUE(sync_apply(R"({"sync":{"a.txt":4,"b.txt":1},"data":{"a.txt":"eA==","b.txt":"eQ=="}})"));
    EXPECT_EQ(read("a.txt"), "mine");  // existed, unknown to the list: kept
    EXPECT_EQ(read("b.txt"), "y");
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":-1,"b.txt":1})");
}

// A file-size limit stands in for a full disk: writes past it fail.
struct FileSizeLimit {
    rlimit old{};
    void (*old_handler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        old_handler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

TEST_F(Sync, FailedWritesAreReportedAndKeepTheOldVersions) {
    doc("sync.dat", R"({"a.txt":2,"b.txt":1})");
    doc("a.txt", "mine");
    doc("b.txt", "b");
    std::string big(200, 'x');
    std::string msg = R"({"sync":{"a.txt":3,"b.txt":1,"c.txt":1,"d.txt":5},"data":{"a.txt":")" + b64(big) +
                      R"(","c.txt":")" + b64("c") + R"(","d.txt":")" + b64(big) + R"("}})";
    {
        // The documents that do not fit fail; the list still fits.
        FileSizeLimit limit(64);
        EXPECT_TRUE(sync_apply(msg));
    }
    EXPECT_EQ(read("a.txt"), "mine");
    EXPECT_EQ(read("c.txt"), "c");
    EXPECT_EQ(read("d.txt"), "<missing>");
    // a.txt keeps version 2 and d.txt is not listed, so the next sync
    // brings both again.
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":2,"b.txt":1,"c.txt":1})");
    {
        // Now the list itself cannot be written: the result says so and
        // the old list stays.
        FileSizeLimit limit(8);
        EXPECT_FALSE(sync_apply(R"({"sync":{"a.txt":2,"b.txt":1,"c.txt":1,"e.txt":1},"data":{"e.txt":"ZQ=="}})"));
    }
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":2,"b.txt":1,"c.txt":1})");
    // The next login with room to write behaves as if the failures had not
    // happened.
    EXPECT_TRUE(sync_apply(msg));
    EXPECT_EQ(read("a.txt"), big);
    EXPECT_EQ(read("d.txt"), big);
    EXPECT_EQ(read("sync.dat"), R"({"a.txt":3,"b.txt":1,"c.txt":1,"d.txt":5})");
}

// Writes fail one at a time, at every step of a sync in turn. After each
// failure what is on disk and what "sync.dat" lists agree: a listed version
// is the file on disk, a document still pending may be anything, and an
// unlisted name is never a file the sync wrote. The next login (the service
// sends each document whose listed version differs from its own) then ends
// where a sync without failures ends, and a newer version still arrives:
// nothing is frozen.
int g_sync_writes = 0;
int g_sync_fail_at = -1;
bool sync_fail_nth(char const*) { return g_sync_writes++ == g_sync_fail_at; }

struct ServiceDocs {
    std::map<std::string, int> versions;
    static std::string body(std::string const& name, int v) { return name + "#" + std::to_string(v); }
    // The login reply for the list the player has now.
    std::string reply(std::string const& list_text) const {
        var have(VAR_DICT, 0);
        if (!json_decode_strict(have, list_text.data(), (int)list_text.size()) || have.__type__() != VAR_DICT)
            have = var(VAR_DICT, 0);
        var sync(VAR_DICT, 0), data(VAR_DICT, 0);
        for (auto const& d : versions) {
            sync[d.first] = var(d.second);
            bool same = have.__has__(var(d.first)) && have[d.first].__num__() == d.second;
            if (!same) {
                std::string b = body(d.first, d.second);
                data[d.first] = var(base64_encode(reinterpret_cast<unsigned char const*>(b.data()), (unsigned)b.size()));
            }
        }
        var msg(VAR_DICT, 0);
        msg["sync"] = sync;
        msg["data"] = data;
        return json_encode(msg);
    }
};

TEST_F(Sync, EveryFailedWriteLeavesDiskAndListConsistent) {
    ServiceDocs service;
    service.versions = {{"a.txt", 2}, {"n.txt", 1}, {"m.txt", 3}, {"mine.txt", 1}};
    char const* const names[] = {"a.txt", "n.txt", "m.txt", "gone.txt"};
    int runs_with_a_failure = 0;
    for (int fail_at = 0;; ++fail_at) {
        SCOPED_TRACE("write " + std::to_string(fail_at) + " fails");
        for (char const* n : names) settings_doc_remove(n);
        doc("sync.dat", R"({"a.txt":1,"gone.txt":1})");
        doc("a.txt", ServiceDocs::body("a.txt", 1));
        doc("gone.txt", ServiceDocs::body("gone.txt", 1));
        doc("mine.txt", "the player's own");

        g_sync_writes = 0;
        g_sync_fail_at = fail_at;
        settings_doc_fail_hook(sync_fail_nth);
        bool ok = sync_apply(service.reply(read("sync.dat")));
        settings_doc_fail_hook(nullptr);
        bool failed = g_sync_writes > fail_at;
        if (!failed) {
            EXPECT_TRUE(ok);
            break;
        }
        ++runs_with_a_failure;

        var list;
        std::string list_text = read("sync.dat");
        ASSERT_TRUE(json_decode_strict(list, list_text.data(), (int)list_text.size())) << list_text;
        for (char const* n : names) {
            SCOPED_TRACE(n);
            std::string on_disk = read(n);
            double v = list.__has__(var(n)) ? list[n].__num__() : 0;
            if (v >= 1) {
                EXPECT_EQ(on_disk, ServiceDocs::body(n, (int)v)) << list_text;
            } else if (v <= 0) {
                bool ours = on_disk != "<missing>";
                EXPECT_FALSE(ours) << "unlisted but written: " << list_text;
            }
        }
        EXPECT_EQ(read("mine.txt"), "the player's own");

        // The next login, with room to write.
        EXPECT_TRUE(sync_apply(service.reply(read("sync.dat"))));
        EXPECT_EQ(read("sync.dat"), R"({"a.txt":2,"m.txt":3,"mine.txt":-1,"n.txt":1})");
        for (char const* n : {"a.txt", "n.txt", "m.txt"}) EXPECT_EQ(read(n), ServiceDocs::body(n, service.versions[n]));
        EXPECT_EQ(read("gone.txt"), "<missing>");
        EXPECT_EQ(read("mine.txt"), "the player's own");

        // And a newer version of a new document still arrives.
        service.versions["n.txt"] = 2;
        EXPECT_TRUE(sync_apply(service.reply(read("sync.dat"))));
        EXPECT_EQ(read("n.txt"), ServiceDocs::body("n.txt", 2));
        service.versions["n.txt"] = 1;
    }
    // The list before the documents, the three documents, the removal (an
    // empty save and the removal itself) and the list after them.
    EXPECT_GE(runs_with_a_failure, 6);
}

TEST(SyncNames, Table) {
    struct Case {
        char const* name;
        bool ok;
    } cases[] = {
        {"news.html", true}, {"a.b.c", true}, {".hidden", true},  {"", false},
        {"a/b", false},      {"a\\b", false}, {"..", false},      {"x..y", false},
        {"sync.dat", false}, {"settings-cloud.dat", false},
    };
    for (auto const& c : cases) EXPECT_EQ(sync_fname_ok(c.name), c.ok) << c.name;
}

}  // namespace
