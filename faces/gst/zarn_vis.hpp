// zarnvis: a GStreamer element of class Visualization that draws Zarn's
// picture of the audio going through it, frame for frame what `zarn render`
// draws from the same samples, size, frame rate and seed.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define ZARN_TYPE_VIS (zarn_vis_get_type())
G_DECLARE_FINAL_TYPE(ZarnVis, zarn_vis, ZARN, VIS, GstElement)

G_END_DECLS
