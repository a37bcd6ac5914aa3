// Tesmo81
#include "sound/Tesmo81.h"
