/*
 * Gives a constant backdrop era of 0, reading no career state.
 */
#include "frontend/common/career_era.h"

int32_t Career_GetBackdropEra() { return 0; }
