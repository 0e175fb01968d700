#pragma once
// The tests of this folder start kavoro-service through the shared launcher.
#include "support/LocalService.h"
