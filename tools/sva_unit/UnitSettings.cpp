/*
 * Checks serial numbers and device names against one shared character set, and guards the serial
 * number, the only setting that is not an atomic, with serialLock.
 */
#include "UnitSettings.h"

#include <cctype>
#include <utility>

namespace sva::unit
{
namespace
{
bool isNameChar(char c)
{
    // Passing a negative char to `std::isalnum` is undefined, so the byte is widened as unsigned
    // first.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
}

bool allNameChars(const std::string& text)
{
    for (const char c : text)
        if (!isNameChar(c))
            return false;
    return true;
}
} // namespace

bool isValidSerial(const std::string& serial)
{
    // The length must be exactly ten, so the default "SV00000001" passes and a nine-character
    // serial fails.
    return serial.size() == 10 && allNameChars(serial);
}

bool isValidDeviceName(const std::string& name)
{
    return !name.empty() && name.size() <= 32 && allNameChars(name);
}

UnitSettings::UnitSettings(std::string name, std::string serial, uint16_t reportPort)
    : deviceName(std::move(name)), serialNumber(std::move(serial)), port(reportPort)
{
}

std::string UnitSettings::serial() const
{
    std::lock_guard<std::mutex> guard(serialLock);
    // Returns a copy under the lock, so a concurrent `setSerial` cannot change text a caller is
    // still reading.
    return serialNumber;
}

void UnitSettings::setSerial(const std::string& newSerial)
{
    std::lock_guard<std::mutex> guard(serialLock);
    serialNumber = newSerial;
}

} // namespace sva::unit
