// The desktop's sound system as the call's audio device sees it: the lists of outputs and inputs (with the
// system's default of each), word when they change, and streams of 16 kHz mono 16-bit audio opened on one
// of them. The system calls a stream's function on its own audio thread. QtSoundSystem is the real one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QThread;
class QObject;
class QTimer;

namespace media {

struct SoundDeviceInfo {
    std::string id, name;
    bool isDefault = false;
};

class SoundStream {
public:
    virtual ~SoundStream() = default; // closes the stream
    // What the system holds between the stream and the speaker or microphone, in microseconds.
    virtual int64_t latencyUs() const = 0;
};

class SoundSystem {
public:
    // An output asks for up to `bytes` and is answered with the bytes handed out (0: nothing yet).
    using Pull = std::function<int64_t(char* data, int64_t bytes)>;
    // An input hands on what it recorded.
    using Push = std::function<void(const char* data, int64_t bytes)>;

    virtual ~SoundSystem() = default;
    virtual std::vector<SoundDeviceInfo> outputs() = 0;
    virtual std::vector<SoundDeviceInfo> inputs() = 0;
    // Called on any thread after either list changed; one listener, none to remove it.
    virtual void setDevicesChanged(std::function<void()> listener) = 0;
    // Null when the device is gone or refuses to start.
    virtual std::unique_ptr<SoundStream> openOutput(const std::string& id, Pull pull) = 0;
    virtual std::unique_ptr<SoundStream> openInput(const std::string& id, Push push) = 0;
};

// Over Qt Multimedia, whose objects live on a thread of their own ("AudioDevice_Qt").
class QtSoundSystem final : public SoundSystem {
public:
    QtSoundSystem();
    ~QtSoundSystem() override;
    std::vector<SoundDeviceInfo> outputs() override;
    std::vector<SoundDeviceInfo> inputs() override;
    void setDevicesChanged(std::function<void()> listener) override;
    std::unique_ptr<SoundStream> openOutput(const std::string& id, Pull pull) override;
    std::unique_ptr<SoundStream> openInput(const std::string& id, Push push) override;

    // Runs `work` on the sound system's thread and waits for it.
    void run(const std::function<void()>& work);

private:
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_; // on thread_, with the system's device watcher
    std::function<void()> listener_;
    // How often the lists are looked at while someone listens, and what they were.
    static constexpr int kWatchMs = 250;
    QTimer* watch_ = nullptr; // owned by context_
    std::string seen_;
};

} // namespace media
