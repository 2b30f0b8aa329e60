// The 3D rooms: the scene drawn behind the frontend's screens in the first
// 3D pass (a turning car in the factory, garage or on the victory stage,
// the dealer's row of stalls, the track-selection wall).  Each page names
// its room in "data.room"; the application keeps one room at a time, made
// from the base screen's room ID, faded like a screen and replaced after it
// has faded out when a base screen names another ID.  A room is a screen
// (FEMenu) without controls so it shares the screens' fade.
//
// The car a room shows is not the room's: the 3D car control of a page
// builds an FE3DObject and hands it over with SetCarObject (null: none);
// the room places, lights, turns and draws it.  Scene models are FE3DObjects
// of the scenery kind, made with the room and deleted with it; a missing
// scene model draws nothing and the rest of the room works.
//
// Timing reads the frontend's tick clock (FERT_Ticks, FERT_TickRate), so a
// test drives a room on its own clock.  Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/app/fe_room_logic.h"
#include "frontend/common/controls/fe_menu.h"

class FE3DObject;
class FEMovie;
class R3DCar;
class FEPositionableAccessor;
struct TrackListEntry;
struct TrackRaceSettings;

// Placement and light of a room (angles in turns, colours 0..255).
struct FERoomValues {
  float x = 0, y = -1.2f, z = 4.2f;
  float xRot = -0.01f, yRot = 0, zRot = 0;
  float spin = 30;  // seconds per turn; 0 stops the turntable
  float fieldOfView = 45;
  float ambient[3] = {64, 64, 64};
  float sun[3] = {159, 159, 159};
  float sunDir[3] = {0, -1, 0};
  float xOff = 8.5f, zOff = -3.0f;  // the dealer row's step
  // Values only the debug readout shows and the debug keys change.
  float sPos[3] = {0, 0, 0};
  float sStr = 0, sAng = 0, cardif = 1.0f;
  int32_t tint[3] = {165, 210, 230};
};

// The debug keys' frontend codes of the arrow keys.
constexpr int32_t kRoomKeyLeft = 0x4B00, kRoomKeyRight = 0x4D00, kRoomKeyUp = 0x4800, kRoomKeyDown = 0x5000;
constexpr int32_t kRoomDebugLines = 28;

class FE3DRoom : public FEMenu {
 public:
  explicit FE3DRoom(const char* id);
  ~FE3DRoom() override;

  const char* GetScreenId() const override { return id_.c_str(); }

  // The car to show (not owned; null: none).
  virtual void SetCarObject(FE3DObject* car) { car_ = car; }
  FE3DObject* GetCarObject() const { return car_; }
  // The room's field of view given to the application; the spinning rooms
  // also place their scene and car.
  virtual void ApplyCamera();
  // The debug readout: while it is on, its 28 lines ("X   : %2.2f" ...
  // "ZOff : %2.2f") go to the debug text output (FEDraw_DebugText) at x 5
  // from y 20, 10 apart.  The application calls it after the dialogs.
  virtual void DrawDebugInfo();
  std::vector<std::string> DebugLines() const;
  bool DebugReadoutOn() const { return debugOn_; }
  // The debug tuning keys (a character code, or kRoomKey* for the arrows):
  // each nudges one placement, light or readout value, "1" turns the
  // readout on and off; then the tints wrap into 0..255 and ApplyCamera
  // runs.  The application passes keys no screen took while the error
  // reporter writes to the debugger (DEBUGMODE 1 or 3).
  virtual void HandleDebugKey(int32_t key);
  // The current turn angle in turns (the 3D car control labels the car's
  // sides by it).
  virtual float GetSpin() const { return v_.yRot; }
  // How far the scene and car move towards the close-up placement (0..1).
  void SetBlend(float b);
  float GetBlend() const { return blend_; }
  bool IsInputBlocked() const { return inputBlocked_; }
  // The room's part of the first 3D pass (the application has made the
  // 3D view current).
  virtual void Draw3D() {}

  FERoomValues& Values() { return v_; }
  const FERoomValues& Values() const { return v_; }

