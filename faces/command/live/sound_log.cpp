/*
 * Turns the engine's published analysis into CSV lines. read_sound finds the values by group and
 * parameter name and gathers them in a SoundReading, which SoundLog::write prints under the header
 * the constructor wrote.
 */
#include "live/sound_log.hpp"

#include "common/command_error.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace zarn::cli {
namespace {

// The engine publishes its analysis as read-only parameters of this group.
constexpr std::string_view sound_group = "Sound";

} // namespace

SoundReading read_sound(const zarn_engine* engine) {
    // Names that are not found leave their fields at 0 or false, so a missing group is no error.
    SoundReading reading;
    for (int32_t group = 0; group < zarn_param_group_count(engine); ++group) {
        if (sound_group != zarn_param_group_name(engine, group)) {
            continue;
        }
        for (int32_t index = 0; index < zarn_param_count(engine, group); ++index) {
            zarn_param_info info{};
            if (zarn_param_get(engine, group, index, &info) != ZARN_OK) {
                continue;
            }
            const std::string_view name = info.name;
            // A detection is 1 on the frame of the beat and falls off after it.
            if (name == "Sound Volume") {
                reading.volume = info.value;
            } else if (name == "Sound Acceleration") {
                reading.acceleration = info.value;
            } else if (name == "Sound Speed") {
                reading.speed = info.value;
            } else if (name == "Zarn Detection") {
                // A value that has fallen to 0.9 reads as false, so the fall-off is not logged as
                // further beats.
                reading.zarn = info.value >= 1.0;
            } else if (name == "Big Zarn Detection") {
                reading.big_zarn = info.value >= 1.0;
            }
        }
    }
    return reading;
}

SoundLog::SoundLog(const std::string& path) : path_(path) {
    // "-" borrows stdout, which the destructor leaves open; an existing file is emptied.
    file_ = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        fail("cannot write " + quote_name(path) + ": " + std::strerror(errno));
    }
    std::fprintf(file_, "seconds,volume,acceleration,speed,zarn,big_zarn\n");
    std::fflush(file_);
}

SoundLog::~SoundLog() {
    if (file_ != nullptr && file_ != stdout) {
        std::fclose(file_);
    }
}

void SoundLog::write(double seconds, const SoundReading& reading) {
    // The order must match the header: 1.5 s at volume 0.25 begins 1.500,0.2500.
    std::fprintf(file_, "%.3f,%.4f,%.4f,%.4f,%d,%d\n", seconds, reading.volume, reading.acceleration,
                 reading.speed, reading.zarn ? 1 : 0, reading.big_zarn ? 1 : 0);
    // Buffered output may fail only when flushed, so the result is tested here.
    if (std::fflush(file_) != 0) {
        fail("cannot write " + quote_name(path_) + ": " + std::strerror(errno));
    }
}

} // namespace zarn::cli
