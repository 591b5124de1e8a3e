#pragma once
// The desktop sound player: system sounds by name and sound files opened by copy (CAF,
// AIFF or WAV, told by their header). Every play and stop is recorded in the process, so
// tests can see what would have sounded; real output is optional: when
// BRINKVAULT_SOUND_COMMAND names a program, play() starts it with the path of a private
// copy of the sound as its one argument (an argument vector, never a shell).
// A player may be used from any thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Data.h"

namespace brinkvault::platform {

class SoundPlayer {
public:
    // A sound file larger than this is not opened.
    static constexpr std::uint64_t maximumBytes = 32 * 1024 * 1024;

    // $BRINKVAULT_HOME/System/Library/Sounds: where the system sounds live.
    static std::filesystem::path systemSoundsFolder();

    // The system sound `name` ("Glass"): the file name + ".aiff", ".caf" or ".wav" in the
    // system sounds folder. None when the name could leave that folder or no file opens.
    static std::shared_ptr<SoundPlayer> systemSound(const std::string& name);

    // A copy of the file's bytes; none when it is missing, not a regular file, larger than
    // maximumBytes, or not a CAF, AIFF or WAV file.
    static std::shared_ptr<SoundPlayer> contentsOf(const std::filesystem::path& path);

    SoundPlayer(std::string name, std::string fileExtension, Data bytes);
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    const std::string& name() const { return name_; }
    // Playing from play() until stop() (this stand-in has no length).
    bool isPlaying() const;
    // False when the player refuses (refusePlayForTesting) or the output program cannot
    // be started.
    bool play();
    void stop();

    // "play <name>" and "stop <name>" in the order they happened, process-wide.
    static std::vector<std::string> recordedEvents();
    static void clearRecordedEvents();
    static void refusePlayForTesting(bool refused);

    // The file kind of a sound's first bytes: "caf", "aiff" or "wav"; none for others.
    static std::optional<std::string> soundFileKind(const Data& bytes);

private:
    bool startOutput();

    const std::string name_;
    const std::string fileExtension_;
    const Data bytes_;
    mutable std::mutex lock_;
    bool playing_ = false;
};

} // namespace brinkvault::platform
