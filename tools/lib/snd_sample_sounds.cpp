#include "tools/lib/snd_sample_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/audio_writer.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/bnk_writer.h"
#include "tools/lib/save_bytes.h"
#include "tools/lib/snd_codec_writer.h"
#include "tools/lib/snd_stream_writer.h"
#include "tools/lib/trackgen.h"

namespace tools {

namespace {
// The effects voice's period in samples; its time-stretch segments are two
// periods long, so a splice of a whole segment joins like with like.
constexpr int kVoicePeriod = 147;
}  // namespace

std::vector<uint8_t> stretch_prepare(const std::vector<int16_t>& samples, int h) {
  h = std::clamp(h, 1, 255);
  const int L = 2 * h;
  const uint32_t n = static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> b = {0, static_cast<uint8_t>(h), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                            static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  for (size_t start = 0; start + static_cast<size_t>(L) <= samples.size(); start += static_cast<size_t>(L)) {
    // Scores of every distance; the longest one within 5% of the best wins
    // (a longer splice lets the stage stretch further either way).
    const int top = std::min(255, L - L / 2);
    std::vector<double> score(static_cast<size_t>(top) + 1);
    double most = -1e300;
    for (int o = 0; o <= top; ++o) {
      const size_t d = static_cast<size_t>(o + L / 2);
      double xy = 0, yy = 1e-9;
      for (size_t j = 0; j < static_cast<size_t>(L) && start + j + d < samples.size(); ++j) {
        xy += double(samples[start + j]) * samples[start + j + d];
        yy += double(samples[start + j + d]) * samples[start + j + d];
      }
      score[static_cast<size_t>(o)] = xy / std::sqrt(yy);
      most = std::max(most, score[static_cast<size_t>(o)]);
    }
    int best = 0;
    for (int o = top; o >= 0; --o)
      if (score[static_cast<size_t>(o)] >= most - 0.05 * std::fabs(most)) {
        best = o;
        break;
      }
    b.push_back(static_cast<uint8_t>(best));
  }
  return b;
}

std::vector<uint8_t> reverb_preset(const std::array<std::vector<ReverbLine>, 3>& groups, int dampbase) {
  std::vector<uint8_t> p = {'F', 'X', 0, 0};
  for (const auto& g : groups) p.push_back(static_cast<uint8_t>(g.size()));
  p.push_back(static_cast<uint8_t>(dampbase));
  for (const auto& g : groups)
    for (const ReverbLine& l : g) {
      p.push_back(static_cast<uint8_t>(l.delayms >> 8));
      p.push_back(static_cast<uint8_t>(l.delayms));
      p.push_back(static_cast<uint8_t>(static_cast<int8_t>(l.feedback)));
      p.push_back(static_cast<uint8_t>(static_cast<int8_t>(l.damping)));
    }
  return p;
}

std::vector<uint8_t> reverb_hall() {
  return reverb_preset({{{{113, 70, 20}, {89, 70, 30}, {61, 72, 40}, {43, 74, 50}},
                         {{31, 60, 20}, {23, 60, 20}},
                         {{37, 60, 20}, {19, 60, 20}}}},
                       240);
}

std::vector<int16_t> effects_voice() {
  // A buzz at 150 Hz through two resonances, with a slow swell: enough
  // periodic structure for the splice search to find.
  std::vector<int16_t> s(22050);
  double a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double e = (i % kVoicePeriod == 0) ? 6000.0 : 0.0;
    const double a = e + 1.6 * a1 - 0.81 * a2;
    a2 = a1;
    a1 = a;
    const double b = a + 0.9 * b1 - 0.6 * b2;
    b2 = b1;
    b1 = b;
    const double swell = 0.5 - 0.5 * std::cos(6.283185307179586 * static_cast<double>(i) / static_cast<double>(s.size()));
    s[i] = static_cast<int16_t>(std::clamp(b * 0.25 * swell, -32767.0, 32767.0));
  }
  return s;
}

std::vector<uint8_t> bnk_effects_bank() {
  BnkWriter w;
  const std::vector<int16_t> voice = effects_voice();
  const int pcm = w.adddata16(voice);
  const int32_t len = static_cast<int32_t>(voice.size());
  BnkSampleSpec s0;
  s0.layers = {bnk_pcmlayer(pcm, len, 22050, {bnk_raw(152, stretch_prepare(voice, kVoicePeriod), true)})};
  const int frames = w.adddata(frame_sample_stream(6, 21));
  BnkLayerSpec codec;
  codec.chunks = {bnk_value(160, 4, 1), bnk_value(132, 22050, 2), bnk_value(133, 6 * 432, 4), bnk_data(136, frames)};
  BnkSampleSpec s1;
  s1.layers = {codec};
  w.addsample(s0);
  w.addsample(s1);
  return w.build();
}

std::vector<uint8_t> race_effects_bank(int32_t count, int32_t rate) {
  BnkWriter w;
  rate = std::clamp(rate, 8000, 48000);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t frames = rate / 10;
    const double hz = 2000.0 + 40.0 * i;
    std::vector<int16_t> tone(static_cast<size_t>(frames));
    for (int32_t n = 0; n < frames; ++n)
      tone[static_cast<size_t>(n)] = static_cast<int16_t>(
          6000.0 * (1.0 - double(n) / frames) * std::sin(2.0 * 3.14159265358979 * hz * n / rate));
    BnkSampleSpec s;
    s.layers = {bnk_pcmlayer(w.adddata16(tone), frames, rate)};
    w.addsample(s);
  }
  return w.build();
}

