// The VST2 wrapper expects the 2.4 SDK's layout; Debian's FST headers provide the same interface.
#pragma once
#include <pluginterfaces/fst/aeffect.h>
