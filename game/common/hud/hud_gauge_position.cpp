/*
 * Draws the running order of the racers and, in a second tray, a picture received from the leading
 * player. For the list, Draw recounts the rows, lays the tray out again when the count changed,
 * then places each racer by race.place and asks Value for its text. Text visuals belong to rows
 * while names and values belong to racers, so the two indices must not be mixed. The leader tray
 * looks up the player's data packet under the session lock and draws only after CheckPicture has
 * accepted the bytes.
 */
#include "game/common/hud/hud_gauge_position.h"

#include <vector>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_util.h"
#include "game/common/net/net_session.h"
#include "game/common/net/net_session_hud.h"
#include "game/common/sim/car.h"
#include "kiln/cmn/shape.h"

namespace {

constexpr int32_t kPursuit = 1;
constexpr int32_t kNetworkRace = 3;
constexpr int32_t kFinished = 2;
const char kNoGap[] = "-----";

bool OutOfRace(const Car_tObj* c) { return c->race.finishState == 1 || c->race.finishState == 3; }
// In Pursuit a racer that is out loses its row; in other game types it keeps one, and Value may
// mark it as out.
bool SkippedInPursuit(const Car_tObj* c) { return gGameSetup.feGameType == kPursuit && OutOfRace(c); }

uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

bool Continuation(char c) { return (static_cast<uint8_t>(c) & 0xC0u) == 0x80u; }

// The longest prefix of at most n bytes that ends on a character boundary.
size_t BoundaryAtMost(const char* s, size_t len, size_t n) {
  // Returning here also keeps the loop's read of s[n] inside the string, since n is below len from
  // then on.
  if (n >= len) return len;
  while (n > 0 && Continuation(s[n])) --n;
  return n;
}

void Size(HudElement e, int32_t* w, int32_t* h) { HudLayout_GetSize(e, w, h); }

}  // namespace

uint32_t HudPosition_LinkColour(int32_t q) {
  switch (q) {
    case 0: return 0xCC00FF00u;
    case 1: return 0xCCFFFF00u;
    case 2: return 0xCCFF0000u;
    case 3: return 0xCC000000u;
    default: return 0xCCFFFFFFu;
  }
}

// ---- opponent list ----

void HPosition::FitName(const char* name, HTextVisual& font, char slot[kNameSlot]) {
  const char* s = name ? name : "";
  const size_t len = ::strnlen(s, 256);
  size_t n = BoundaryAtMost(s, len, kNameSlot - 1);
  // Each pass copies the prefix afresh and measures it, then gives up one whole character. A name
  // ending in a two-byte character goes from n = 10 to 8, because byte 9 is a continuation byte.
  // The n == 0 test comes before n - 1, which would otherwise wrap around.
  for (;;) {
    std::memcpy(slot, s, n);
    slot[n] = 0;
    if (n == 0 || HudText_Width(font, slot) <= kNameWidth) break;
    n = BoundaryAtMost(s, len, n - 1);
  }
  if (n == 0) std::snprintf(slot, kNameSlot, " ");
}

int32_t HPosition::CountRows() {
  int32_t n = 0;
  for (int32_t i = 0; i < HudGauge_RacerCount(); ++i) {
    const Car_tObj* c = HudGauge_Racer(i);
    if (c && !SkippedInPursuit(c)) ++n;
  }
  return n;
}

