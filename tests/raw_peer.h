// A bare ENet host for tests: it speaks raw packets, for peers the
// transport would never produce itself, from a chosen loopback address.
// HandshakeFlood goes lower still: bare UDP datagrams.
#pragma once

#include <arpa/inet.h>
#include <enet/enet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kestro_sync.h"
#include "net.h"

struct RawPeer {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::vector<std::string> got;       // decoded frame types received
    std::vector<std::string> payloads;  // and their payloads, in the same order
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
                if (net_parse(ev.packet->data, ev.packet->dataLength, &f)) {
                    got.push_back(f.type);
                    payloads.push_back(f.payload);
                }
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

// Transport handshakes that never finish: each datagram holds one ENet
// connect command with a connection id of its own (so each takes a slot of
// its own), sent in turn from sockets bound to the given loopback
// addresses. Nothing that comes back is read.
struct HandshakeFlood {
    std::vector<int> sockets;
    sockaddr_in to{};
    uint32_t next_id = 1;
    size_t next_socket = 0;
    long sent = 0;

    HandshakeFlood(int port, std::vector<std::string> const& from) {
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (std::string const& a : from) {
            int s = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            if (s < 0 || inet_pton(AF_INET, a.c_str(), &local.sin_addr) != 1 ||
                bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
                ADD_FAILURE() << "cannot bind a UDP socket to " << a;
                if (s >= 0) close(s);
                continue;
            }
            sockets.push_back(s);
        }
    }
    ~HandshakeFlood() {
        for (int s : sockets) close(s);
    }
    HandshakeFlood(HandshakeFlood const&) = delete;
    HandshakeFlood& operator=(HandshakeFlood const&) = delete;

    void send(long count) {
        for (long i = 0; i < count && !sockets.empty(); ++i) {
            ENetProtocolHeader h;
            h.peerID = ENET_HOST_TO_NET_16(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
            h.sentTime = 0;
            ENetProtocolConnect c;
            memset(&c, 0, sizeof c);
            c.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
            c.header.channelID = 0xFF;
            c.header.reliableSequenceNumber = ENET_HOST_TO_NET_16(1);
            c.incomingSessionID = 0xFF;
            c.outgoingSessionID = 0xFF;
            c.mtu = ENET_HOST_TO_NET_32(ENET_HOST_DEFAULT_MTU);
            c.windowSize = ENET_HOST_TO_NET_32(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
            c.channelCount = ENET_HOST_TO_NET_32(1);
            c.packetThrottleInterval = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_INTERVAL);
            c.packetThrottleAcceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
            c.packetThrottleDeceleration = ENET_HOST_TO_NET_32(ENET_PEER_PACKET_THROTTLE_DECELERATION);
            c.connectID = next_id++;
            c.data = ENET_HOST_TO_NET_32(NET_PROTOCOL_VERSION);
            unsigned char bytes[sizeof h + sizeof c];
            memcpy(bytes, &h, sizeof h);
            memcpy(bytes + sizeof h, &c, sizeof c);
            int s = sockets[next_socket++ % sockets.size()];
            if (sendto(s, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr const*>(&to), sizeof to) > 0) ++sent;
        }
    }
    // Sends per_second datagrams a second, paced by the wall clock, until
    // stop is set or most_ms have passed. Time lost to a busy machine is
    // not made up in one burst of more than a tenth of a second's worth.
    void run(long per_second, std::atomic<bool> const& stop, long most_ms) {
        auto const start = std::chrono::steady_clock::now();
        long done = 0;
        while (!stop) {
            long ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start).count());
            if (ms >= most_ms) break;
            long due = ms * per_second / 1000;
            done = std::max(done, due - per_second / 10);
            send(due - done);
            done = due;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};
