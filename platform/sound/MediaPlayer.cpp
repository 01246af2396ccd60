#include "platform/sound/MediaPlayer.h"

#include "core/Errors.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace platform {
namespace {

// The synthesiser and its many libraries live in a module of their own,
// loaded when the first piece opens, so they cost the program nothing
// before its window is up.
using CreateFn = IMediaPlayer* (*)();
constexpr const char* kModuleName = "kalmor-midi.so";
constexpr const char* kEntry = "kalmor_create_midi_player";

std::string ProgramDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.rfind('/'));
}

CreateFn LoadModule() {
  // KALMOR_MIDI_MODULE names the module where it is not beside the program
  // (the tests' executables live in a folder of their own).
  const char* named = std::getenv("KALMOR_MIDI_MODULE");
  const std::string path = named && *named ? std::string(named) : ProgramDir() + "/" + kModuleName;
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  const std::string what = "Не удаётся загрузить MIDI-проигрыватель: ";
  if (!handle) throw core::EMCIDeviceError(what + ::dlerror());
  auto create = reinterpret_cast<CreateFn>(::dlsym(handle, kEntry));
  if (!create) throw core::EMCIDeviceError(what + "в " + path + " нет " + kEntry);
  // The module stays loaded for the rest of the run.
  return create;
}

class ModulePlayer : public IMediaPlayer {
 public:
  void Open() override {
    if (!player_) {
      static const CreateFn create = LoadModule();
      player_.reset(create());
    }
    player_->FileName = FileName;
    player_->ReadFile = ReadFile;
    player_->Open();
  }
  void Play() override {
    if (player_) player_->Play();
  }
  void Resume() override {
    if (player_) player_->Resume();
  }
  TMPModes Mode() const override { return player_ ? player_->Mode() : TMPModes::mpNotReady; }

 private:
  std::unique_ptr<IMediaPlayer> player_;
};

}  // namespace

std::unique_ptr<IMediaPlayer> CreateMidiPlayer() { return std::make_unique<ModulePlayer>(); }

}  // namespace platform