std::array<double, 3> speech_message_tones(int32_t id) {
  const int32_t n = std::clamp(id, 0, 215);
  const int32_t digits[3] = {n / 36, n / 6 % 6, n % 6};
  std::array<double, 3> hz{};
  for (int i = 0; i < 3; ++i) hz[size_t(i)] = kSpeechLowHz + kSpeechStepHz * digits[i];
  return hz;
}

namespace {
// A bank of one sample: the samples at the rate, played once.
std::vector<uint8_t> PcmBank(const std::vector<int16_t>& pcm, int32_t rate) {
  BnkWriter w;
  BnkSampleSpec s;
  s.layers = {bnk_pcmlayer(w.adddata16(pcm), static_cast<int32_t>(pcm.size()), rate)};
  w.addsample(s);
  return w.build();
}
}  // namespace

namespace {
// The crowd in 4-bit ADPCM, its loudness swaying (a volume-modulation table
// of kCrowdSwayTicks voice ticks).  Nothing in the track banks is drawn at
// random: two runs of a race sound the same.
std::vector<uint8_t> CrowdBank() {
  BnkWriter w;
  const std::vector<int16_t> pcm = crowd_murmur();
  std::vector<float> decoded;
  const int data = w.adddata(adpcm_encode(pcm, &decoded));
  std::vector<uint8_t> sway(static_cast<size_t>(kCrowdSwayTicks));
  for (size_t i = 0; i < sway.size(); ++i)
    sway[i] = static_cast<uint8_t>(107.0 + 20.0 * std::cos(2.0 * 3.14159265358979 * double(i) / double(sway.size())));
  BnkSampleSpec s;
  s.layers = {bnk_adpcmlayer(data, static_cast<int32_t>(pcm.size()), kTrackBankRate,
                             {bnk_table(29, w.addtable(sway)), bnk_value(30, kCrowdSwayTicks, 1)})};
  w.addsample(s);
  return w.build();
}

// A bank of one sound in 4-bit ADPCM at the track banks' rate, played once
// (the crowd's cheer, a thunder clap).
std::vector<uint8_t> OneShotAdpcmBank(const std::vector<int16_t>& pcm) {
  BnkWriter w;
  std::vector<float> decoded;
  const int data = w.adddata(adpcm_encode(pcm, &decoded));
  BnkSampleSpec s;
  s.layers = {bnk_adpcmlayer(data, static_cast<int32_t>(pcm.size()), kTrackBankRate)};
  w.addsample(s);
  return w.build();
}

// The creak in 8-bit PCM under an envelope (silent at the start, up to full
// in kCreakAttackTicks, then down to nothing in kCreakDecayTicks, which
// stops it: before the samples end, even pitched at its highest), its squeal wavering (a pitch-modulation table of kCreakWaverTicks
// voice ticks, kCreakWaverCents deep).
std::vector<uint8_t> CreakBank() {
  BnkWriter w;
  const std::vector<int16_t> pcm = vane_creak();
  std::vector<uint8_t> bytes(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) bytes[i] = static_cast<uint8_t>(static_cast<int8_t>(pcm[i] / 256));
  const int data = w.adddata(bytes);
  const int32_t frames = static_cast<int32_t>(pcm.size());
  std::vector<uint8_t> envelope;
  for (int32_t v : {kCreakAttackTicks, 127, kCreakDecayTicks, 0})
    for (int b = 0; b < 4; ++b) envelope.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * b)));
  std::vector<uint8_t> waver(static_cast<size_t>(kCreakWaverTicks));
  for (size_t i = 0; i < waver.size(); ++i)
    waver[i] = static_cast<uint8_t>(64.0 + 60.0 * std::sin(2.0 * 3.14159265358979 * double(i) / double(waver.size())));
  BnkLayerSpec l = bnk_pcmlayer(data, frames, kTrackBankRate,
                                {bnk_value(9, 2, 1), bnk_table(25, w.addtable(envelope)), bnk_value(28, 0, 1),
                                 bnk_table(32, w.addtable(waver)), bnk_value(33, kCreakWaverTicks, 1),
                                 bnk_value(34, kCreakWaverCents, 2)});
  l.chunks[0] = bnk_value(160, 9, 1);   // 8-bit
  BnkSampleSpec s;
  s.layers = {l};
  w.addsample(s);
  return w.build();
}
}  // namespace

