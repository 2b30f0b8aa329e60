// Windows: controls that own child controls, route input to them (hover,
// focus, clicks), draw them in stacking order and load themselves from a
// screen layout.  A layout (".lay") is a parameter file whose first section
// places the window's background control (made from the screen template its
// "id" names) and whose other sections each place one child made from the
// control template their "id" names.  Child 0 is the front: drawn last, hit
// first; children are added in layout order, so the first control section
// of a layout is in front.
//
// Mouse-enter and mouse-leave reach children directly, as the pointer moves
// from one to another; a focused child that claims exclusive capture keeps
// the others from getting mouse-enter.  Loading a layout, deleting the
// children and removing a child clear the hovered and the focused child
// when they go, so no later event reaches a deleted control.
//
// The layout cache holds the text of every ".lay" of the layout folder from
// LayoutCache_Build to LayoutCache_Free, keyed by the folder followed by the
// file name in lower case; LoadLayout looks the folder followed by the name
// it is given up exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fert/control.h"

struct ParamText;
class ParamFile;

namespace FERT {

class Window : public Control {
 public:
  Window() = default;
  ~Window() override;

  bool HandleEvent(const Event& event) override;
  void Refresh() override;
  // The children from the back (last index) to the front, at the origin
  // given: the window's own "pos" is not added, and its own parts are not
  // drawn.
  void Draw(Point origin) override;
  void DrawSecondPass(Point origin) override;
  void DrawThirdPass(Point origin) override;

  // Section 0 only: the background control (nothing reported when the name
  // is not cached).
  virtual void LoadScreenTemplate(const char* name);
  // Replaces the children with the layout's; a layout that is not cached or
  // does not parse is a warning and leaves the window without children.
  virtual void LoadLayout(const char* name);
  // Adopts the control (sets its parent) and returns its index.
  virtual int32_t AddChild(Control* control);
  // Takes the child out (not deleted; the caller owns it), or null.
  virtual Control* RemoveChild(int32_t index);
  virtual void DeleteAllChildren();

  int32_t GetChildCount() const { return int32_t(children_.size()); }
  Control* GetChildAt(int32_t index) const;
  int32_t FindChild(const char* name) const;
  void BringChildToFront(Control* control);
  // The front-most child hit at a screen point, or null.
  Control* ChildAt(Point screen);
  Control* GetBackground() const { return background_.get(); }
  Point GetLastMousePos() const { return lastMouse_; }
  Control* GetHoveredChild() const { return hovered_; }
  Control* GetFocusedChild() const { return focused_; }
  // Returns the previous focused child.
  Control* SetFocusedChild(Control* control);
  void ClearFocusedChild() { focused_ = nullptr; }

 private:
  void LoadSection0(ParamText* text);
  bool ParseCached(const char* name, ParamFile* file);
  void LeaveHovered();
  bool HandleMove(const MouseMoveEvent& move);

  std::vector<std::unique_ptr<Control>> children_;
  Control* hovered_ = nullptr;
  Point lastMouse_;
  std::unique_ptr<Control> background_;
  Control* focused_ = nullptr;
};

}  // namespace FERT

// The layout folder, a prefix ending with its separator (or "").
void LayoutCache_SetDirectory(const char* dir);
const char* LayoutCache_GetDirectory();
// Reads every "*.lay" of the layout folder.  Files over TEMPLATE_MAX_BYTES,
// names that cannot be read (a folder), damaged files (a NUL or other
// control byte: no text), and, once the template catalogue is loaded, files
// none of whose sections names one of its templates (a layout whose
// templates are all missing), are left out with a warning.  A layout kept
// that lost part of itself (a line the reader skips, a section whose
// template id is missing or unknown, a last line cut short without its line
// end) is a warning too, and LayoutCache_Damage says what it lost.
void LayoutCache_Build();
void LayoutCache_Free();
int32_t LayoutCache_Count();
// The cached text of a key (folder + lower-case name), or null.
const std::string* LayoutCache_Find(const std::string& key);
// For a cached layout that lost part of itself, what it lost ("is cut short
// ...", "has a section [x] whose template ..."); null for a whole one.
const std::string* LayoutCache_Damage(const std::string& key);
// The cache keys in order (tools).
std::vector<std::string> LayoutCache_Keys();

// Starts the runtime once for any number of users: the symbol table, the
// template catalogue of the template folder and the timers; FERT_Stop by
// the last user frees them.
void FERT_Start(const char* templateDir, const char* artDir);
void FERT_Stop();
int32_t FERT_UseCount();
