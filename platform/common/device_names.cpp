// The device names of DOS and Windows in one table, for every target: each
// system's fs_is_device_name reads its own rows, and a name meant to be
// written as a file on every system is checked against all of them.
#include <cstddef>

#include "platform/filesys.h"

namespace plat {
namespace {

struct Device {
    char name[7];     // in upper case
    uint8_t systems;  // the DeviceSystem bits of the systems that have it
};

constexpr Device DEVICES[] = {
    {"CON", device_of_any},      {"AUX", device_of_any},      {"PRN", device_of_any},      {"NUL", device_of_any},
    {"COM1", device_of_any},     {"COM2", device_of_any},     {"COM3", device_of_any},     {"COM4", device_of_any},
    {"COM5", device_of_windows}, {"COM6", device_of_windows}, {"COM7", device_of_windows}, {"COM8", device_of_windows},
    {"COM9", device_of_windows}, {"LPT1", device_of_any},     {"LPT2", device_of_any},     {"LPT3", device_of_any},
    {"LPT4", device_of_windows}, {"LPT5", device_of_windows}, {"LPT6", device_of_windows}, {"LPT7", device_of_windows},
    {"LPT8", device_of_windows}, {"LPT9", device_of_windows}, {"CLOCK$", device_of_dos},
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool is_device_name_of(const char* name, uint8_t systems) {
    // The stem: the name up to its first dot (both systems take NUL.C for
    // NUL), without the blanks before that dot.
    size_t stem = 0;
    while (name[stem] != '\0' && name[stem] != '.') ++stem;
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    for (const Device& device : DEVICES) {
        if ((device.systems & systems) == 0) continue;
        size_t i = 0;
        while (i < stem && device.name[i] != '\0' && upper(name[i]) == device.name[i]) ++i;
        if (i == stem && device.name[i] == '\0') return true;
    }
    return false;
}

}  // namespace plat
