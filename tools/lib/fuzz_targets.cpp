/*
 * Holds the table of fuzz targets, each a name, a function that runs one input and a function that
 * makes starting inputs, along with the code of the archive, packed-block and stream targets. The
 * run functions here return 1 when the input was accepted and 0 when it was refused, and they work
 * on private copies of the input. Their seeds come from the matching writers with fixed random
 * seeds, so they are the same on each run. A caller looks a target up by name, and may silence the
 * library's error reports first.
 */
#include "tools/lib/model_tools.h"
#include "tools/lib/fuzz_targets.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <string>

#include "kiln/cmn/big.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/pack.h"
#include "tools/lib/ai_fuzz.h"
#include "tools/lib/replay_fuzz.h"
#include "tools/lib/ffn_commands.h"
#include "tools/lib/fsh_commands.h"
#include "tools/lib/mad_writer.h"
#include "kiln/cmn/stream.h"
#include "tools/lib/banks_fuzz.h"
#include "tools/lib/car_fuzz.h"
#include "tools/lib/list_fuzz.h"
#include "tools/lib/world_fuzz.h"
#include "tools/lib/net_fuzz.h"
#include "tools/lib/netgame_fuzz.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/snd_fuzz.h"
#include "tools/lib/particle_writer.h"
#include "tools/lib/tex_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/param_writer.h"
#include "tools/lib/fe_accessor_writer.h"
#include "tools/lib/fe_fuzz.h"
#include "tools/lib/setup_fuzz.h"

