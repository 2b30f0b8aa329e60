// A yes-or-no question of the frontend: the quit and remove-replay questions
// of the command screens.
//
// STAND-IN: FEQuestion stands in for the two-button dialog (FEDialogTwoItem)
// until the dialogs are merged: it draws nothing, takes every event while
// open, answers 1 on "y" or Enter and 2 on "n" or Escape.
#pragma once

#include <cstdint>

#include "frontend/fert/target.h"

class FEQuestion {
 public:
  explicit FEQuestion(int32_t stringId) : stringId_(stringId) {}
  ~FEQuestion();
  FEQuestion(const FEQuestion&) = delete;
  FEQuestion& operator=(const FEQuestion&) = delete;

  void Open();
  bool IsOpen() const { return open_; }
  // True once after the question closed, with its answer (1 yes, 2 no).
  bool TakeAnswered(int32_t* result);
  int32_t StringId() const { return stringId_; }
  // Closes it with an answer (tests and the key handling).
  void Answer(int32_t result);

 private:
  int32_t stringId_;
  bool open_ = false;
  bool answered_ = false;
  int32_t result_ = 0;
};

// The top-most open question takes the event; false when none is open.
bool FEQuestion_HandleEvent(const FERT::Event& event);
bool FEQuestion_AnyOpen();
