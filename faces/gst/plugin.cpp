// The plugin `zarn`, which holds the one element zarnvis.
#include "zarn_vis.hpp"

#include <zarn/zarn.h>

namespace {

gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "zarnvis", GST_RANK_NONE, ZARN_TYPE_VIS);
}

} // namespace

// The repository grants no licence (it carries no licence text), so the
// plugin says what that means in GStreamer's words: all rights reserved.
// When the project takes a licence, this names it as GStreamer spells it.
#define ZARN_GST_LICENSE "Proprietary"

#define PACKAGE "zarn"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zarn, "Zarn music visualiser", plugin_init,
                  ZARN_VERSION_STRING, ZARN_GST_LICENSE, "Zarn", "the Zarn repository")
