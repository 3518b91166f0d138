// The store's receipts documents: what goes to the service and what comes
// back from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>


#include "ext_store.h"
#include "game_settings.h"
#include "shell_tempdocs.h"
#include "zem_json.h"

namespace {

// Drives the store's two documents and its number helpers: receipts.dat maps purchases to
// receipts, and valid.dat maps them to a confirmation number. A new receipt enters both with
// confirmation 0, the web data sends the receipts not yet confirmed, and the service's answer
// rewrites valid.dat. Tests plant and read the raw JSON text, with "<missing>" standing for a
// document that does not load, so exact file content is compared.
std::string read(char const* name) {
    std::string t;
    if (!settings_doc_load(name, t)) return "<missing>";
    return t;
}

// The assertion leaves only this helper when it fails; the calling test is marked as failed but
// runs on.
void save(char const* name, std::string const& text) {
    ASSERT_TRUE(settings_doc_save(name, text.data(), text.size()));
}

// A receipt is held back only when its confirmation is nonzero: r1 has 1, while r2 has 0 and r3
// has no entry, so both are sent. An unreadable valid.dat counts as empty, which sends everything
// again rather than losing a receipt.
TEST(ShellStore, WebDataLeavesOutValidatedReceipts) {
    ShellTempDocs tmp;
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{},"valid":{}})");
    save("receipts.dat", R"({"r1":"A","r2":"B","r3":"C"})");
    save("valid.dat", R"({"r1":1,"r2":0})");
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{"r2":"B","r3":"C"},"valid":{"r1":1,"r2":0}})");
    save("valid.dat", "{broken");
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{"r1":"A","r2":"B","r3":"C"},"valid":{}})");
}

// The rows share one folder, so their order matters: the first two expect that no valid.dat exists
// yet. A usable answer rebuilds the file, with 0 for stored receipts it does not name; r1
// therefore drops from 1 back to 0 in the last row. An entry without a receipt, like x, is kept.
TEST(ShellStore, ReceiptsCallbackStoresTheMap) {
    ShellTempDocs tmp;
    save("receipts.dat", R"({"r1":"A","r2":"B"})");
    struct Case {
        char const* answer;
        char const* valid_after;
    } cases[] = {
        {"{}", "<missing>"},  // nothing validated: nothing stored
        {"[1]", "<missing>"},
        {R"({"r1":1})", R"({"r1":1,"r2":0})"},
        {R"({"x":1,"r2":1})", R"({"r1":0,"r2":1,"x":1})"},
    };
    for (auto const& c : cases) {
        var v;
        ASSERT_TRUE(json_decode_strict(v, c.answer, (int)std::string(c.answer).size())) << c.answer;
        ext_store_web_receipts_callback(v);
        EXPECT_EQ(read("valid.dat"), c.valid_after) << c.answer;
    }
}

}  // namespace