HPosition::HPosition() : HTray(0, 0, 0, 0, 0, false, false, false, false) {
  int32_t x = 0, y = 0, rw = 0, rh = 0, mw = 0, mh = 0;
  HudLayout_GetPixelPos(kHudPositions, &x, &y);
  HTray::MoveTo(x, y);
  Size(kHudPositions, &rw, &rh);
  HudLayout_GetPositionsMarkerSize(&mw, &mh);
  // racers_ stays as it is here and bounds the loops over the text visuals; rows_ follows the
  // racers still listed and sets the tray's height.
  racers_ = HudGauge_RacerCount();
  rows_ = racers_;
  SetRect();
  const uint32_t hud = HudLayout_GetColour(), disp = HudLayout_GetDispColour(), text = HudLayout_GetTextColour();
  for (int32_t i = 0; i < racers_; ++i) {
    nameText_[i] = std::make_unique<HTextVisual>(HudLayout_GetFontName(2), HudLayout_GetThirdColour(), hud, 0, 0,
                                                 static_cast<int32_t>(static_cast<float>(rw) * 0.6f), rh,
                                                 kTextAlignLeft, false);
    valueText_[i] = std::make_unique<HTextVisual>(HudLayout_GetFontName(3), disp, hud, 0, 0,
                                                  static_cast<int32_t>(static_cast<float>(rw) * 0.4f), rh,
                                                  kTextAlignRight, false);
  }
  label_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), text, hud, 0, 0, rw, rh, kTextAlignLeft, false);
  place_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), disp, hud, 0, 0, rw, rh, kTextAlignLeft, false);
  count_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(2), text, hud, 0, 0, rw, rh, kTextAlignLeft, false);
  out_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(2), disp, hud, 0, 0, rw, rh, kTextAlignRight, false);
  light_.reset(new HGraphicVisual("pingmeter", 0, 0, 0, 5, 5, false, false, false));
  // Must follow the creation of the visuals, because MoveTo positions and measures them. The call
  // is qualified since it runs inside the constructor.
  HPosition::MoveTo(x, y);
  for (int32_t i = 0; i < racers_; ++i) {
    const Car_tObj* c = HudGauge_Racer(i);
    // Names are fitted once, all measured with the first row's visual; the rows are created with
    // the same font.
    FitName(c && c->setup ? c->setup->driverName : "", *nameText_[0], names_[i]);
  }
}

void HPosition::SetRect() {
  int32_t rw = 0, rh = 0;
  Size(kHudPositions, &rw, &rh);
  const int32_t iy = HudLayout_GetTextInsetY();
  // One row more than the racers makes room for the footer, and the last argument puts the
  // underline beneath the final racer row. With 4 rows of 12 pixels and an inset of 2, the tray is
  // 64 high and the line sits at 50.
  HTray::SetRect(rw, (rows_ + 1) * rh + 2 * iy, iy + rh * rows_);
}

void HPosition::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudPositions, x, y);
  HudLayout_GetPixelPos(kHudPositions, &x, &y);
  HTray::MoveTo(x, y);
  int32_t rw = 0, rh = 0, mw = 0, mh = 0, tw = 0, th = 0;
  Size(kHudPositions, &rw, &rh);
  HudLayout_GetPositionsMarkerSize(&mw, &mh);
  // The footer hangs from the tray's bottom edge, so SetRect has to run before MoveTo whenever the
  // row count changes.
  GetSize(&tw, &th);
  const int32_t ix = HudLayout_GetTextInsetX(), iy = HudLayout_GetTextInsetY();
  for (int32_t row = 0; row < racers_; ++row) {
    nameText_[row]->SetPos(x + 2 * ix + mw, y + iy + rh * row);
    valueText_[row]->SetPos(x + rw - ix - 8, y + iy + rh * row);
  }
  const float lp = HudText_LineHeight(*label_, "position");
  label_->SetPos(x + ix, y + th - static_cast<int32_t>(static_cast<float>(iy) + lp));
  const float w1 = HudText_Width(*place_, "4/"), w2 = HudText_Width(*count_, "4");
  // The place and count are pushed to the right edge by the widths of sample texts, truncating
  // after each subtraction. With x + tw - ix = 216, w1 = 14.5 and w2 = 8.2 this gives 201, then
  // 192, then 189 after the 3-pixel margin; the count starts at 203.
  const int32_t px = static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(static_cast<float>(x + tw - ix) - w1)) - w2) - 3;
  const int32_t fy = y + th - static_cast<int32_t>(static_cast<float>(iy) + HudText_LineHeight(*place_, "4/"));
  place_->SetPos(px, fy);
  count_->SetPos(static_cast<int32_t>(static_cast<float>(px) + w1), fy);
  // Centres the marker on the first text line: for a line height of 14, a marker 8 high and y + iy
  // = 50, the top is 7 - 4 + 50 = 53.
  const float top = static_cast<float>(
      static_cast<int32_t>(0.5f * HudText_LineHeight(*label_, "0") - static_cast<float>(mh) / 2.0f + static_cast<float>(y + iy)));
  HudDraw_RectQuad(static_cast<float>(x + ix), top, static_cast<float>(mw), static_cast<float>(mh), marker_);
}

