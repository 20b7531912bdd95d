#include "live/sdl_session.hpp"

#include "common/command_error.hpp"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

namespace zarn::cli {

std::string sdl_error() {
    const char* error = SDL_GetError();
    return error != nullptr && *error != '\0' ? std::string(error) : std::string("unknown error");
}

namespace {

// Set once a device is abandoned: SDL_Quit would close it.
bool audio_abandoned = false;

extern "C" void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

// ALSA's library prints its own complaints (a dozen lines when there is no
// sound card) before SDL reports the failure, which the command then says in
// one line. Its messages go to a handler that drops them; the library is the
// one SDL loaded, never loaded here.
void quiet_alsa_library() {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (alsa == nullptr) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto* set_handler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set_handler(&ignore_alsa_message);
    }
    dlclose(alsa);
}

// What a sound step and its waiter share; owned by both, as the step may outlive the wait.
struct SoundStepState {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::exception_ptr error;
};

} // namespace

int sound_start_limit_seconds() {
    constexpr int usual = 5, most = 600;
    const char* text = std::getenv("ZARN_SOUND_START_SECONDS");
    if (text == nullptr) {
        return usual;
    }
    const std::string_view word(text);
    int seconds = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), seconds);
    const bool whole = error == std::errc() && end == word.data() + word.size();
    return whole && seconds >= 1 && seconds <= most ? seconds : usual;
}

void run_sound_step(const std::string& what, std::function<void()> step) {
    auto state = std::make_shared<SoundStepState>();
    std::thread thread([state, step = std::move(step)] {
        std::exception_ptr error;
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard<std::mutex> guard(state->lock);
        state->error = error;
        state->done = true;
        state->changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(state->lock);
    const int limit = sound_start_limit_seconds();
    if (!state->changed.wait_for(guard, std::chrono::seconds(limit), [&state] { return state->done; })) {
        guard.unlock();
        thread.detach();
        audio_abandoned = true;
        fail(what + ": the sound server has not answered for " + std::to_string(limit) +
             (limit == 1 ? " second" : " seconds") + " (it is stuck)");
    }
    guard.unlock();
    thread.join();
    if (state->error) {
        std::rethrow_exception(state->error);
    }
}

SdlSession::SdlSession() {
    // The command's own SIGINT and SIGTERM handlers stay in charge.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(0) != 0) {
        fail("cannot start SDL: " + sdl_error());
    }
}

SdlSession::~SdlSession() {
    if (!audio_abandoned) {
        SDL_Quit();
    }
}

void SdlSession::start_audio() {
    run_sound_step("cannot start the sound", [] {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            fail("no sound: " + sdl_error());
        }
        if (std::string_view(SDL_GetCurrentAudioDriver()) == "alsa") {
            quiet_alsa_library();
        }
    });
}

void SdlSession::start_video() {
    const char* x_display = std::getenv("DISPLAY");
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const bool driver_named = std::getenv("SDL_VIDEODRIVER") != nullptr;
    // Without the display it names, SDL would probe for others (and the
    // libraries it tries print their own complaints), then fall back to
    // drivers that draw nowhere: a window nobody can see. SDL_VIDEODRIVER
    // still gets any driver.
    if (!driver_named && x_display == nullptr && wayland_display == nullptr) {
        fail("no display to open a window on (DISPLAY and WAYLAND_DISPLAY are not set)");
    }
    if (!driver_named && (x_display == nullptr || wayland_display == nullptr)) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x_display != nullptr ? "x11" : "wayland");
    }
    const std::string display = x_display != nullptr         ? x_display
                                : wayland_display != nullptr ? wayland_display
                                                             : "";
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        fail("cannot open a window on the display " + quote_name(display) + ": " + sdl_error());
    }
    const std::string_view driver = SDL_GetCurrentVideoDriver();
    if ((driver == "offscreen" || driver == "dummy") && !driver_named) {
        fail("cannot open a window: the display cannot be reached");
    }
}

AudioDevice::AudioDevice(const std::string& name, bool capture, const SDL_AudioSpec& wanted,
                         int allowed_changes, const std::string& what) {
    std::string message = "cannot open the " + what;
    if (!name.empty()) {
        message.append(" ").append(quote_name(name));
    }
    struct Opened {
        SDL_AudioDeviceID id = 0;
        SDL_AudioSpec spec{};
        std::string error;
    };
    const auto opened = std::make_shared<Opened>();
    run_sound_step(message, [opened, name, capture, wanted, allowed_changes] {
        opened->id = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), capture ? 1 : 0, &wanted,
                                         &opened->spec, allowed_changes);
        if (opened->id == 0) {
            opened->error = sdl_error();
        }
    });
    if (opened->id == 0) {
        fail(message + ": " + opened->error);
    }
    id_ = opened->id;
    spec_ = opened->spec;
}

void AudioDevice::abandon() {
    id_ = 0;
    audio_abandoned = true;
}

AudioDevice::~AudioDevice() {
    if (id_ != 0) {
        SDL_CloseAudioDevice(id_);
    }
}

} // namespace zarn::cli