  // Fills the object's light before it is drawn: a car in a fixed grey
  // light, scenery in the room's ambient and sun colours, both dimmed by
  // the room's fade (amount 0 shown .. 512 gone, never less than the base
  // screen's).  The sun's direction is normalised in place.
  void Light(FE3DObject* object, bool car);

 protected:
  // The turntable angle this frame (YRot kept when spin is 0).
  float SpinAngle() const;
  void SetInputBlocked(bool blocked);

  std::string id_;
  FERoomValues v_;
  FE3DObject* car_ = nullptr;
  float blend_ = 0;
  bool inputBlocked_ = false;
  bool debugOn_ = false;
};

// A room with nothing in it ("ID_NONE").
class FEEmpty3DRoom : public FE3DRoom {
 public:
  explicit FEEmpty3DRoom(const char* id);
};

// A scene model on a turntable with the car on it: factory, garage and the
// victory stage.
class FESpinning3DRoom : public FE3DRoom {
 public:
  FESpinning3DRoom(const char* id, const char* sceneName);
  ~FESpinning3DRoom() override;
  void SetCarObject(FE3DObject* car) override;
  void ApplyCamera() override;
  void Draw3D() override;
  FE3DObject* Scene() const { return scene_.get(); }

 protected:
  std::unique_ptr<FE3DObject> scene_;
};

class FEFactory3DRoom : public FESpinning3DRoom {
 public:
  explicit FEFactory3DRoom(const char* id);
  void Update() override;
};

// The garage puts the car's ground shadow on its floor.
class FEGarage3DRoom : public FESpinning3DRoom {
 public:
  explicit FEGarage3DRoom(const char* id);
  void Update() override;
  void Draw3D() override;
};

// The victory stage: the era's movie plays on the stage's screen.  The
// movie is opened 256 x 256 for a page of its own and looped; each Update
// draws its current frame into the victory model's texture page 5, which
// the screen's faces show.
class FEVictory3DRoom : public FESpinning3DRoom {
 public:
  static constexpr int32_t kScreenPage = 5;
  explicit FEVictory3DRoom(const char* id);
  ~FEVictory3DRoom() override;
  void Update() override;
  // The stage's movie file chosen at construction ("%s" for the movie
  // folder, install entry 35).
  const std::string& MovieName() const { return movie_; }
  FEMovie* Movie() const { return player_.get(); }

 private:
  std::string movie_;
  std::unique_ptr<FEMovie> player_;
  bool screenMissing_ = false;  // the model has no page 5: not tried again
};

// The movie of the victory stage for a career year and the first years of
// eras 521, 522 and 523: "%ser4pc-av.mad" from the last on, down to
// "%ser1pc-av.mad" before the first.
const char* Room_VictoryMovie(int32_t year, int32_t first521, int32_t first522, int32_t first523);

// The dealer's row: stall models along the row, the car chosen in
// "DealerCar.Car" in the middle stall; a change of car slides the row one
// stall over 256 ticks with input blocked, the outgoing car in the stall it
// leaves.
class FEDealership3DRoom : public FE3DRoom {
 public:
  explicit FEDealership3DRoom(const char* id);
  ~FEDealership3DRoom() override;
  void SetCarObject(FE3DObject* car) override;
  void ApplyCamera() override;
  void Update() override;
  void Draw3D() override;
  float GetSpin() const override { return spinAngle_; }

  const FEDealerSwap& Swap() const { return swap_; }
  FE3DObject* OutgoingCar() const { return outgoing_.get(); }
  // The stall models drawn in the last Draw3D, left to right, with the
  // place each stood at (x).
  struct DrawnStall {
    std::string model;
    float x, z;
  };
  const std::vector<DrawnStall>& LastDrawnStalls() const { return drawn_; }
  // The last Draw3D's first pass (none on a lite machine), in order: the
  // stall models by name, then "car" and, while swapping, "outgoing", each
  // with the secondary level of detail it was drawn with.
  struct Reflection {
    std::string model;
    int32_t secondaryLod;
    float x, z;
  };
  const std::vector<Reflection>& LastFirstPass() const { return reflections_; }

 private:
  void KeepShownCar();
  void PlaceAndDraw(FE3DObject* o, float x, float y, float z);
  void PlaceAndReflect(FE3DObject* o, const char* name, int32_t lod, float x, float y, float z);

