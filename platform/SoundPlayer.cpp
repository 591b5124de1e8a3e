/*
 * Loads a sound only when its header names CAF, AIFF or WAV, and each player keeps a copy of the
 * bytes. play() and stop() flip the player's playing_ flag under lock_ and append to a
 * process-wide event list guarded by eventsLock, which also guards the refusal flag. When
 * BRINKVAULT_SOUND_COMMAND is set, play() writes the bytes to a temporary file and spawns that
 * program on it, and a detached thread reaps the child and deletes the file.
 */
#include "platform/SoundPlayer.h"

#include <algorithm>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>

#include "platform/Crypto.h"
#include "platform/DeviceHome.h"
#include "platform/FileError.h"
#include "platform/FileSystem.h"

extern char** environ;

namespace brinkvault::platform {

namespace sound_player {
namespace {

std::mutex eventsLock;
bool playRefused = false;

std::vector<std::string>& events() {
    // Allocated once and never freed, so static destruction never tears the list down.
    static auto* recorded = new std::vector<std::string>();
    return *recorded;
}

void record(std::string event) {
    std::lock_guard guard(eventsLock);
    events().push_back(std::move(event));
}

// A buffer too short to hold `text` at `offset` gives false rather than being read past its end.
bool hasPrefix(const Data& bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() && std::equal(text.begin(), text.end(), bytes.begin() + offset);
}

} // namespace
} // namespace sound_player

using namespace sound_player;

std::filesystem::path SoundPlayer::systemSoundsFolder() { return DeviceHome::home() / "System" / "Library" / "Sounds"; }

std::optional<std::string> SoundPlayer::soundFileKind(const Data& bytes) {
    if (hasPrefix(bytes, 0, "caff")) return "caf";
    // AIFF and AIFC share the FORM container, whose form type follows the 4-byte size at offset 8.
    if (hasPrefix(bytes, 0, "FORM") && (hasPrefix(bytes, 8, "AIFF") || hasPrefix(bytes, 8, "AIFC"))) return "aiff";
    if (hasPrefix(bytes, 0, "RIFF") && hasPrefix(bytes, 8, "WAVE")) return "wav";
    return std::nullopt;
}

std::shared_ptr<SoundPlayer> SoundPlayer::systemSound(const std::string& name) {
    if (!DeviceHome::isSafePathComponent(name) || name.front() == '.') return nullptr;
    // Tried in this order, so "Glass.aiff" wins over "Glass.caf"; a file that is missing or not a
    // sound falls through to the next extension.
    for (const char* extension : {".aiff", ".caf", ".wav"}) {
        if (auto player = contentsOf(systemSoundsFolder() / (name + extension))) return player;
    }
    return nullptr;
}

std::shared_ptr<SoundPlayer> SoundPlayer::contentsOf(const std::filesystem::path& path) {
    Data bytes;
    try {
        // Any FileError while reading means no player.
        bytes = FileSystem::readFile(path, maximumBytes);
    } catch (const FileError&) {
        return nullptr;
    }
    const auto kind = soundFileKind(bytes);
    if (!kind) return nullptr;
    return std::make_shared<SoundPlayer>(path.filename().string(), *kind, std::move(bytes));
}

SoundPlayer::SoundPlayer(std::string name, std::string fileExtension, Data bytes)
    : name_(std::move(name)), fileExtension_(std::move(fileExtension)), bytes_(std::move(bytes)) {}

bool SoundPlayer::isPlaying() const {
    std::lock_guard guard(lock_);
    return playing_;
}

bool SoundPlayer::play() {
    {
        std::lock_guard guard(eventsLock);
        if (playRefused) return false;
    }
    // Output starts before playing_ is set and the event is recorded, so a failed spawn leaves the
    // player stopped with no "play" entry.
    if (!startOutput()) return false;
    {
        std::lock_guard guard(lock_);
        playing_ = true;
    }
    record("play " + name_);
    return true;
}

void SoundPlayer::stop() {
    {
        std::lock_guard guard(lock_);
        // A player that is not playing records nothing, so a second stop() adds no event.
        if (!playing_) return;
        playing_ = false;
    }
    record("stop " + name_);
}

bool SoundPlayer::startOutput() {
    const char* program = std::getenv("BRINKVAULT_SOUND_COMMAND");
    // Without a command, play() succeeds with no output, and only the event shows it.
    if (program == nullptr || *program == '\0') return true;
    // A random name for each play keeps concurrent plays of one player from sharing a file.
    const auto copy = FileSystem::temporaryDirectory() / ("sound-" + randomUUID() + "." + fileExtension_);
    try {
        FileSystem::writeAtomically(copy, bytes_, 0600, FileSystem::Flush::none);
    } catch (const FileError&) {
        return false;
    }
    std::string programText = program;
    std::string copyText = copy.string();
    char* arguments[] = {programText.data(), copyText.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, programText.c_str(), nullptr, nullptr, arguments, environ) != 0) return false;
    // Playback runs on after play() returns; the child is reaped and its copy removed when done.
    std::thread([child, copy] {
        int status = 0;
        waitpid(child, &status, 0);
        std::error_code ignored;
        std::filesystem::remove(copy, ignored);
    }).detach();
    return true;
}

std::vector<std::string> SoundPlayer::recordedEvents() {
    std::lock_guard guard(eventsLock);
    return events();
}

void SoundPlayer::clearRecordedEvents() {
    std::lock_guard guard(eventsLock);
    events().clear();
}

void SoundPlayer::refusePlayForTesting(bool refused) {
    std::lock_guard guard(eventsLock);
    playRefused = refused;
}

} // namespace brinkvault::platform
