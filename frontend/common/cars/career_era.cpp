/*
 * Answers the backdrop era with a fixed 0, whatever was loaded.
 */
#include "frontend/common/cars/career_era.h"

int32_t Career_GetBackdropEra() { return 0; }