void HPosition::ApplyLayout() {
  SetRect();
  int32_t x = 0, y = 0;
  HudLayout_GetPixelPos(kHudPositions, &x, &y);
  MoveTo(x, y);
  HTray::ApplyLayout();
  const uint32_t hud = HudLayout_GetColour(), disp = HudLayout_GetDispColour(), text = HudLayout_GetTextColour();
  for (int32_t i = 0; i < racers_; ++i) {
    nameText_[i]->colour = HudLayout_GetThirdColour();
    valueText_[i]->colour = disp;
    nameText_[i]->secondColour = valueText_[i]->secondColour = hud;
  }
  label_->colour = count_->colour = text;
  place_->colour = out_->colour = disp;
  label_->secondColour = count_->secondColour = place_->secondColour = out_->secondColour = hud;
}

// The cases are tried in order and the first match wins: out of a network race, derby damage,
// finish time, then the distance or time gap. Text left empty tells Draw to show no value.
void HPosition::Value(const Car_tObj* c, int32_t i, const Car_tObj* local, char out[16], bool* outText) {
  out[0] = 0;
  *outText = false;
  const bool network = gGameSetup.feGameType == kNetworkRace;
  if (network && OutOfRace(c)) {
    *outText = true;
    return;
  }
  if (gGameSetup.derby == 1) {
    int32_t sum = 0;
    // The sum is cut to a whole number after every zone, so two zones of 10.7 give 10, then 20,
    // and the text reads 2. The clamp keeps the conversion to int in range.
    for (float z : c->damageZones) sum = static_cast<int32_t>(std::clamp(static_cast<float>(sum) + z, -1.0e9f, 1.0e9f));
    std::snprintf(out, 16, "%d", sum / 10);
    return;
  }
  if (network) {
    // Network races take the finish from the session by racer index, not from the car's
    // finishState; without a place yet, the racer still gets a gap.
    if (NetSession_GetFinishPlace(i) > 0) {
      HudUtil_FormatTime(NetSession_GetFinishTime(i), out, false);
      return;
    }
  } else if (c->race.finishState == kFinished) {
    HudUtil_FormatTime(c->race.time, out, false);
    return;
  }
  // Positive when the racer has covered more distance than the local car. The 64-bit difference
  // cannot overflow, and the printed distance is clamped to nine digits so that it fits the buffer
  // with its sign.
  const int64_t d = int64_t{c->race.distance} - (local ? local->race.distance : 0);
  if (gGameSetup.opponentList == 1) {
    if (d == 0)
      std::snprintf(out, 16, "%s", kNoGap);
    else
      std::snprintf(out, 16, "%d", static_cast<int32_t>(std::clamp<int64_t>(d, -999999999, 999999999)));
  } else if (gGameSetup.opponentList == 2) {
    const float vL = local ? local->ai.trackSpeed : 0.0f, vC = c->ai.trackSpeed;
    // The gap is timed at the speed of whichever car is behind, but at no less than half the
    // other's speed, so a slow follower doesn't inflate it. With d = 640, vL = 20 and vC = 50, s
    // becomes 25 and the gap 1638 ticks, about 25.6 seconds.
    float s = 0;
    if (d > 0)
      s = vL > 0.5f * vC ? vL : 0.5f * vC;
    else
      s = vC > 0.5f * vL ? vC : 0.5f * vL;
    // Below the minimum local speed, or with the cars level, there is no meaningful time, so
    // dashes are shown; the test on s also rules out a division by zero.
    if (vL > kGapMinSpeed && d != 0 && s > 0.0f) {
      const double gap = std::round(static_cast<double>(d) * 64.0 / s);
      HudUtil_FormatTime(static_cast<int32_t>(std::clamp(gap, -2.0e9, 2.0e9)), out, true);
    } else {
      std::snprintf(out, 16, "%s", kNoGap);
    }
  }
}

