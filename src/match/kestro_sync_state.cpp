// The model's hold on its sync tables.
#include "kestro_sync_state.h"

KestroSyncTables::~KestroSyncTables() { delete tables_; }

KestroSync& KestroSyncTables::get() {
    if (!tables_) tables_ = new KestroSync();
    return *tables_;
}