namespace {

// Receipts arrive from the purchase service: both files change, nothing is
// ever dropped.
TEST(ShellStore, ReceiptCallbackKeepsEveryReceipt) {
    ShellTempDocs tmp;
    _ext_store_callback_receipt("A", "ra");
    EXPECT_EQ(read("receipts.dat"), R"({"A":"ra"})");
    EXPECT_EQ(read("valid.dat"), R"({"A":0})");
    // Confirmed, then bought again: the new receipt replaces the old one
    // and is unconfirmed again.
    save("valid.dat", R"({"A":1,"B":1})");
    // B was marked 1 before its receipt arrived; a new receipt resets the mark, otherwise it would
    // not be sent.
    _ext_store_callback_receipt("B", "rb");
    _ext_store_callback_receipt("A", "ra2");
    EXPECT_EQ(read("receipts.dat"), R"({"A":"ra2","B":"rb"})");
    EXPECT_EQ(read("valid.dat"), R"({"A":0,"B":0})");
}

// Broken JSON and valid JSON that is not a map are treated alike: the old text is moved aside
// unchanged and a new map starts with the arriving receipt.
TEST(ShellStore, UnreadableReceiptsAreKeptAside) {
    ShellTempDocs tmp;
    struct Case {
        char const* receipts;
    } cases[] = {{"{broken"}, {"[1,2]"}, {"\"text\""}};
    int n = 0;
    for (auto const& c : cases) {
        save("receipts.dat", c.receipts);
        _ext_store_callback_receipt("A", "ra");
        n++;
        // The folder is kept between rows, so the number has to rise; reusing it would overwrite a
        // file set aside earlier.
        std::string kept = "receipts-kept-" + std::to_string(n) + ".dat";
        EXPECT_EQ(read(kept.c_str()), c.receipts);
        EXPECT_EQ(read("receipts.dat"), R"({"A":"ra"})") << c.receipts;
    }
}

// Any nonzero number confirms, so 1, true, -2 and "1" hold back a, c, e and f. "yes", null, "0"
// and a list count as 0, so b, d, g and h are sent.
TEST(ShellStore, ConfirmationsCountByTheirNumber) {
    ShellTempDocs tmp;
    save("receipts.dat", R"({"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","h":"8"})");
    save("valid.dat", R"({"a":1,"b":"yes","c":true,"d":null,"e":-2,"f":"1","g":"0","h":[1]})");
    // A service that writes numbers as text confirms too; what reads as 0
    // is sent again.
    EXPECT_EQ(json_encode(ext_store_web_data()["receipts"]), R"({"b":"2","d":"4","g":"7","h":"8"})");
    // A confirmation of a with receipts a and b stored: b becomes 0, the
    // old entries of neither kind go; "receipts.dat" keeps a.
    save("receipts.dat", R"({"a":"1","b":"2"})");
    save("valid.dat", R"({"old":1,"b":1})");
    var v;
    ASSERT_TRUE(json_decode_strict(v, R"({"a":7})", 7));
    ext_store_web_receipts_callback(v);
    // The answer's own number is stored as it came, 7 and not 1.
    EXPECT_EQ(read("valid.dat"), R"({"a":7,"b":0})");
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{"b":"2"},"valid":{"a":7,"b":0}})");
    EXPECT_EQ(read("receipts.dat"), R"({"a":"1","b":"2"})");
}

TEST(ShellStore, SaveFailureKeepsTheOldFile) {
    ShellTempDocs tmp;
    _ext_store_callback_receipt("A", "ra");
    // A plain file where the documents folder should be: every save fails,
    // for root too.
    std::string aside = tmp.root + "/docs-aside";
    ASSERT_EQ(rename(tmp.docs.c_str(), aside.c_str()), 0);
    FILE* f = fopen(tmp.docs.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // An empty map would wipe the receipts if it were written, so the final read shows whether a
    // failed save touched them.
    EXPECT_FALSE(ext_store_receipts_save(var(VAR_DICT, 0)));
    EXPECT_FALSE(ext_store_valid_save(var(VAR_DICT, 0)));
    // The plain file has to go first, because a folder cannot be renamed over it.
    ASSERT_EQ(remove(tmp.docs.c_str()), 0);
    ASSERT_EQ(rename(aside.c_str(), tmp.docs.c_str()), 0);
    EXPECT_EQ(read("receipts.dat"), R"({"A":"ra"})");
}

// Groups of three are counted from the right, with no comma in front of a full group: 100000 gives
// "100,000". A minus sign stays outside the grouping.
TEST(ShellStore, CoinText) {
    struct Case {
        long long coins;
        char const* text;
    } cases[] = {{0, "0"},         {999, "999"},        {1000, "1,000"},         {1500, "1,500"},
                 {25000, "25,000"}, {100000, "100,000"}, {1000000, "1,000,000"}, {-1000, "-1,000"},
                 {2147483647LL, "2,147,483,647"}};
    for (auto const& c : cases) EXPECT_EQ(ext_store_coin_text(c.coins), c.text) << c.coins;
}

// Fractions are cut towards zero, so -3.7 gives -3. Values outside the int range, NAN and infinity
// are refused, and text follows the same limits. An empty var is a valid 0, so the return value is
// what tells it from a refusal.
TEST(ShellStore, StoreNumbers) {
    struct Case {
        var v;
        bool ok;
        int out;
    } cases[] = {
        {var(5.9), true, 5},         {var(-3.7), true, -3},      {var(2147483647.0), true, 2147483647},
        {var(2147483648.0), false, 0}, {var(1e300), false, 0},   {var(NAN), false, 0},
        {var(INFINITY), false, 0},   {var("500"), true, 500},    {var(), true, 0},
        {var(true), true, 1},        {var("1e300"), false, 0},
    };
    for (auto const& c : cases) {
        // Starting at 99 proves that a refusal writes 0 instead of leaving the caller's value.
        int out = 99;
        EXPECT_EQ(ext_store_int(c.v, out), c.ok) << c.v.__str__();
        EXPECT_EQ(out, c.out) << c.v.__str__();
    }
}

}  // namespace
