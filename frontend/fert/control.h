// Controls: rectangles of a screen built from a control template (its
// attributes, parts and states) and a layout's instance section (its name,
// place and starting state).  A refresh publishes every attribute text as a
// symbol ("control.<name>", "<part>.<name>") before evaluating any, so an
// attribute may refer to any other of the same control.  A control draws the
// parts its current state lists and is hit inside its bounds, both edges
// inclusive.  A state index outside the state list draws nothing and gives
// "autosize" bounds the empty box.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/fert/attribute.h"
#include "frontend/fert/parts.h"
#include "frontend/fert/target.h"

struct ParamText;

namespace FERT {

class Control;

class StateObject {
 public:
  StateObject(Control* control, const char* name) : control_(control), name_(name ? name : "") {}
  // Keeps the names of the selected section's "parts" that name parts of
  // the control, in order.
  void Load(ParamText* text);
  const std::string& GetName() const { return name_; }
  int32_t GetShownCount() const { return int32_t(shown_.size()); }
  const std::string& GetShownName(int32_t index) const;
  // The control's part of that name, or null.
  Part* GetShownPart(int32_t index) const;
  void Draw(Point origin);

 private:
  Control* control_;
  std::string name_;
  std::vector<std::string> shown_;
};

class Control : public Target {
 public:
  Control();
  ~Control() override;

  // Sends "CLICKED" up the parent chain.
  bool OnMouseDown(const Event&) override;

  virtual void LoadTemplate(ParamText* text);
  virtual void LoadInstance(ParamText* text);
  // In the parent's coordinates.
  virtual Rect GetBounds();
  virtual void Refresh();
  virtual void Draw(Point origin);
  virtual void DrawSecondPass(Point) {}
  virtual void DrawThirdPass(Point) {}
  // True while the control, as the focused child of its window, keeps the
  // pointer to itself: other children get no mouse-enter then.
  virtual bool HasExclusiveCapture() { return false; }
  virtual bool HitTest(Point p);

  Point GetPos() const { return {pos_.X(), pos_.Y()}; }
  // Only when "moveable" is not 0.
  void MoveTo(Point p);
  Point GetSize();
  int32_t GetState() const { return state_.Value(); }
  void SetState(int32_t index) { state_.SetValue(index); }

  int32_t GetStateCount() const { return int32_t(states_.size()); }
  StateObject* GetStateAt(int32_t index) const;
  int32_t GetPartCount() const { return int32_t(parts_.size()); }
  Part* GetPartAt(int32_t index) const;
  int32_t GetAttributeCount() const { return int32_t(attributes_.size()); }
  Attribute* GetAttributeAt(int32_t index) const;
  int32_t FindPart(const char* name) const;
  // A name without "." names an attribute of the control; "frame.pos" names
  // the attribute "pos" of the part "frame".
  Attribute* FindAttribute(const char* name) const;

 protected:
  // Subclasses append their own attributes (not owned by the list).
  void AddAttribute(Attribute* attribute) { attributes_.push_back(attribute); }
  // The state whose index the "state" value holds, or null.
  StateObject* CurrentState() const;

 private:
  std::vector<std::unique_ptr<StateObject>> states_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<Attribute*> attributes_;
  PointAttribute pos_{"pos"};
  PointAttribute size_{"size"};
  IntAttribute moveable_{"moveable", 0};
  IntAttribute resizeable_{"resizeable", 0};
  IntAttribute autosize_{"autosize", 0};
  IntAttribute state_{"state", 0};
  Rect bounds_;
  bool boundsValid_ = false;
};

}  // namespace FERT
