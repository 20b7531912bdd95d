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
    // for one that is none of these. set refuses a look no look has with a
    // warning from element, keeping the look it had; an element that has no
    // bus yet (a pipeline being parsed) keeps the warning until it has one.
    static void install_properties(GObjectClass* object_class, guint first_id);
    bool set(guint offset, const GValue* value, GstElement* element);
    bool get(guint offset, GValue* value) const;
    // Posts a refusal kept for want of a bus, now that element has one.
    void post_kept_refusal(GstElement* element);

    uint32_t seed() const;
    // Hands engine what changed since the last call, or every setting made when
    // the engine is new; warnings go to log_object. Returns the forced mode for
    // the next frame, which a press leaves pending until then.
    int32_t apply(zarn_engine* engine, bool engine_is_new, GstObject* log_object);

  private:
    mutable std::mutex mutex_;
    uint32_t seed_;
    int32_t threads_;
    bool threads_changed_ = false;
    int32_t force_mode_ = ZARN_FORCED_MODE_NONE;
    std::string look_ = ZARN_DEFAULT_LOOK;
    bool look_changed_ = false;
    std::optional<std::string> kept_refusal_;   // a look refused before there was a bus
    std::vector<std::optional<double>> params_; // by index of writable_engine_params()
    std::vector<bool> params_changed_;
};

} // namespace zarn::gst
