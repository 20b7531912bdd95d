// SDL, owned: the library's subsystems and the window objects and sound
// devices opened through it, released on every path out, errors included.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

namespace zarn::cli {

// SDL_Init on construction, SDL_Quit on destruction: everything else made
// through SDL must be gone before this.
class SdlSession {
  public:
    SdlSession();
    ~SdlSession();
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;

    // Each fails with one line saying what is missing.
    void start_audio();
    void start_video();
};

struct WindowFree {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
struct RendererFree {
    void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
};
struct TextureFree {
    void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};
using WindowPtr = std::unique_ptr<SDL_Window, WindowFree>;
using RendererPtr = std::unique_ptr<SDL_Renderer, RendererFree>;
using TexturePtr = std::unique_ptr<SDL_Texture, TextureFree>;

// An open sound device. Closing it stops its audio thread, so it must be
// destroyed before whatever its callback reads.
class AudioDevice {
  public:
    AudioDevice() = default;
    // name: the device, or empty for the default one. what: "output" or
    // "capture device", for messages. The device starts paused.
    AudioDevice(const std::string& name, bool capture, const SDL_AudioSpec& wanted, int allowed_changes,
                const std::string& what);
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    SDL_AudioDeviceID id() const { return id_; }
    const SDL_AudioSpec& spec() const { return spec_; }
    void start() { SDL_PauseAudioDevice(id_, 0); }
    // False once the device has been unplugged or failed.
    bool working() const { return SDL_GetAudioDeviceStatus(id_) != SDL_AUDIO_STOPPED; }
    // For a device whose sound server stopped answering (frozen, not gone):
    // closing it, or SDL_Quit, would wait for ever for its audio thread, so
    // the device is left open and SDL is not shut down. Only for a process
    // about to end, which ends that thread with it.
    void abandon();

  private:
    SDL_AudioDeviceID id_ = 0;
    SDL_AudioSpec spec_{};
};

// SDL's last error as text (of the calling thread: SDL keeps one a thread).
std::string sdl_error();

// How long the start of the sound may take before the command gives up, in
// seconds: 5, or ZARN_SOUND_START_SECONDS (a whole number from 1 to 600) where
// a slow machine needs longer or a test of a frozen server less.
int sound_start_limit_seconds();

// SDL's start of the sound talks to the sound server and waits for ever for
// one that has stopped answering (frozen, not gone). Such a step runs on a
// thread of its own and is waited for at most sound_start_limit_seconds: past
// that the command fails with one line ("<what>: the sound server has not
// answered ..."), leaving the thread where it hangs and SDL not shut down
// (SDL_Quit would wait for it too), which only a process about to end may
// do. The step may outlive its caller: it must own what it reads and writes
// (copies, shared pointers), never refer to the caller's objects. A
// CommandError it throws reaches the caller.
void run_sound_step(const std::string& what, std::function<void()> step);

} // namespace zarn::cli
