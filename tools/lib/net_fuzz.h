// Fuzz entries of the network core's readers: the reliable and unreliable
// packet parsers on a byte stream, the link-layer reader on datagrams, and
// the same-machine ring reader on a hostile block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

int NET_fuzzpacket(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_packetseeds();
int NET_fuzzunrely(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_unrelyseeds();
// Input: datagrams, each a length byte and that many bytes.
int NET_fuzzllpacket(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_llpacketseeds();
// Input: a pipe block (header words, ring).
int NET_fuzzmemdata(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_memdataseeds();
// Input: a gathering message (type letter, data) at a host with one player.
int NET_fuzzgather(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_gatherseeds();
// Input: a hello message.
int NET_fuzzhello(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_helloseeds();
// Input: a service response datagram.
int NET_fuzzsap(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_sapseeds();
// Input: bytes of a TCP stream, read frame by frame at the largest packet.
int NET_fuzztcpframes(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_tcpframeseeds();
// Input: an IPX address text.
int NET_fuzzipxtext(const uint8_t* data, size_t size);
std::vector<std::vector<uint8_t>> NET_ipxtextseeds();
