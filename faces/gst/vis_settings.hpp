// What an application sets on zarnvis: the seed, the threads, the force-mode
// button, the look and the engine's parameters, as GObject properties. Set
// from any thread; the streaming thread hands the changes to the engine before
// a frame.
#pragma once

#include <zarn/zarn.h>

#include <gst/gst.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarn::gst {

class VisSettings {
  public:
    VisSettings();

    // Installs the properties on the element's class, with ids from first_id
    // on; set and get take a property's id minus first_id, and return false
    // for one that is none of these. set answers a look no look has with a
    // warning from element and the default look; an element that has no
    // bus yet (a pipeline being parsed) keeps the warning until it has one.
    static void install_properties(GObjectClass* object_class, guint first_id);
    bool set(guint offset, const GValue* value, GstElement* element);
    bool get(guint offset, GValue* value) const;
    // Posts a refusal kept for want of a bus, now that element has one.
    void post_kept_refusal(GstElement* element);

    uint32_t seed() const;
    // Hands engine what changed since the last call, or every setting made when
    // the engine is new: a look file first, then the element's own look and
    // parameters; warnings come from element. Returns the forced mode for
    // the next frame, which a press leaves pending until then.
    int32_t apply(zarn_engine* engine, bool engine_is_new, GstElement* element);

  private:
    // A warning from element now, or once it has a bus.
    void warn(GstElement* element, const std::string& line);

    mutable std::mutex mutex_;
    uint32_t seed_;
    int32_t threads_;
    bool threads_changed_ = false;
    int32_t force_mode_ = ZARN_FORCED_MODE_NONE;
    std::string look_ = ZARN_DEFAULT_LOOK;
    bool look_changed_ = false;
    bool look_set_ = false; // set as a property, so a look file's look gives way to it
    std::string look_file_; // empty for none
    bool look_file_changed_ = false;
    std::optional<std::string> kept_refusal_;   // a warning made before there was a bus
    std::vector<std::optional<double>> params_; // by index of writable_engine_params()
    std::vector<bool> params_changed_;
};

} // namespace zarn::gst