void HPosition::Draw() {
  // rows_ is tested before the recount, so a list that has shrunk to one row stays hidden.
  if (gGameSetup.replay == 2 || gGameSetup.replay == 3 || rows_ <= 1) return;
  const int32_t n = CountRows();
  if (n != rows_) {
    rows_ = n;
    // A new row count changes the tray's height and with it the underline and footer, so the whole
    // layout is redone before drawing.
    ApplyLayout();
  }
  const bool pursuit = gGameSetup.feGameType == kPursuit;
  if (pursuit) {
    for (int32_t i = 0; i < HudGauge_RacerCount(); ++i) {
      const Car_tObj* c = HudGauge_Racer(i);
      if (c && !SkippedInPursuit(c) && c->race.place - 1 > n) return;  // places not settled yet
    }
  }
  if (!HudLayout_ShowOppList() || !IsVisible() || n <= 0) return;
  HTray::Draw();
  const Car_tObj* local = HudGauge_LocalCar();
  int32_t rh = 0, rw = 0;
  Size(kHudPositions, &rw, &rh);
  const bool network = gGameSetup.feGameType == kNetworkRace;
  for (int32_t i = 0; i < racers_ && i < HudGauge_RacerCount(); ++i) {
    const Car_tObj* c = HudGauge_Racer(i);
    if (!c || SkippedInPursuit(c)) continue;
    // A place of 0 is treated as the first row, which keeps the index from going negative.
    const int32_t r = std::max(c->race.place - 1, 0);
    if (r >= n || r >= racers_) continue;  // a place past the rows shown
    float q[16];
    std::memcpy(q, marker_, sizeof q);
    // Only y, the second of each vertex's four floats, moves: marker_ holds row 0, and place 3
    // with 12-pixel rows shifts it by 24.
    for (int v = 0; v < 4; ++v) q[4 * v + 1] += static_cast<float>(r * rh);
    HudBatch_AddRect(q, c->setup ? static_cast<uint32_t>(c->setup->colorConfig[0]) : 0u);
    // The row's visual draws the racer's text, so an overtaking changes which visual is used and
    // no name has to be copied.
    nameText_[r]->DrawText(names_[i]);
    bool outText = false;
    Value(c, i, local, values_[i], &outText);
    int32_t vx = 0, vy = 0;
    valueText_[r]->GetPos(&vx, &vy);
    if (outText) {
      // One out_ visual serves all racers and is moved to the row's value position before each
      // use.
      out_->SetPos(vx, vy);
      out_->DrawText(HudGauge_Text(kTextOut));
    } else if (values_[i][0]) {
      valueText_[r]->DrawText(values_[i]);
    }
    if (network) {
      const uint32_t lc = HudPosition_LinkColour(NetSession_GetLinkQuality(i));
      light_->SetColours(lc, lc, lc, lc);
      light_->Place(vx + 6, vy + 4);
      light_->Draw();
    }
  }
  label_->DrawText(HudGauge_Text(kTextPositionLabel));
  if (gGameSetup.derby == 0) {
    std::snprintf(placeText_, sizeof placeText_, "%d/", local ? local->race.place : 0);
    std::snprintf(countText_, sizeof countText_, "%d", n);
    place_->DrawText(placeText_);
    count_->DrawText(countText_);
  }
}

// ---- leader picture ----

bool HLeader::CheckPicture(const uint8_t* data, size_t size, size_t* imageOffset, size_t* imageBytes) {
  // 24 bytes cover the 16 in front of the directory and its first entry, whose second word is the
  // image offset read below.
  if (!data || size < 24) return false;
  if (Rd32(data + 8) == 0) return false;
  const uint64_t at = Rd32(data + 16 + 4);
  // The offset must lie past that entry and leave 16 bytes for the image header, which is read
  // next. The sum is 64-bit, so a huge offset cannot wrap to a small one.
  if (at < 24 || at + 16 > size) return false;
  const Shape* s = reinterpret_cast<const Shape*>(data + at);
  const uint8_t type = SHAPE_type(s);
  const int32_t w = SHAPE_width(s), h = SHAPE_height(s);
  if (w <= 0 || h <= 0 || w > kLeaderPictureSize || h > kLeaderPictureSize) return false;
  if (SHAPE_isclut(type) || SHAPE_typebits(type) < 15) return false;
  const int64_t row = SHAPE_typerowbytes(type, w);
  // Header plus pixel rows: a 64 x 64 image with 128 bytes per row needs 16 + 8192 = 8208 bytes,
  // so at offset 24 the data must hold at least 8232.
  const uint64_t bytes = 16 + static_cast<uint64_t>(row) * static_cast<uint64_t>(h);
  if (row <= 0 || at + bytes > size) return false;
  *imageOffset = static_cast<size_t>(at);
  *imageBytes = static_cast<size_t>(bytes);
  return true;
}

