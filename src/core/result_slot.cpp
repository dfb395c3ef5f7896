// Header-only templates; compiled here so the header stands on its own.
#include "core/result_slot.h"
