/*
 * Tracks the open questions in a shared list and sends events to the one opened last. Open adds a
 * question at the back, while Answer and the destructor take it out, so the list holds no pointer
 * to a deleted question. The answer stays in the object until TakeAnswered collects it.
 */
#include "frontend/common/fe_question.h"

#include <algorithm>
#include <vector>

namespace {
std::vector<FEQuestion*> g_open;  // oldest first
}

FEQuestion::~FEQuestion() { g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end()); }

void FEQuestion::Open() {
  // Opening an open question changes nothing, so a question is in the list at most once.
  if (open_) return;
  open_ = true;
  answered_ = false;
  g_open.push_back(this);
}

void FEQuestion::Answer(int32_t result) {
  if (!open_) return;
  open_ = false;
  answered_ = true;
  result_ = result;
  g_open.erase(std::remove(g_open.begin(), g_open.end(), this), g_open.end());
}

bool FEQuestion::TakeAnswered(int32_t* result) {
  if (!answered_) return false;
  answered_ = false;
  if (result) *result = result_;
  return true;
}

bool FEQuestion_HandleEvent(const FERT::Event& event) {
  if (g_open.empty()) return false;
  FEQuestion* top = g_open.back();
  if (event.type == FERT::EVENT_KEYPRESS) {
    const int32_t key = static_cast<const FERT::KeyPressEvent&>(event).key;
    if (key == 'y' || key == 'Y' || key == 13) top->Answer(1);
    else if (key == 'n' || key == 'N' || key == 27) top->Answer(2);
  }
  // Other keys and event types are swallowed too, leaving the question open.
  return true;
}

bool FEQuestion_AnyOpen() { return !g_open.empty(); }