std::vector<int16_t> thunder_clap(int32_t k) {
  // A short crack of broad noise, then noise through two low-pass poles
  // (below about kThunderTopHz) rolling in three bursts that die away.
  // Claps further off (higher k) crack more softly and roll longer.
  k = std::clamp(k, 0, kThunderClaps - 1);
  constexpr int32_t kRate = kTrackBankRate;
  const int32_t frames = kRate * (20 + k) / 10;
  const double crack = 0.9 - 0.08 * k;
  const double pole = std::exp(-2.0 * 3.14159265358979 * kThunderTopHz / kRate);
  uint32_t seed = 777u + 31u * static_cast<uint32_t>(k);
  auto noise = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return double(seed >> 8) / double(1 << 24) - 0.5;
  };
  const double rolls[3] = {0.05 + 0.02 * k, 0.45 + 0.05 * k, 0.9 + 0.08 * k};  // seconds
  double y1 = 0, y2 = 0;
  std::vector<int16_t> out(size_t(frames), 0);
  for (int32_t n = 0; n < frames; ++n) {
    const double t = double(n) / kRate;
    const double x = noise();
    y1 = pole * y1 + (1 - pole) * x;
    y2 = pole * y2 + (1 - pole) * y1;
    double roll = 0;
    for (double r : rolls)
      if (t >= r) roll += std::exp(-(t - r) / 0.35) * std::min(1.0, (t - r) / 0.03);
    const double snap = crack * std::exp(-t / 0.04);
    const double ends = std::min({1.0, n / 30.0, (frames - 1 - n) / 1100.0});
    const double v = (y2 * 180000.0 * roll * std::exp(-t / 1.5) + x * 30000.0 * snap) * ends;
    out[size_t(n)] = static_cast<int16_t>(std::clamp(v, -30000.0, 30000.0));
  }
  return out;
}

namespace {
// Noise from a fixed seed through a two-pole resonance at hz (pole radius
// r: the nearer 1, the narrower the band), input gain x (1 - r), shaped by
// level(n) and scaled by `scale` into 16 bits.
template <typename Level>
std::vector<int16_t> ResonantNoise(int32_t frames, double hz, double r, double gain, uint32_t seed, double scale,
                                   Level level) {
  const double w = 2.0 * 3.14159265358979 * hz / kTrackBankRate;
  const double a1 = 2 * r * std::cos(w), a2 = -r * r;
  double y1 = 0, y2 = 0;
  std::vector<int16_t> out(size_t(frames), 0);
  for (int32_t n = 0; n < frames; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const double x = (double(seed >> 8) / double(1 << 24) - 0.5);
    const double y = x * (1 - r) * gain + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    out[size_t(n)] = static_cast<int16_t>(std::clamp(y * scale * level(n), -30000.0, 30000.0));
  }
  return out;
}
}  // namespace

std::vector<int16_t> crowd_murmur() {
  // Noise through a resonance at kCrowdHz (a band about 50 Hz wide),
  // swelling and ebbing twice in its 1.3 seconds, fading in and out at the
  // ends so that one play joins the next.  (A track bank loads whole into
  // the 32 KB speech buffer.)
  constexpr int32_t kFrames = kTrackBankRate * 13 / 10;
  return ResonantNoise(kFrames, kCrowdHz, 0.985, 40.0, 12345, 9000.0, [](int32_t n) {
    const double t = double(n) / kFrames;
    const double swell = 0.6 + 0.4 * std::sin(2.0 * 3.14159265358979 * 2.0 * t);
    return swell * std::min({1.0, n / 441.0, (kFrames - 1 - n) / 441.0});
  });
}

