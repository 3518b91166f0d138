// A bare ENet host for tests: it speaks raw packets, for peers the
// transport would never produce itself, from a chosen loopback address.
#pragma once

#include <enet/enet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kestro_sync.h"
#include "net.h"

struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<std::string> got;  // decoded frame types received
    bool connected = false;
    bool disconnected = false;
    uint32_t disconnect_data = 0;

    bool quiet = false;  // stops servicing: acknowledges nothing more

    RawPeer(int port, uint32_t connect_data, char const* from = nullptr) {
        net_enet_startup();
        ENetAddress local;
        if (from) {
            enet_address_set_host(&local, from);
            local.port = 0;
        }
        host = enet_host_create(from ? &local : nullptr, 1, 1, 0, 0);
        if (!host) return;
        enet_host_compress_with_range_coder(host);
        ENetAddress a;
        enet_address_set_host(&a, "127.0.0.1");
        a.port = enet_uint16(port);
        peer = enet_host_connect(host, &a, 1, connect_data);
    }
    ~RawPeer() {
        if (host) enet_host_destroy(host);
    }
    void service() {
        if (quiet || !host) return;
        ENetEvent ev;
        while (enet_host_service(host, &ev, 0) > 0) {
            if (ev.type == ENET_EVENT_TYPE_CONNECT) connected = true;
            if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
                disconnected = true;
                disconnect_data = ev.data;
            }
            if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
                NetFrame f;
                if (net_parse(ev.packet->data, ev.packet->dataLength, &f)) got.push_back(f.type);
                enet_packet_destroy(ev.packet);
            }
        }
    }
    void send_raw(std::string const& bytes, bool reliable = true) {
        if (!peer) return;
        ENetPacket* pk = enet_packet_create(bytes.data(), bytes.size(),
                                            reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(peer, 0, pk) < 0) enet_packet_destroy(pk);
        enet_host_flush(host);
    }
    void send_frame(std::string const& uid, std::string const& name, std::string const& tok,
                    std::string const& type, std::string const& data) {
        std::string coded;
        ASSERT_TRUE(net_frame(uid, name, tok, type, data, &coded));
        send_raw(coded);
    }
    bool has(std::string const& type) const {
        for (auto const& t : got)
            if (t == type) return true;
        return false;
    }
};
