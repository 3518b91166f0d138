// The document sync of a login reply (see game_web_sync.cpp): the account
// service's list of document versions and the documents it brings, applied
// to the documents folder through the settings' document calls.
#pragma once

#include <cstddef>
#include <string>

struct Game;

// Whether a name from a reply may be a synced document (logged when not).
bool sync_fname_ok(char const* name);
// The sync without the Game: true when "sync.dat" was rewritten.
bool sync_apply(std::string const& text);
// One reply lists at most SYNC_DOCS_MAX documents and brings at most
// SYNC_BYTES_MAX bytes of them; a larger one changes nothing (each document
// is written with its own sync to disk, all within one frame).
constexpr int SYNC_DOCS_MAX = 256;
constexpr size_t SYNC_BYTES_MAX = size_t(16) << 20;
void game_web_handle_sync(Game& game, std::string const& text);