std::vector<int16_t> crowd_cheer() {
  // A wider band about kCheerHz, rising for a fifth of a second, then dying
  // away (and fading out at its end).
  constexpr int32_t kFrames = kTrackBankRate * 3 / 2, kRise = kTrackBankRate / 5;
  return ResonantNoise(kFrames, kCheerHz, 0.93, 12.0, 54321, 14000.0, [](int32_t n) {
    return n < kRise ? double(n) / kRise
                     : std::exp(-3.0 * double(n - kRise) / double(kFrames - kRise)) *
                           std::min(1.0, (kFrames - 1 - n) / 441.0);
  });
}

std::vector<int16_t> vane_creak() {
  // A rising squeal, kCreakHz to 1.5 x kCreakHz, in 0.6 s, ticking 30 times
  // a second as a hinge does.
  constexpr int32_t kRate = kTrackBankRate, kFrames = kRate * 6 / 10;
  std::vector<int16_t> out(size_t(kFrames), 0);
  double phase = 0;
  for (int32_t n = 0; n < kFrames; ++n) {
    const double t = double(n) / kFrames;
    phase += 2.0 * 3.14159265358979 * kCreakHz * (1.0 + 0.5 * t) / kRate;
    const double tick = 0.5 + 0.5 * std::cos(2.0 * 3.14159265358979 * 30.0 * n / kRate);
    const double ends = std::min({1.0, n / 220.0, (kFrames - 1 - n) / 220.0});
    out[size_t(n)] = static_cast<int16_t>(7000.0 * tick * ends * std::sin(phase));
  }
  return out;
}

std::vector<uint8_t> speech_message_bank(int32_t id) {
  constexpr int32_t kRate = 11025, kNote = kRate * 12 / 100, kGap = kRate * 4 / 100;
  const std::array<double, 3> hz = speech_message_tones(id);
  std::vector<int16_t> pcm;
  for (double f : hz) {
    for (int32_t n = 0; n < kNote; ++n) {
      // Short ramps at both ends: the notes start and stop without clicks.
      const double ramp = std::min({1.0, n / 110.0, (kNote - 1 - n) / 110.0});
      pcm.push_back(static_cast<int16_t>(9000.0 * ramp * std::sin(2.0 * 3.14159265358979 * f * n / kRate)));
    }
    pcm.insert(pcm.end(), size_t(kGap), int16_t(0));
  }
  return PcmBank(pcm, kRate);
}

namespace {
// The sample engine bank: 72 samples, all 220 Hz (so a layer's pitch alone
// sets the tone), looping 0.1 s except the start and stop sounds 6..11,
// which play once.  Samples below 64 are positional layers, 64 and above
// wide ones.  Every layer sends to the reverb (kEngineEffectSend).
std::vector<uint8_t> SampleEngineBank() {
  BnkWriter w;
  const int32_t frames = 2205;   // 22 whole periods: the loop joins cleanly
  std::vector<int16_t> tone(static_cast<size_t>(frames));
  for (int32_t n = 0; n < frames; ++n)
    tone[static_cast<size_t>(n)] = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 220.0 * n / 22050.0));
  const int block = w.adddata16(tone);
  for (int32_t i = 0; i < 72; ++i) {
    BnkSampleSpec s;
    if (i >= 6 && i <= 11)
      s.layers = {bnk_pcmlayer(block, frames, 22050, {bnk_value(19, kEngineEffectSend, 1)})};
    else
      s.layers = {bnk_pcmlayer(block, frames, 22050, {bnk_value(19, kEngineEffectSend, 1), bnk_value(134, 0, 4),
                                                      bnk_value(135, frames - 1, 4)})};
    w.addsample(s);
  }
  return w.build();
}
}  // namespace

std::vector<int32_t> race_levels() {
  std::vector<int32_t> v(std::begin(kDefaultLevels), std::end(kDefaultLevels));
  v[6] = kRaceEngineLevel;
  return v;
}

std::vector<int32_t> menu_levels() {
  std::vector<int32_t> v(std::begin(kDefaultLevels), std::end(kDefaultLevels));
  v[0] = kMenuMasterLevel;
  return v;
}

