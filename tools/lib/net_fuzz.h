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