namespace tools {

namespace {

using Bytes = std::vector<uint8_t>;

// Takes any message and its arguments and discards them; fuzz_quiet_errors installs it.
int32_t drop_error(const char*, ...) { return 0; }

// ---- BIG directory walk --------------------------------------------------

int run_big(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the block is caught by the sanitizer.
  Bytes a(data, data + size);
  const uint8_t* p = a.data();
  if (!BIG_kind(p, size)) return 0;
  // The result is ignored; the call is made so that the header parsing runs on this input.
  BIG_headerlength(p, size);
  // The count comes from the input, so it is capped to keep a forged directory from making the
  // loop long.
  const uint32_t count = std::min<uint32_t>(BIG_entrycount(p, size), 64);
  std::string list;
  // Goes one index past the count, so that an out-of-range request is tried too whenever the
  // archive has fewer than 64 entries.
  for (uint32_t i = 0; i < count + 1; ++i) {
    char name[BIG_NAMEMAX];
    if (!BIG_entryname(p, size, static_cast<int32_t>(i), name, sizeof name)) continue;
    uint32_t len = 0;
    const uint8_t* e = BIG_entrynamed(p, size, name, &len);
    if (e) {
      volatile uint8_t sink = 0;
      // Touches one byte in every 64, enough to show an entry that runs far outside the copy: a
      // length of 130 reads offsets 0, 64 and 128. The volatile sink keeps the reads from being
      // removed.
      for (uint32_t k = 0; k < len; k += 64) sink = sink + e[k];
    }
    BIG_entryat(p, size, static_cast<int32_t>(i), nullptr);
    // Stops growing once the list reaches 512 characters; the name that crosses the limit is still
    // added whole.
    if (list.size() < 512) list += std::string(name) + ",";
  }
  // Adds a name that the archive normally lacks, so the combined lookup also meets a failed
  // search.
  list += "missing";
  const uint8_t* out[16];
  BIG_locatemany(p, size, list.c_str(), out, 16);
  return 1;
}

// Appends random words until there are at least n characters and then cuts to exactly n, so the
// last word may be partial. The generator's seed is fixed, so equal lengths give equal text.
Bytes text_sample(size_t n) {
  static const char* words[] = {"car ", "track ", "lap ", "race ", "tyre ", "engine ", "gear "};
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < n) s += words[rng() % 7];
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

// Covers both archive kinds, a mixed-case name with a backslash, an entry without data and an
// archive without entries.
std::vector<Bytes> big_seeds() {
  std::vector<BigEntry> es = {{"track.crp", text_sample(100)}, {"Cars\\a.fsh", text_sample(40)},
                              {"EMPTY", {}}, {"sounds.bnk", text_sample(7)}};
  return {big_write(1, es), big_write(2, es), big_write(2, {})};
}

// ---- packed-block decoders -------------------------------------------------

using Decoder = uint32_t (*)(const void*, size_t, void*, size_t);

// Forces the decoder's type (keeping the input's bit 0), then decodes into
// an exact-size buffer of the stated size (at most 64 KB).
int run_decoder(const uint8_t* data, size_t size, uint8_t type, Decoder decode) {
  if (size < 5) return 0;
  Bytes in(data, data + size);
  // Without this nearly all random inputs would fail on the type byte. For type 0x18 the result is
  // 0x18 or 0x19, depending on the input's bit 0.
  in[0] = static_cast<uint8_t>(type | (in[0] & 1));
  // The size is whatever the input claims, so the cap bounds the allocation. Above 64 KB the
  // decoder gets a buffer smaller than the stated size and must stop at its end.
  const size_t n = std::min<size_t>(PACK_rawsize(in.data(), in.size()), size_t{1} << 16);
  Bytes out(n);
  return decode(in.data(), in.size(), out.data(), out.size()) ? 1 : 0;
}

int run_lz(const uint8_t* d, size_t n) { return run_decoder(d, n, 0x10, PACK_decodelz); }
int run_blocks(const uint8_t* d, size_t n) { return run_decoder(d, n, 0x18, PACK_decodeblocks); }
int run_pairs(const uint8_t* d, size_t n) { return run_decoder(d, n, 0x46, PACK_decodepairs); }
int run_huffman(const uint8_t* d, size_t n) {
  // Types 0x30-0x35: the low bits of the input's byte 0 pick among them.
  if (n < 5) return 0;
  Bytes in(d, d + n);
  // The low three bits give 0 to 7, and 6 and 7 wrap round to 0x30 and 0x31. A byte that is
  // already 0x30 to 0x35 stays as it is, so the seeds keep their types.
  in[0] = static_cast<uint8_t>(0x30 + (in[0] & 7) % 6);
  const size_t size = std::min<size_t>(PACK_rawsize(in.data(), in.size()), size_t{1} << 16);
  Bytes out(size);
  return PACK_decodehuffman(in.data(), in.size(), out.data(), out.size()) ? 1 : 0;
}

// Four kinds of data for the packers: a single byte, repetitive text, runs of 3 to 98 equal bytes,
// and a ramp in steps of 3 that wraps past 255, so neighbouring bytes always differ.
std::vector<Bytes> data_samples() {
  Bytes runs;
  for (int r = 0; r < 20; ++r) runs.insert(runs.end(), 3 + r * 5, static_cast<uint8_t>(r * 13));
  Bytes ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 3);
  return {text_sample(1), text_sample(600), runs, ramp};
}

// Each sample is packed with both values of bit 0, the bit that run_decoder leaves as it finds it.
std::vector<Bytes> lz_seeds() {
  std::vector<Bytes> s;
  for (const Bytes& d : data_samples()) {
    s.push_back(pack_lz(d.data(), d.size(), 0x10));
    s.push_back(pack_lz(d.data(), d.size(), 0x11));
  }
  return s;
}

std::vector<Bytes> huffman_seeds() {
  std::vector<Bytes> s;
  for (const Bytes& d : data_samples())
    for (uint8_t t : {0x30, 0x31, 0x32, 0x35}) s.push_back(pack_huffman(d.data(), d.size(), t));
  return s;
}

std::vector<Bytes> pairs_seeds() {
  std::vector<Bytes> s;
  for (const Bytes& d : data_samples()) {
    s.push_back(pack_pairs(d.data(), d.size(), 0x46));
    s.push_back(pack_pairs(d.data(), d.size(), 0x47));
  }
  return s;
}

std::vector<Bytes> blocks_seeds() {
  std::vector<Bytes> s;
  // Of these widths only 6 is not a multiple of four.
  for (size_t w : {4u, 6u, 16u}) {
    std::vector<uint16_t> img(w * 8);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint16_t>(i * 0x0841);
    s.push_back(pack_blocks(img.data(), w, 8));
  }
  return s;
}

// ---- stream chunks ----------------------------------------------------------

// Chunk types of the stream target: 'A...' goes to tap 2, 'D...' is
// dropped, everything else goes to tap 1; "END0" ends the request.
constexpr uint32_t kStreamAudio = 0x41554430;  // 'AUD0'
constexpr uint32_t kStreamVideo = 0x56494430;  // 'VID0'
constexpr uint32_t kStreamDrop = 0x44524F50;   // 'DROP'
constexpr uint32_t kStreamEnd = 0x454E4430;    // 'END0'

// Counts the errors of one run; run_stream resets it before creating the stream and reads it when
// judging the result.
std::atomic<int32_t> g_streamErrors{0};
int32_t count_error(const char*, ...) {
  g_streamErrors.fetch_add(1);
  return 0;
}

// Feeds the input to a stream as one memory block over a ring that must
// wrap many times, takes and releases every chunk of both taps, and checks
// each chunk handed out lies inside the ring.  Accepted when the stream
// reached its end chunk and its end with no error reported.
int run_stream(const uint8_t* data, size_t size) {
  // A chunk header alone takes 8 bytes, so anything shorter cannot hold a chunk; the upper limit
  // bounds the work per input.
  if (size < 8 || size > (size_t{1} << 20)) return 0;
  const Bytes in(data, data + size);
  const size_t ring = static_cast<size_t>(STREAM_MINRING + STREAM_PIECE);
  // One block holds both the stream's own records and the ring. The three numbers must match those
  // passed to STREAM_create, or the space set aside would not fit the stream being made.
  Bytes block(STREAM_overhead(2, 3, 2) + ring);
  // From here on there is no early return, so the previous callback is put back on every path.
  const KilnErrorCallback previous = KILN_seterrorcallback(&count_error);
  g_streamErrors.store(0);
  int accepted = 0;
  bool end = false;
  if (StreamTap* tap = STREAM_create(2, 3, 2, block.data(), block.size())) {
    STREAM_setfilter(tap, 1, 0xFF000000u, kStreamAudio & 0xFF000000u, 2);
    STREAM_setfilter(tap, 2, 0xFF000000u, kStreamDrop & 0xFF000000u, -1);
    // A zero mask matches every type, which makes this the fallback. The end chunk starts with
    // 'E', so it arrives at tap 1 as well.
    STREAM_setfilter(tap, 3, 0, 0, 1);
    if (STREAM_queuemem(tap, in.data(), static_cast<int64_t>(in.size()), kStreamEnd)) {
      // Each round either takes a chunk or ends: the ring refills only on
      // a release, so a round that takes nothing has nothing left to wait for.
      for (size_t round = 0; round < size; ++round) {
        bool any = false;
        for (int32_t t = 1; t <= 2; ++t) {
          StreamTap* h = STREAM_taphandle(tap, t);
          // Empties one tap before turning to the other, releasing each chunk as it goes so that
          // the ring gets room to refill.
          while (const uint8_t* c = STREAM_get(h)) {
            any = true;
            ByteReader r(c, 8);
            const uint32_t type = r.u32();
            end = end || type == kStreamEnd;
            const uint32_t n = r.u32() & 0xFFFFFFu;
            // A chunk shorter than its header or reaching outside the block is an error in the
            // stream code, not merely bad input, so it aborts and the fuzzer records a crash
            // instead of a refusal.
            if (n < 8 || c < block.data() || c + n > block.data() + block.size()) std::abort();
            // Reads the last byte so that the far end of the chunk is touched as well as its
            // header.
            volatile uint8_t sink = c[n - 1];
            (void)sink;
            // Comes after the last read, since the ring may reuse the space once the chunk is
            // released.
            STREAM_release(h, c);
          }
        }
        if (!any) break;
      }
      // Seeing the end chunk is not enough: both taps must also report the end, and no error may
      // have been counted.
      accepted = end && STREAM_isendofstream(tap) && STREAM_isendofstream(STREAM_taphandle(tap, 2)) &&
                 g_streamErrors.load() == 0;
    }
    // The stream lives inside block, so it is destroyed while that memory still exists.
    STREAM_destroy(tap);
  }
  KILN_seterrorcallback(previous);
  return accepted;
}

std::vector<Bytes> stream_seeds() {
  auto chunks = [](uint32_t seed, int count, bool end) {  // end: close with "END0"
    ByteWriter w;
    std::mt19937 rng(seed);
    const uint32_t types[3] = {kStreamVideo, kStreamAudio, kStreamDrop};
    for (int i = 0; i < count; ++i) {
      // The size includes the 8 header bytes and lies between 8 and 6007, so even 40 chunks stay
      // well below the 1 MB limit of run_stream.
      const uint32_t size = 8 + static_cast<uint32_t>(rng() % 6000);
      w.u32(types[rng() % 3]);
      w.u32(size);
      for (uint32_t k = 8; k < size; ++k) w.u8(static_cast<uint8_t>(k * 7 + i));
    }
    if (end) {
      w.u32(kStreamEnd);
      // 12 bytes are the 8-byte header and the one zero word that follows.
      w.u32(12);
      w.u32(0);
    }
    return w.buffer();
  };
  // A short stream, one long enough to need the ring refilled, and one with a single chunk before
  // the end.
  return {chunks(1, 3, true), chunks(2, 40, true), chunks(3, 1, true)};
}

}  // namespace

