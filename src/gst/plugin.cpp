// The plugin `zarn`, which holds the one element zarnvis.
#include "zarn_vis.hpp"

#include <zarn/zarn.h>

namespace {

gboolean plugin_init(GstPlugin* plugin) {
    return gst_element_register(plugin, "zarnvis", GST_RANK_NONE, ZARN_TYPE_VIS);
}

} // namespace

#define PACKAGE "zarn"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zarn, "Zarn music visualiser", plugin_init,
                  ZARN_VERSION_STRING, "unknown", "Zarn", "the Zarn repository")
