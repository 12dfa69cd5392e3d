#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace sva::unit
{

/** Serial numbers are exactly ten characters: letters, digits, '-', '_' or '.'. The plug-in reads ten
    characters from the discovery reply and the text up to the next double quote from "/dinfo". */
bool isValidSerial(const std::string& serial);

/** Device names are 1..32 letters, digits, '-', '_' or '.': no colon (the discovery reply's serial number
    is found after the first colon), no quote, no blank (the name must stand as a whole word). */
bool isValidDeviceName(const std::string& name);

/** Settings that the control channel may change while the unit runs. Thread-safe. */
class UnitSettings
{
public:
    UnitSettings(std::string name, std::string serial, uint16_t reportPort);

    const std::string& name() const { return deviceName; }

    std::string serial() const;
    void setSerial(const std::string& newSerial);

    uint16_t reportPort() const { return port.load(); }
    void setReportPort(uint16_t newPort) { port.store(newPort); }

    bool silent() const { return quiet.load(); }
    void setSilent(bool on) { quiet.store(on); }

    bool dinfo404() const { return dinfoNotFound.load(); }
    void setDinfo404(bool on) { dinfoNotFound.store(on); }

    bool info500() const { return infoServerError.load(); }
    void setInfo500(bool on) { infoServerError.store(on); }

    long long comp() const { return compValue.load(); }

    int discoveryDelayMs() const { return discoveryDelay.load(); }
    void setDiscoveryDelayMs(int ms) { discoveryDelay.store(ms); }
    void setComp(long long value) { compValue.store(value); }

private:
    const std::string deviceName;
    mutable std::mutex serialLock;
    std::string serialNumber;
    std::atomic<uint16_t> port;
    std::atomic<bool> quiet { false };
    std::atomic<int> discoveryDelay { 0 };
    std::atomic<bool> dinfoNotFound { false };
    std::atomic<bool> infoServerError { false };
    std::atomic<long long> compValue { 0 };
};

} // namespace sva::unit
