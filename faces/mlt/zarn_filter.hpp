// The MLT filter `zarn`: draws the engine's picture from the audio of the
// clip it is attached to, over the clip's image.
#pragma once

#include <framework/mlt.h>

namespace zarn::mlt {

// The filter's constructor as MLT's repository calls it; null on failure.
mlt_filter create_filter(mlt_profile profile);

} // namespace zarn::mlt
