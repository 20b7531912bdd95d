/*
 * Turns the text of --device into one entry of the capture list, and prints the playback and
 * capture lists. choose_capture_device sends digits to the search by number and other text to the
 * search by name; with no request it looks for a monitor of the sound output. The choosing works
 * on plain lists of names, while the functions after it ask SDL for those names. The order matters
 * there: monitors are made visible, then audio is started, then the names are read.
 */
#include "live/audio_devices.hpp"

#include "common/command_error.hpp"
#include "live/sdl_session.hpp"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zarn::cli {
namespace {

std::string lower(std::string_view text) {
    std::string result(text);
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can become.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool starts_with_any_case(std::string_view text, std::string_view start) {
    return text.size() >= start.size() && lower(text.substr(0, start.size())) == lower(start);
}

bool ends_with_any_case(std::string_view text, std::string_view end) {
    // The size test must come first: with a shorter text the subtraction would wrap round and
    // substr would throw.
    return text.size() >= end.size() && lower(text.substr(text.size() - end.size())) == lower(end);
}

const std::string listed_by = " (zarn devices lists them)";

CaptureChoice choose_by_number(const std::vector<std::string>& names, std::string_view request) {
    size_t index = 0;
    const auto [end, error] = std::from_chars(request.data(), request.data() + request.size(), index);
    // A number too large for size_t gives an error here and is refused like one past the end: with
    // three devices, 3 fails and the message names 0 to 2. Emptiness is tested before names.size()
    // - 1, which would otherwise wrap.
    if (error != std::errc() || end != request.data() + request.size() || index >= names.size()) {
        usage_fail(names.empty() ? "--device " + quote_name(std::string(request)) +
                                       ": the sound system lists no capture device"
                                 : "--device " + quote_name(std::string(request)) +
                                       ": the capture devices are numbered 0 to " +
                                       std::to_string(names.size() - 1) + listed_by);
    }
    return CaptureChoice{static_cast<int>(index), names[index], {}};
}

CaptureChoice choose_by_name(const std::vector<std::string>& names, const std::string& request) {
    const std::string wanted = lower(request);
    std::vector<size_t> matches;
    for (size_t i = 0; i < names.size(); ++i) {
        // A whole match wins at once, even after partial ones: with "USB Mic 2" and "USB Mic"
        // listed, "usb mic" takes entry 1 instead of being ambiguous. Of two equal names the first
        // is taken, so the second can be reached only by its number.
        if (lower(names[i]) == wanted) {
            return CaptureChoice{static_cast<int>(i), names[i], {}};
        }
        if (lower(names[i]).find(wanted) != std::string::npos) {
            matches.push_back(i);
        }
    }
    if (matches.empty()) {
        usage_fail("--device " + quote_name(request) + ": no capture device has that in its name" +
                   listed_by);
    }
    if (matches.size() > 1) {
        std::string list;
        for (const size_t i : matches) {
            list += (list.empty() ? "" : ", ") + quote_name(names[i]);
        }
        usage_fail("--device " + quote_name(request) + " matches several capture devices: " + list);
    }
    return CaptureChoice{static_cast<int>(matches[0]), names[matches[0]], {}};
}

} // namespace

bool is_monitor_name(std::string_view name) {
    return starts_with_any_case(name, "Monitor of ") || ends_with_any_case(name, ".monitor");
}

CaptureChoice choose_capture_device(const std::vector<std::string>& capture_names,
                                    const std::string& default_output, const std::string& request) {
    if (!request.empty()) {
        // Digits alone always mean an index, so 2 is entry 2 even when some name contains a 2.
        const bool number =
            std::all_of(request.begin(), request.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
        return number ? choose_by_number(capture_names, request) : choose_by_name(capture_names, request);
    }
    const auto monitor_of_default =
        std::find_if(capture_names.begin(), capture_names.end(), [&](const auto& name) {
            // An unknown default output must match nothing here; without this test a bare "Monitor
            // of " or ".monitor" would be searched for.
            return !default_output.empty() && (lower(name) == lower("Monitor of " + default_output) ||
                                               lower(name) == lower(default_output + ".monitor"));
        });
    const auto any_monitor = monitor_of_default != capture_names.end()
                                 ? monitor_of_default
                                 : std::find_if(capture_names.begin(), capture_names.end(),
                                                [](const auto& name) { return is_monitor_name(name); });
    if (any_monitor != capture_names.end()) {
        return CaptureChoice{static_cast<int>(any_monitor - capture_names.begin()), *any_monitor, {}};
    }
    return CaptureChoice{-1, "the default capture device",
                         "no monitor of the sound output is listed, so this shows the default capture device "
                         "(usually a microphone); --device picks another" +
                             listed_by};
}

void show_monitor_devices() {
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
}

std::vector<std::string> audio_device_names(bool capture) {
    std::vector<std::string> names;
    const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
        // A nameless device still takes its place, since positions in this list must stay SDL's
        // device indices. A count of -1, SDL's sign that it cannot tell, skips the loop and gives
        // an empty list.
        names.emplace_back(name != nullptr ? name : "");
    }
    return names;
}

std::string default_output_name() {
    char* name = nullptr;
    SDL_AudioSpec spec{};
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0 || name == nullptr) {
        return {};
    }
    std::string result(name);
    // SDL allocates the name for the caller, so it is copied first and then released with
    // SDL_free.
    SDL_free(name);
    return result;
}

void print_audio_devices(std::FILE* out) {
    show_monitor_devices();
    SdlSession sdl;
    sdl.start_audio();
    const std::vector<std::string> playback = audio_device_names(false);
    const std::vector<std::string> capture = audio_device_names(true);
    const std::string default_output = default_output_name();
    std::fprintf(out, "Sound system: %s\n", SDL_GetCurrentAudioDriver());
    std::fprintf(out, "Playback devices (zarn play uses the default output):\n");
    for (size_t i = 0; i < playback.size(); ++i) {
        std::fprintf(out, "  %zu  %s%s\n", i, playback[i].c_str(),
                     playback[i] == default_output ? "  [default]" : "");
    }
    if (playback.empty()) {
        std::fprintf(out, "  (none listed)\n");
    }
    // An empty request makes the same choice as zarn live without --device, so the mark below
    // shows where that would listen. An index of -1 marks no row and brings the closing line
    // instead.
    const CaptureChoice chosen = choose_capture_device(capture, default_output, "");
    std::fprintf(out, "Capture devices (zarn live --device NUMBER or part of a NAME):\n");
    for (size_t i = 0; i < capture.size(); ++i) {
        std::fprintf(out, "  %zu  %s%s%s\n", i, capture[i].c_str(),
                     is_monitor_name(capture[i]) ? "  [monitor: what the computer plays]" : "",
                     static_cast<int>(i) == chosen.index ? "  [zarn live listens here]" : "");
    }
    if (capture.empty()) {
        std::fprintf(out, "  (none listed)\n");
    }
    if (chosen.index < 0) {
        std::fprintf(out, "zarn live listens to the default capture device: no monitor is listed.\n");
    }
}

} // namespace zarn::cli