const std::vector<FuzzTarget>& fuzz_targets() {
  // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
  static const std::vector<FuzzTarget> targets = {
      {"big", run_big, big_seeds},
      {"lz", run_lz, lz_seeds},
      {"huffman", run_huffman, huffman_seeds},
      {"pairs", run_pairs, pairs_seeds},
      {"blocks", run_blocks, blocks_seeds},
      {"loc", BANKS_fuzzloc, BANKS_locseeds},
      {"fsh", FSH_fuzz, FSH_seeds},
      {"dtx", DTX_fuzz, DTX_seeds},
      {"particles", PARTICLE_fuzz, PARTICLE_seeds},
      {"skybin", SKY_fuzzbin, SKY_binseeds}, {"skytxt", SKY_fuzztxt, SKY_txtseeds},
      {"ffn", FFN_fuzz, FFN_seeds},
      {"mad", tools::MAD_fuzz, tools::MAD_seeds},
      {"crp", BANKS_fuzzcrp, BANKS_crpseeds},
      {"carspecs", CARS_fuzzspecs, CARS_specseeds},
      {"carparts", CARS_fuzzparts, CARS_partseeds},
      {"carmodel", CARS_fuzzmodel, CARS_modelseeds},
      {"model", MODEL_fuzz, MODEL_seeds},
      {"carstate", CARS_fuzzstate, CARS_stateseeds},
      {"aidata", AI_fuzzdata, AI_dataseeds},
      {"scene", WORLD_fuzzscene, WORLD_sceneseeds},
      {"animdefs", WORLD_fuzzanimdefs, WORLD_animdefsseeds},
      {"worldpack", WORLD_fuzzpackitems, WORLD_packitemsseeds},
      {"netpacket", NET_fuzzpacket, NET_packetseeds},
      {"netunrely", NET_fuzzunrely, NET_unrelyseeds},
      {"netllpacket", NET_fuzzllpacket, NET_llpacketseeds},
      {"netmemdata", NET_fuzzmemdata, NET_memdataseeds},
      {"bnk", SND_fuzzbnk, SND_bnkseeds},
      {"sndstream", SND_fuzzstream, SND_streamseeds},
      {"sndframe", SND_fuzzframe, SND_frameseeds},
      {"sndvox", SND_fuzzvox, SND_voxseeds},
      {"sndfx", SND_fuzzfx, SND_fxseeds},
      {"sndstretch", SND_fuzzstretch, SND_stretchseeds},
      {"stream", run_stream, stream_seeds},
      {"netgather", NET_fuzzgather, NET_gatherseeds},
      {"nethello", NET_fuzzhello, NET_helloseeds},
      {"netsap", NET_fuzzsap, NET_sapseeds},
      {"netipxtext", NET_fuzzipxtext, NET_ipxtextseeds},
      {"replay", REPLAY_fuzzfile, REPLAY_fileseeds},
      {"nettcpframes", NET_fuzztcpframes, NET_tcpframeseeds},
      {"netsession", NETGAME_fuzzdispatch, NETGAME_dispatchseeds},
      {"netrace", NETGAME_fuzzrace, NETGAME_raceseeds},
      {"netconnecttexts", NETGAME_fuzzconnecttexts, NETGAME_connecttextseeds},
      {"netserverdata", NETGAME_fuzzserverdata, NETGAME_serverdataseeds},
      {"netlists", NETGAME_fuzzlists, NETGAME_listseeds},
      {"param", PARAM_fuzz, PARAM_seeds},
      {"carlist", LISTS_fuzzcars, LISTS_carseeds},
      {"tracklist", LISTS_fuzztracks, LISTS_trackseeds},
      {"careerlist", LISTS_fuzzcareer, LISTS_careerseeds},
      {"perlist", LISTS_fuzzpersonalities, LISTS_personalityseeds},
      {"femodules", LISTS_fuzzmodules, LISTS_moduleseeds},
      {"sav", LISTS_fuzzsav, LISTS_savseeds},
      {"expr", EXPR_fuzz, EXPR_seeds},
      {"feaccessor", FEACCESSOR_fuzz, FEACCESSOR_seeds},
      {"setupwords", SETUP_fuzzwords, SETUP_wordseeds},
      {"settings", SETUP_fuzzsettings, SETUP_settingseeds},
      {"template", FE_fuzztemplate, FE_templateseeds},
      {"layout", FE_fuzzlayout, FE_layoutseeds},
      {"fescript", FE_fuzzscript, FE_scriptseeds},
  };
  return targets;
}

// Compares whole names, case included, and returns null for an unknown one, which the caller must
// check.
const FuzzTarget* fuzz_target(std::string_view name) {
  for (const FuzzTarget& t : fuzz_targets())
    if (name == t.name) return &t;
  return nullptr;
}

// Stays in force until another callback is set; run_stream swaps in its own counter and then puts
// this one back.
void fuzz_quiet_errors() { KILN_seterrorcallback(&drop_error); }

}  // namespace tools
