// The drawable face of a world bundle: what the view culling hands visible
// articles to.
//
// STAND-IN: the game renderer's drawable faces (article, animated article
// and skid-mark drawing) come with the renderer.  Until then every bundle
// gets this headless null drawer: it keeps the drawn-this-frame bytes the
// culler reads and writes, counts the articles submitted to it and draws
// nothing.
#pragma once

#include <cstdint>
#include <vector>

class WWorldBundle;

class RDrawableBundle {
 public:
  explicit RDrawableBundle(WWorldBundle* bundle);
  virtual ~RDrawableBundle() = default;

  // Extra flag bits for an article's quadtree entries (none here).
  virtual uint32_t ArticleFlags(uint32_t index) const { (void)index; return 0; }
  // A visible article with its squared distance from the camera.
  virtual void Submit(uint32_t index, float distanceSq);
  // Clears the drawn-this-frame bytes and the submissions.
  void EndFrame();

  WWorldBundle* bundle;
  std::vector<uint8_t> drawnThisFrame;  // one per article
  std::vector<uint32_t> submitted;      // article indices, this frame
};
