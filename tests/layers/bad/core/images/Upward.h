// An image header that reaches up into the formats above it, so that the check's own test sees
// an include that runs back up.
#pragma once
#include "core/formats/FileFormat.h"
