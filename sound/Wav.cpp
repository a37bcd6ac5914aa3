// CWav: the RIFF/WAVE reader.
#include "sound/Wav.h"
