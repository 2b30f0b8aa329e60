/*
 * Appends the head and tail lights to a model root: each pair is described by one light record,
 * which AddLight wraps in an article whose single LOD entry has effects but no pieces.
 */
#include "tools/lib/car_light_writer.h"

#include "tools/lib/model_writer.h"

namespace {

constexpr uint16_t kLightLod = 1;
constexpr float kLampSize = 0.15f;

void AddLight(CrpNode& root, uint8_t light, const ModelCarLight& l) {
  ModelArticleDesc a;
  a.light = light;
  a.pieceFlags = 0x20;
  ModelLODEntry e;
  e.hasPieces = 0;
  e.hasEffects = 1;
  e.vertexChunk = kLightLod;
  a.lods = {e};
  a.lights = {l};
  ModelWriter_AddArticle(root, a);
}

}  // namespace

void CarLightWriter_AddLights(CrpNode& root, float front, float back, float height, float halfWidth) {
  // A light faces along B x A: -z for the headlights, +z for the tail lights.
  ModelCarLight head;
  head.position[0] = halfWidth;
  head.position[1] = height;
  head.position[2] = front;
  // With b = (0.15, 0, 0) and a = (0, -0.15, 0), b x a is (0, 0, -0.0225), so the light faces -z.
  // The tail light's positive a turns the same product to +z.
  head.a[1] = -kLampSize;
  head.b[0] = kLampSize;
  head.colours[0] = 0xFFFFF4D0u;
  head.colours[1] = 0xC0FFFFFFu;
  head.flags = 8;
  head.type = 0;
  head.twinLight = 1;
  head.beam = 1;
  AddLight(root, 0, head);
  ModelCarLight tail;
  tail.position[0] = halfWidth;
  tail.position[1] = height;
  tail.position[2] = back;
  tail.a[1] = kLampSize * 0.8f;
  tail.b[0] = kLampSize * 0.8f;
  tail.colours[0] = 0xFFFF2010u;
  tail.colours[1] = 0xA0FF4030u;
  tail.flags = 8;
  tail.type = 1;
  tail.twinLight = 3;
  AddLight(root, 2, tail);
}
