// The store's receipts documents: what goes to the service and what comes
// back from it.
#include <gtest/gtest.h>

#include <string>

#include "ext_store.h"
#include "game_settings.h"
#include "shell_tempdocs.h"
#include "zem_json.h"

namespace {

// Saves receipts.dat and valid.dat, then checks the JSON built from the pair and what the receipts
// callback writes back. Each test creates its ShellTempDocs first, because the documents are saved
// to and loaded from the folder it sets up. A failed load reads as "<missing>", which tells an
// unwritten document from a stored one.
std::string read(char const* name) {
    std::string t;
    if (!settings_doc_load(name, t)) return "<missing>";
    return t;
}

void save(char const* name, std::string const& text) {
    ASSERT_TRUE(settings_doc_save(name, text.data(), text.size()));
}

TEST(ShellStore, WebDataLeavesOutValidatedReceipts) {
    ShellTempDocs tmp;
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{},"valid":{}})");
    save("receipts.dat", R"({"r1":"A","r2":"B","r3":"C"})");
    save("valid.dat", R"({"r1":1,"r2":0})");
    // r1 is marked 1 and drops out; r2 is marked 0 and r3 has no mark, so both are still listed.
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{"r2":"B","r3":"C"},"valid":{"r1":1,"r2":0}})");
    // Text that does not parse counts as an empty map, so r1 is listed again.
    save("valid.dat", "{broken");
    EXPECT_EQ(ext_store_web_data_json(), R"({"receipts":{"r1":"A","r2":"B","r3":"C"},"valid":{}})");
}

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
    // The cases share one folder, so the two that store nothing must run first. The last one turns
    // r1 from 1 back to 0: marks come from the latest answer, not from the stored ones.
    for (auto const& c : cases) {
        var v;
        ASSERT_TRUE(json_decode_strict(v, c.answer, (int)std::string(c.answer).size())) << c.answer;
        ext_store_web_receipts_callback(v);
        EXPECT_EQ(read("valid.dat"), c.valid_after) << c.answer;
    }
}

}  // namespace
