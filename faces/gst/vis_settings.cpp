/*
 * Keeps the values an application sets and passes them to the engine when a frame is about to be
 * drawn. set stores a value under mutex_, with a flag where a change has to be noticed; apply
 * copies the pending changes out under the same lock, clears the flags, and calls the engine once
 * the lock is released. Warnings are posted with the lock free too, since a bus handler may come
 * back into get or set. Parameters go by their index in writable_engine_params(), which ties
 * property ids, params_ and the engine's names together.
 */
#include "vis_settings.hpp"

#include "engine_params.hpp"

#include <algorithm>
#include <string>
#include <utility>

GST_DEBUG_CATEGORY_EXTERN(zarn_vis_debug);
#define GST_CAT_DEFAULT zarn_vis_debug

namespace zarn::gst {
namespace {

// The properties in the order of their ids: seed, threads, force-mode, look,
// look-file, then the engine's parameters.
enum Offset : guint { SEED, THREADS, FORCE_MODE, LOOK, LOOK_FILE, FIRST_PARAM };

int32_t all_cores() {
    return std::clamp(static_cast<int32_t>(g_get_num_processors()), 1, ZARN_MAX_THREADS);
}

void post_warning(GstElement* element, const std::string& line) {
    // The line is an argument and not the format, so a '%' in it, from a file name for instance,
    // is printed as it stands.
    GST_ELEMENT_WARNING(element, LIBRARY, SETTINGS, ("zarnvis: %s", line.c_str()), (nullptr));
}

bool has_bus(GstElement* element) {
    GstBus* bus = gst_element_get_bus(element);
    if (bus == nullptr) {
        return false;
    }
    // gst_element_get_bus hands out a reference, which is given back at once: only the presence of
    // a bus matters here.
    gst_object_unref(bus);
    return true;
}

// Every look with its summary, from the library, so that gst-inspect tells
// what each one does.
std::string look_blurb() {
    std::string blurb = "How the engine hears the music and exposes its picture (changed while playing, a "
                        "new look takes over from the picture shown, without a flash):";
    for (int32_t i = 0; i < zarn_look_count(); ++i) {
        blurb += std::string(" \"") + zarn_look_name(i) + "\": " + zarn_look_summary(i) + ";";
    }
    // Turns the ';' after the last look into the full stop of the sentence.
    blurb.back() = '.';
    return blurb;
}

GParamSpec* engine_param_spec(const EngineParam& param) {
    const std::string nick = param.group + ": " + param.name;
    const std::string blurb =
        "The engine's parameter \"" + param.name + "\" of the group \"" + param.group + "\"";
    const auto flags =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
    // The library's published range holds the default and every value the
    // engine takes, so it is the property's range as it is.
    // A GParamSpec made with G_PARAM_STATIC_STRINGS keeps pointers to its strings: intern them.
    const char* name = g_intern_string(param.property.c_str());
    const char* nick_text = g_intern_string(nick.c_str());
    const char* blurb_text = g_intern_string(blurb.c_str());
    switch (param.kind) {
    case ZARN_PARAM_BOOL:
        return g_param_spec_boolean(name, nick_text, blurb_text, param.value != 0.0, flags);
    case ZARN_PARAM_INT:
        return g_param_spec_int(name, nick_text, blurb_text, static_cast<gint>(param.minimum),
                                static_cast<gint>(param.maximum), static_cast<gint>(param.value), flags);
    // Every kind other than bool and int becomes a float property, which is why set and get treat
    // float as the remaining case.
    default:
        return g_param_spec_float(name, nick_text, blurb_text, static_cast<gfloat>(param.minimum),
                                  static_cast<gfloat>(param.maximum), static_cast<gfloat>(param.value),
                                  flags);
    }
}

// A refused value is logged and goes no further, so the other changes of the same frame still
// reach the engine.
void apply_param(zarn_engine* engine, size_t index, double value, GstObject* log_object) {
    const EngineParam& param = writable_engine_params()[index];
    const zarn_result result = zarn_param_set(engine, param.group.c_str(), param.name.c_str(), value);
    if (result != ZARN_OK) {
        GST_WARNING_OBJECT(log_object, "%s: %s", param.property.c_str(), zarn_result_text(result));
    }
}

} // namespace

// Both vectors get their final size here, one slot for each published parameter. An empty optional
// in params_ means that the application has never set that parameter, which apply and get tell
// apart from a value equal to the default.
VisSettings::VisSettings()
    : seed_(ZARN_DEFAULT_SEED), threads_(all_cores()), params_(writable_engine_params().size()),
      params_changed_(writable_engine_params().size()) {}

void VisSettings::install_properties(GObjectClass* object_class, guint first_id) {
    // The seed goes without GST_PARAM_MUTABLE_PLAYING: apply does not pass it on, so an engine
    // already made keeps the one it was created with.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    const auto mutable_flags = static_cast<GParamFlags>(flags | GST_PARAM_MUTABLE_PLAYING);
    g_object_class_install_property(
        object_class, first_id + SEED,
        g_param_spec_uint("seed", "Seed",
                          "Random seed: the same seed, audio, size and frame rate give the same frames "
                          "(taken when the element starts drawing)",
                          0, G_MAXUINT32, ZARN_DEFAULT_SEED, flags));
    g_object_class_install_property(
        object_class, first_id + THREADS,
        g_param_spec_int(
            "threads", "Threads",
            "Threads drawing each frame; the frames are the same on any number (default: every core)", 1,
            ZARN_MAX_THREADS, all_cores(), mutable_flags));
    g_object_class_install_property(
        object_class, first_id + FORCE_MODE,
        g_param_spec_int("force-mode", "Force mode",
                         "Press the force-mode button: the next frame asks the zoom for mode 1 to 10 "
                         "(0: no request); goes back to 0 once a frame has taken it",
                         ZARN_FORCED_MODE_NONE, ZARN_FORCED_MODE_LIMIT, ZARN_FORCED_MODE_NONE,
                         mutable_flags));
    // G_PARAM_STATIC_STRINGS keeps a pointer to the blurb: intern it.
    g_object_class_install_property(object_class, first_id + LOOK,
                                    g_param_spec_string("look", "Look", g_intern_string(look_blurb().c_str()),
                                                        ZARN_DEFAULT_LOOK, mutable_flags));
    g_object_class_install_property(
        object_class, first_id + LOOK_FILE,
        g_param_spec_string(
            "look-file", "Look file",
            "A look file (one KEY = VALUE a line: look = NAME, GROUP/NAME = VALUE) whose look "
            "and parameters the element draws with, save those set as its own properties; "
            "read when the engine starts and when it changes",
            nullptr, mutable_flags));
    const std::vector<EngineParam>& params = writable_engine_params();
    for (size_t i = 0; i < params.size(); ++i) {
        // With first_id 1 the five fixed properties take ids 1 to 5 and parameter 0 takes id 6;
        // set and get undo this by subtracting first_id and then FIRST_PARAM.
        g_object_class_install_property(object_class, first_id + FIRST_PARAM + static_cast<guint>(i),
                                        engine_param_spec(params[i]));
    }
}

bool VisSettings::set(guint offset, const GValue* value, GstElement* element) {
    // Refused outside the lock: the warning goes to the bus, whose handlers may read properties.
    if (offset == LOOK) {
        char message[512];
        const char* look = zarn_look_or_default(g_value_get_string(value), message, sizeof message);
        if (message[0] != '\0') {
            // warn may lock mutex_ itself, and a std::mutex cannot be locked twice by one thread,
            // so this has to come before the lock below.
            warn(element, message);
        }
        const std::lock_guard lock(mutex_);
        // Setting the look it has changes nothing: the engine is not even asked.
        look_changed_ = look_changed_ || look != look_;
        // Assigned after the comparison above, which needs the old look. The flag there is or-ed
        // with its former value, so setting a new look twice before a frame does not lose the
        // change noted the first time.
        look_ = look;
        // Noted even for the look it already has: from now on apply sends the look again each time
        // it reads a look file.
        look_set_ = true;
        return true;
    }
    const std::lock_guard lock(mutex_);
    if (offset == SEED) {
        seed_ = g_value_get_uint(value);
    } else if (offset == THREADS) {
        threads_ = g_value_get_int(value);
        threads_changed_ = true;
    } else if (offset == FORCE_MODE) {
        // Needs no flag: any value but ZARN_FORCED_MODE_NONE is itself the pending request, and a
        // second press before the next frame replaces the first.
        force_mode_ = g_value_get_int(value);
    } else if (offset == LOOK_FILE) {
        const char* path = g_value_get_string(value);
        look_file_ = path != nullptr ? path : "";
        look_file_changed_ = true;
    } else if (offset - FIRST_PARAM < params_.size()) {
        // Offset 5 is parameter 0 and offset 7 is parameter 2. The smaller offsets were all taken
        // by the branches above, so the subtraction does not wrap round.
        const size_t index = offset - FIRST_PARAM;
        params_[index] = G_VALUE_HOLDS_BOOLEAN(value) ? (g_value_get_boolean(value) ? 1.0 : 0.0)
                         : G_VALUE_HOLDS_INT(value)   ? g_value_get_int(value)
                                                      : g_value_get_float(value);
        params_changed_[index] = true;
    } else {
        return false;
    }
    return true;
}

void VisSettings::warn(GstElement* element, const std::string& line) {
    if (has_bus(element)) {
        post_warning(element, line);
        return;
    }
    // A message posted without a bus is lost: gst-launch sets the properties
    // it parses before the element joins its pipeline.
    const std::lock_guard lock(mutex_);
    // Holds one line: a second refusal before there is a bus replaces the first.
    kept_refusal_ = line;
}

void VisSettings::post_kept_refusal(GstElement* element) {
    std::optional<std::string> refusal;
    {
        const std::lock_guard lock(mutex_);
        // The swap empties the member, so a refusal is posted once however often this is called.
        refusal.swap(kept_refusal_);
    }
    if (refusal) {
        post_warning(element, *refusal);
    }
}

bool VisSettings::get(guint offset, GValue* value) const {
    const std::lock_guard lock(mutex_);
    if (offset == SEED) {
        g_value_set_uint(value, seed_);
    } else if (offset == THREADS) {
        g_value_set_int(value, threads_);
    } else if (offset == FORCE_MODE) {
        g_value_set_int(value, force_mode_);
    } else if (offset == LOOK) {
        g_value_set_string(value, look_.c_str());
    } else if (offset == LOOK_FILE) {
        // An empty path is reported as null, the property's default, just as set turns null into
        // an empty path.
        g_value_set_string(value, look_file_.empty() ? nullptr : look_file_.c_str());
    } else if (offset - FIRST_PARAM < params_.size()) {
        const size_t index = offset - FIRST_PARAM;
        // Answers from what was set here, or else from the published default; the engine itself is
        // not asked.
        const double current = params_[index].value_or(writable_engine_params()[index].value);
        if (G_VALUE_HOLDS_BOOLEAN(value)) {
            g_value_set_boolean(value, current != 0.0);
        } else if (G_VALUE_HOLDS_INT(value)) {
            g_value_set_int(value, static_cast<gint>(current));
        } else {
            g_value_set_float(value, static_cast<gfloat>(current));
        }
    } else {
        return false;
    }
    return true;
}

uint32_t VisSettings::seed() const {
    const std::lock_guard lock(mutex_);
    return seed_;
}

int32_t VisSettings::apply(zarn_engine* engine, bool engine_is_new, GstElement* element) {
    GstObject* log_object = GST_OBJECT_CAST(element);
    // Taken under the lock, handed to the engine outside it, so that setting a
    // property never waits for a frame.
    std::vector<std::pair<size_t, double>> changes;
    std::optional<int32_t> threads;
    std::optional<std::string> look;
    std::optional<std::string> look_file;
    std::string look_if_refused; // the look when the file is refused
    int32_t forced_mode = ZARN_FORCED_MODE_NONE;
    {
        const std::lock_guard lock(mutex_);
        // Takes the request and puts ZARN_FORCED_MODE_NONE in its place in one step under the
        // lock, so one press serves one frame and a press that comes later waits for the next.
        std::swap(forced_mode, force_mode_);
        // A look file read again takes back what it sets: the element's own
        // look and parameters then go to the engine again, so they win.
        const bool reload = !look_file_.empty() && (engine_is_new || look_file_changed_);
        if (reload) {
            look_file = look_file_;
            look_if_refused = look_;
        }
        look_file_changed_ = false;
        // Tested before engine_is_new is widened below: reading a look file again is no reason to
        // set the threads again.
        if (engine_is_new || threads_changed_) {
            threads = threads_;
        }
        threads_changed_ = false;
        // From here on engine_is_new also stands for a look file being read again, after which
        // every setting made has to be sent once more.
        engine_is_new = engine_is_new || reload;
        // A new engine without a look file gets look_ even if it is the default. With a file and
        // no look set as a property, nothing is sent and the file's look stands. A look changed
        // since the last frame goes out in either case.
        if ((engine_is_new && (look_set_ || !reload)) || look_changed_) {
            look = look_;
        }
        look_changed_ = false;
        for (size_t i = 0; i < params_.size(); ++i) {
            // A parameter never set is not sent, so the value from the look file or the engine's
            // own stays. With parameters 1 and 4 set long ago and only 4 changed now, a running
            // engine gets 4 alone, and a new one gets both.
            if (params_[i] && (engine_is_new || params_changed_[i])) {
                changes.emplace_back(i, *params_[i]);
            }
            params_changed_[i] = false;
        }
    }
    // Not fatal: a failure is logged and the frame is still drawn.
    if (threads && zarn_set_threads(engine, *threads) != ZARN_OK) {
        GST_WARNING_OBJECT(log_object, "could not start %d threads; drawing with those there are", *threads);
    }
    if (look_file) {
        char error[1024];
        if (zarn_load_look_file(engine, look_file->c_str(), error, sizeof error) != ZARN_OK) {
            post_warning(element, error);
            // A look chosen above is kept. Otherwise none was set as a property, so look_ still
            // holds ZARN_DEFAULT_LOOK and the engine is given that in place of the file's.
            look = look.value_or(look_if_refused);
        }
    }
    if (look) {
        const zarn_result result = zarn_set_look(engine, look->c_str());
        if (result != ZARN_OK) {
            GST_WARNING_OBJECT(log_object, "look %s: %s", look->c_str(), zarn_result_text(result));
        }
    }
    for (const auto& [index, value] : changes) {
        apply_param(engine, index, value, log_object);
    }
    // Handed back and not given to the engine here, because the caller passes it to the render
    // call of this one frame.
    return forced_mode;
}

} // namespace zarn::gst
