// The reference car's doors, lids and spoiler, for the car writer to add
// to its model.  On
// each side of the body box a door that swings on its front edge (model
// -z, the headlights' end) and the dark doorway it closes, in LOD 1 (the
// LOD the menus' rooms and the race's near cars draw).
//
// A door is two articles turned by the door animation: the left door
// (model +x: the front is -z, so the car's left is +x) kind 6, so model
// file 6 swings it, the right door (-x) kind 7 on file 7, mirrored.  Its painted article (the body's lit material)
// is a slab standing proud of the side, its outer face mapped onto the
// painted page where the body side under it is, so the livery runs on
// across the door; its trim article (the unlit material, vertex colours)
// carries the side window, the handle over a dark recess and, on the
// inside, the trim panel and the window's inside.  The doorway is a third
// article that does not move: a near-black opening a little larger than
// the door, so the shut door shows a dark seam all round, and a seat back
// inside it that the open door shows.
//
// LOD 1 is also the LOD a traffic car's box is taken from, so the doors
// keep to the body's width: in LOD 1 the body's sides stand in by the
// doors' depth (CarDoorWriter_SidesIn), and the handles reach out to where
// the other LODs' sides are.  Every LOD gives the car the same box.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/lib/car_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/model_writer.h"

namespace tools {

// The door's place on the side (model units): hinged at z = kCarDoorFront,
// running kCarDoorLength towards +z, from kCarDoorBottom to kCarDoorTop;
// its outer face kCarDoorProud outside the (stood-in) side.
constexpr float kCarDoorFront = -0.8f, kCarDoorLength = 1.3f;
constexpr float kCarDoorBottom = 0.38f, kCarDoorTop = 1.22f;
constexpr float kCarDoorProud = 0.02f;
// The side window on the door's upper part and the handle near its rear
// edge (the handle's z from the hinge).
constexpr float kCarDoorWindowBottom = 0.84f, kCarDoorWindowTop = 1.14f;
constexpr float kCarDoorHandleBottom = 0.74f, kCarDoorHandleTop = 0.79f;
constexpr float kCarDoorHandleFrom = 1.0f, kCarDoorHandleTo = 1.2f;
// How far the handle stands off the door's outer face; the door's whole
// depth, by which LOD 1's sides stand in.
constexpr float kCarDoorHandleProud = 0.01f;
constexpr float kCarDoorDepth = kCarDoorProud + kCarDoorHandleProud;
// How far the doorway reaches past the door on every side (the seam).
constexpr float kCarDoorSeam = 0.013f;
// The trim colours (ARGB).
constexpr uint32_t kCarDoorGlass = 0xFF2A5A78u;    // the side window
constexpr uint32_t kCarDoorHandle = 0xFFD8D8D8u;   // the chrome handle
constexpr uint32_t kCarDoorRecess = 0xFF202020u;   // the handle's recess
constexpr uint32_t kCarDoorTrim = 0xFF5A4A3Au;     // the door's inside
constexpr uint32_t kCarDoorOpening = 0xFF0C0C0Eu;  // the doorway
constexpr uint32_t kCarDoorSeat = 0xFF6A5038u;     // the seat back in it

// The body box's corners (CarWriter_BodyCorners) with the two sides
// kCarDoorDepth nearer the middle; the texture coordinates kept.
std::vector<BodyCorner> CarDoorWriter_SidesIn(const std::vector<BodyCorner>& box);

// Adds both doors and their doorways to LOD `lod` of the model root.
// `corners` are the LOD's body box (CarDoorWriter_SidesIn: the sides' x
// and the painted page's coordinates come from them); `body` is the body's
// piece record, whose material (the lit paint) and streams the doors'
// pieces take; `trim` the unlit vertex-colour material.
void CarDoorWriter_AddDoors(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                            const ModelPieceDesc& body, uint16_t trim);

// The hood and the trunk lid (LOD 1, where the menus' rooms look at them):
// each a painted lid lying kCarLidSunk under the roof's ends (its page
// where the roof over it is: the car's box stays the body's, and the shut
// lids are the roof) with a dark underside, hinged across the
// roof kCarLidHinge from the middle and turned up by model file 8 (the
// hood, towards the front) or 9 (the trunk, towards the rear).  The hood
// and trunk extents of the settings' defaults turn them up.
constexpr uint8_t kCarHoodFile = 8, kCarTrunkFile = 9;
constexpr float kCarLidHinge = 1.25f, kCarLidLength = 0.95f, kCarLidHalfWidth = 0.78f, kCarLidSunk = 0.006f;
constexpr uint32_t kCarLidUnder = 0xFF303034u;
void CarDoorWriter_AddLids(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                           const ModelPieceDesc& body, uint16_t trim);

// The moving spoiler at the rear of the roof: a wing on two struts whose
// three vertex-animation frames (channel 2) lift it kCarSpoilerLift over
// the roof and move it kCarSpoilerBackBy back, out over the car's tail,
// its front edge kCarSpoilerTilt higher, so the chase camera behind sees
// its top and, under it, the roof's race number;
// the car raises it at speed.  Down (frame 0) it lies inside the body, so
// the car's box is the body's.  It shows while geometry switch
// `geometrySwitch` is 1 (a body style's).  The wing's top shows the whole of
// material `wing`'s page, its underside and struts are trim.
constexpr uint8_t kCarSpoilerChannel = 2;
constexpr float kCarSpoilerLift[3] = {-0.03f, 0.12f, 0.24f};
constexpr float kCarSpoilerBackBy[3] = {0.0f, 0.2f, 0.35f};
constexpr float kCarSpoilerTilt[3] = {0.0f, 0.15f, 0.3f};
constexpr float kCarSpoilerHalfWidth = 0.8f, kCarSpoilerFront = 1.75f, kCarSpoilerBack = 2.2f;
constexpr float kCarSpoilerStrut = 0.5f;
void CarDoorWriter_AddSpoiler(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                              const ModelPieceDesc& body, uint16_t wing, uint16_t trim, int32_t geometrySwitch);

// The pop-up headlights at the front of the roof (LODs 1 to
// kRefCarSpoilerLods): two pods hinged across the roof at kCarPopUpHinge,
// each reaching kCarPopUpLength forward, lying shut kCarLidSunk under the
// roof (their tops painted where the roof over them is) and turned up by
// model file 17 (the headlight extent, a quarter turn, stands them upright
// with their lenses, the undersides, facing forward).
constexpr uint8_t kCarPopUpFile = 17;
constexpr float kCarPopUpX = 0.5f, kCarPopUpHalfWidth = 0.2f, kCarPopUpHinge = -1.9f, kCarPopUpLength = 0.3f,
                kCarPopUpDepth = 0.1f;
constexpr uint32_t kCarPopUpLens = 0xFFFFF4D0u;
constexpr float kCarPopUpExtent = 0.25f;
void CarDoorWriter_AddPopUpLights(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                                  const ModelPieceDesc& body, uint16_t trim);

// The open body of a body style (its articles shown while geometry switch
// `geometrySwitch` is 1, LODs 1 to kRefCarSpoilerLods, over the body box
// without its roof): the deck round the cockpit between the hood and the
// trunk lids, painted as the roof was; the cockpit's floor and walls
// (kCarCockpitFloor up to the deck); the windscreen; the gear lever; the
// steering wheel (model file 5, turning about its hub at kCarWheelAt);
// and the folding top (vertex-animation channel 1): up over the cockpit
// in frame 0, half folded in frame 1, stowed behind the cockpit in frame 2
// (kCarSoftTopStowed over the deck).
constexpr uint8_t kCarSoftTopChannel = 1, kCarArmChannel = 4, kCarHandsChannel = 5, kCarHeadChannel = 6;
constexpr float kCarCockpitFloor = 0.55f, kCarSoftTopHeight = 1.75f, kCarSoftTopFront = -0.85f, kCarSoftTopStowed = 0.04f;
constexpr float kCarWheelAt[3] = {0.4f, 1.03f, -0.3f}, kCarWheelRadius = 0.17f;
constexpr float kCarLeverAt[3] = {0.05f, 0.7f, 0.0f}, kCarSirenSwitchAt[3] = {0.15f, 1.15f, -0.8f};
constexpr uint32_t kCarCockpitFloorColour = 0xFF1E1E22u, kCarCockpitWall = 0xFF38383Eu, kCarWindscreen = 0xFF9DB4C8u,
                   kCarWheelRim = 0xFF141414u, kCarWheelMark = 0xFFD0D0D0u, kCarSoftTop = 0xFF2C2C34u;
void CarDoorWriter_AddOpenTop(CrpNode& root, const std::vector<BodyCorner>& corners, uint16_t lod,
                              const ModelPieceDesc& body, uint16_t trim, int32_t geometrySwitch);

// The driver in the open body's seat (model x kCarDriverX, the car's
// left), shown while geometry switch `suitSwitch` holds `suit` (the race
// sets it from the driver; the menus' rooms leave it 0), all of it below
// the body's top, so a closed body hides it: a still body in
// `suitColour`; the head (channel 6, its helmet `helmetColour` with a dark
// visor) leaning from side to side over frames 0-4, nodding forward in 5
// and turning to look back in 6 and 7; the left arm and glove (channel 5)
// holding the wheel where it is turned at hand position i in frame i
// (the wheel turned (i - 4.5) / 23 turns); and the right arm (channel 4)
// on the wheel in frames 0-9 likewise, reaching down to the gear lever
// over frames 10-15 and up to the siren's switch over 16-19.
constexpr float kCarDriverX = 0.4f, kCarDriverNeck = 0.98f;
constexpr uint32_t kCarVisor = 0xFF101820u, kCarGlove = 0xFF181818u;
void CarDoorWriter_AddDriver(CrpNode& root, uint16_t lod, const ModelPieceDesc& body, uint16_t trim,
                             int32_t suitSwitch, uint8_t suit, uint32_t suitColour, uint32_t helmetColour);

}  // namespace tools
