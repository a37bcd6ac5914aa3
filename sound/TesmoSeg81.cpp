// TesmoSeg81
#include "sound/TesmoSeg81.h"