HLeader::HLeader() : HTray(0, 0, 0, 0, 0, false, false, false, false) {
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudLeader, &x, &y);
  Size(kHudLeader, &w, &h);
  HTray::SetRect(w, h, 0);
  picture_.reset(new HGraphicVisual("pic16", 0, x + 2, y + 2, 54, 64, false, false, false));
  label_ = std::make_unique<HTextVisual>(HudLayout_GetFontName(1), HudLayout_GetTextColour(), HudLayout_GetColour(), 0,
                                         0, w, h, kTextAlignLeft, false);
  // Comes last because MoveTo reads the tray's size and places both the picture and the label.
  HLeader::MoveTo(x, y);
}

void HLeader::MoveTo(int32_t x, int32_t y) {
  HudLayout_SetPixelPos(kHudLeader, x, y);
  HudLayout_GetPixelPos(kHudLeader, &x, &y);
  HTray::MoveTo(x, y);
  int32_t tw = 0, th = 0;
  GetSize(&tw, &th);
  picture_->Place(x + 2, y + 2);
  const float L = HudText_LineHeight(*label_, HudGauge_Text(kTextLeader));
  label_->SetPos(x + HudLayout_GetTextInsetX(),
                 static_cast<int32_t>(static_cast<float>(y + th - HudLayout_GetTextInsetY()) - L));
}

void HLeader::ApplyLayout() {
  int32_t x = 0, y = 0, w = 0, h = 0;
  Size(kHudLeader, &w, &h);
  HTray::SetRect(w, h, 0);
  HudLayout_GetPixelPos(kHudLeader, &x, &y);
  MoveTo(x, y);
  HTray::ApplyLayout();
  label_->colour = HudLayout_GetTextColour();
  label_->secondColour = HudLayout_GetColour();
}

void HLeader::Draw() {
  drew_ = false;
  if (!IsVisible()) return;
  const Car_tObj* leader = nullptr;
  for (int32_t i = 0; i < HudGauge_RacerCount() && !leader; ++i)
    if (HudGauge_Racer(i) && HudGauge_Racer(i)->race.place == 1) leader = HudGauge_Racer(i);
  // With no racer in first place yet, the first racer stands in.
  if (!leader) leader = HudGauge_Racer(0);
  NetSession* s = NetSession_Get();
  if (!leader || !s) return;
  // Held to the end of the function, so the player lookup, the packet check and the copy all
  // happen under one lock.
  std::lock_guard<std::recursive_mutex> hold(s->lock);
  NetDataPacket packet;
  const NetPlayer* player = NetSession_FindPlayerByCar(leader->carNumber);
  // A missing or partly received packet ends the draw before the tray's background appears, and
  // drew_ stays false.
  if (!player || !NetPlayer_FindDataPacket(player, 0, &packet) || !packet.Complete()) return;
  size_t at = 0, bytes = 0;
  if (!CheckPicture(packet.data, static_cast<size_t>(packet.size), &at, &bytes)) return;
  HTray::Draw();
  // The visual clears the image's centre in place: give it a copy.
  std::vector<uint8_t> copy(packet.data + at, packet.data + at + bytes);
  picture_->ReplaceImage(reinterpret_cast<Shape*>(copy.data()), static_cast<int64_t>(bytes), kLeaderPictureSize, 16);
  picture_->Draw();
  label_->DrawText(HudGauge_Text(kTextLeader));
  drew_ = true;
}