  std::unique_ptr<FE3DObject> stalls_[3];
  std::unique_ptr<FE3DObject> outgoing_;
  FEPositionableAccessor* accessor_ = nullptr;
  FEDealerSwap swap_;
  float spinAngle_ = 0;
  // The car shown until now, for the outgoing car of the next swap.
  std::string shownModel_;
  int32_t shownStyle_ = 0;
  uint32_t shownColour0_ = 0xFF000000u, shownColour1_ = 0xFF000000u;
  std::vector<DrawnStall> drawn_;
  std::vector<Reflection> reflections_;
};

// The track-selection room: the track floor and a four-sided wall that
// turns a face for every change of track.  The wall's three picture panels
// (texture pages 1, 3 and 2 of the wall model for panel slots 0, 1 and 2)
// show the chosen track's pictures: the sheet "<wall name>.fsh" in the
// track-picture folder (install entry 44), entries 0-4 in turn, picture 0
// with the direction's label (entry 5 forward, 6 reversed) over it, all
// mirrored for a mirrored track.  A panel is redrawn when the slide that
// runs every 512 ticks brings the next slot round, and at once when the
// track or its direction changes.
class FETrackSelect3DRoom : public FE3DRoom {
 public:
  static constexpr int32_t kPictures = 5;
  static constexpr int32_t kForwardLabel = 5, kReverseLabel = 6;
  // The track shown and its direction (default: Track_GetRaceSettings for
  // the index of "Game.GameType").
  using TrackSource = std::function<const TrackListEntry*(TrackRaceSettings* out)>;
  // The wall model's page for a panel slot.
  static int32_t PanelPage(int32_t slot);

  explicit FETrackSelect3DRoom(const char* id);
  void SetTrackSource(TrackSource source) { source_ = std::move(source); }
  int32_t PanelSlot() const { return panelSlot_; }
  // The wall's model, null when it is missing.
  R3DCar* WallModel() const;
  int32_t PictureIndex() const { return picture_; }
  int32_t SlideCount() const { return slideCount_; }
  ~FETrackSelect3DRoom() override;
  void ApplyCamera() override;
  void Update() override;
  void Draw3D() override;
  // A change of track seen by the room: the wall turns one face (up after
  // the previous-track command, down after the next-track one).
  void TrackChanged(bool up) { wall_.Step(up); }
  const FEWallTurn& Wall() const { return wall_; }

 private:
  void RefreshPanels(const TrackListEntry* track, bool mirror, bool reverse);
  void DrawPanel(const TrackListEntry* track, int32_t slot, int32_t picture, bool mirror, bool reverse);
  void Slide();

  std::unique_ptr<FE3DObject> track_, wall3d_;
  FEWallTurn wall_;
  TrackSource source_;
  const TrackListEntry* lastTrack_ = nullptr;
  bool lastMirror_ = false, lastReverse_ = false, seenTrack_ = false;
  int32_t panelSlot_ = 0, picture_ = kPictures - 1, slideCount_ = 0;
  bool forceRefresh_ = false, sliding_ = false;
  int32_t slideStart_ = 0;
  std::string missingSheet_;  // warned once
  bool introStarted_ = false;
  int32_t introStart_ = 0;
};

// ---- the registry ----
using FE3DRoom_Factory = FE3DRoom* (*)(const char* id);
// Adds a room class under an ID (a later registration of the same ID
// replaces it at the next Build).
void FE3DRoomRegistry_Register(const char* id, FE3DRoom_Factory make);
// The frontend's rooms: "ID_DEALER", "ID_NONE", "ID_FACTORY", "ID_GARAGE",
// "ID_TRACK", "ID_VICTORY".
void FE3DRoomRegistry_RegisterBuiltIns();
void FE3DRoomRegistry_ClearRegistrations();
bool FE3DRoomRegistry_Has(const char* id);
// The ID map from the registrations (Run's start) and its end.
void FE3DRoomRegistry_Build();
void FE3DRoomRegistry_Free();
// A new room for the exact ID, owned by the caller; null for an ID no room
// class has (the default "ID_TESTROOM" among them).
FE3DRoom* FE3DRoomRegistry_Create(const char* id);