bool WriteRaceSounds(const std::string& dir) {
  // Layer 0 positional (sample 0), layer 1 wide (sample 64); every
  // engine-speed index sounds them (the curves have no zero).
  const int8_t layers[8] = {0, 64, -1, -1, -1, -1, -1, -1};
  const std::vector<int8_t> curve(512, 100);
  const std::vector<uint8_t> table = crdl_table(layers, {curve, curve});
const std::vector<uint8_t> engine =
      big_write(1, {{"sd7a.bnk", SampleEngineBank()}, {"sd7a.ect", table}, {"sd7a.elt", table},
                    {"sd7a.cct", table}, {"sd7a.clt", table}});
  const std::vector<uint8_t> cars = big_write(
      1, {{"rain.bnk", bnk_sample_bank()}, {"sd6blden.bnk", engine_bank(1, 180.0)}, {"sd6bldex.bnk", engine_bank(1, 200.0)}});
  // Every message the race speaks, each its own three-note call.
  std::vector<BigEntry> said;
  std::string list;
  for (int32_t id = 0; id < kSpeechMessages; ++id) {
    char name[16];
    std::snprintf(name, sizeof(name), "msg%03d", id);
    list += std::string("\"") + name + "\"\n";
    said.push_back({name, speech_message_bank(id)});
  }
  said.insert(said.begin(), {"oneshots.txt", std::vector<uint8_t>(list.begin(), list.end())});
  // The end-of-era speech of each closing era.
  for (const char* era : {"Era-ClassictoGolden.bnk", "Era-GoldentoModern.bnk", "Era-CEvoModecomplet.bnk"})
    said.push_back({era, bnk_sample_bank()});
  const std::vector<uint8_t> speech = big_write(1, said);
  // The track banks: the grandstand crowd's murmur, the vane's creak and
  // the crowd's cheer,
  // named so that their last seven characters start with their ids.
  char crowd[16], creak[16], cheer[16];
  std::snprintf(crowd, sizeof(crowd), "crowd%03d.bnk", int(TrackGenModel::kCrowdBank));
  std::snprintf(creak, sizeof(creak), "creak%03d.bnk", int(TrackGenModel::kCreakBank));
  std::snprintf(cheer, sizeof(cheer), "cheer%03d.bnk", int(TrackGenModel::kCheerBank));
  std::vector<BigEntry> trackBanks = {
      {crowd, CrowdBank()}, {creak, CreakBank()}, {cheer, OneShotAdpcmBank(crowd_cheer())}};
  // The storm's thunder claps, the sky flashes' sounds 991 .. 999.
  for (int32_t k = 0; k < kThunderClaps; ++k) {
    char name[16];
    std::snprintf(name, sizeof(name), "thund%03d.bnk", int(kThunderFirstId + k));
    trackBanks.push_back({name, OneShotAdpcmBank(thunder_clap(k))});
  }
  const std::vector<uint8_t> track = big_write(1, trackBanks);
  // The menus' sounds up to the 3D car's rear lid shutting (53), and the
  // little banks of the low audio quality.
  constexpr int32_t kFrontEndSamples = 54;
  return TOOLS_savebytes(dir + "fesfx.bnk", race_effects_bank(kFrontEndSamples)) &&
         TOOLS_savebytes(dir + "SND_coll.bnk", race_effects_bank(128)) &&
         TOOLS_savebytes(dir + "Lilfesfx.bnk", race_effects_bank(kFrontEndSamples, kLittleBankRate)) &&
         TOOLS_savebytes(dir + "LilSND_coll.bnk", race_effects_bank(128, kLittleBankRate)) &&
         spl_write(dir + "game.spl", race_levels()) && spl_write(dir + "replay.spl", menu_levels()) &&
         TOOLS_savebytes(dir + "sd7a.viv", engine) &&
         TOOLS_savebytes(dir + "zzzwzzz.viv", cars) && TOOLS_savebytes(dir + "zzzxeng.viv", speech) &&
         TOOLS_savebytes(dir + "track.viv", track);
}

namespace {
bool save(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  const std::filesystem::path temp = path.string() + ".tmp";
  std::FILE* f = std::fopen(temp.string().c_str(), "wb");
  if (!f) {
    KILN_ERROR("WriteSoundSampleData - cannot write %s\n", temp.string().c_str());
    return false;
  }
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !ok) {
    std::remove(temp.string().c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  return !ec;
}
}  // namespace

bool WriteSoundSampleData(const std::string& dirName) {
  const std::filesystem::path dir(dirName);
  std::error_code ec;
  std::filesystem::create_directories(dir / "sound", ec);
  if (ec) {
    KILN_ERROR("WriteSoundSampleData - cannot make %s\n", (dir / "sound").string().c_str());
    return false;
  }
  return save(dir / "sound" / "effects.bnk", bnk_effects_bank()) && save(dir / "sound" / "hall.fx", reverb_hall()) &&
         save(dir / "zzzymus.viv", song_archive()) && WriteRaceSounds((dir / "sound").string() + "/");
}

}  // namespace tools
