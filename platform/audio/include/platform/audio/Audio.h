#pragma once
// The PC's sound devices in place of the WinMM wave-out list, the Sound
// Mapper's preferred devices and the maker's sound programs' device control,
// on the sound server (PulseAudio, or PipeWire's PulseAudio service) through
// libpulse. A wave-out device is a sink, named by its description; the Sound
// Mapper's playback device is the default sink and its record device the
// default source, a sink's monitor named after its sink.
//
// What changes the machine goes through a Backend: the real one talks to the
// server that PULSE_SERVER (or the user's session) names and never starts a
// server of its own; tests give a scripted one or a private server.
//
// Threads: a Backend is used by one thread at a time; the process-wide one
// (CurrentBackend) is locked around each call of the functions below.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::audio {

// WinMM's wave-out support flags.
constexpr uint32_t WAVECAPS_PITCH = 0x01;
constexpr uint32_t WAVECAPS_PLAYBACKRATE = 0x02;
constexpr uint32_t WAVECAPS_VOLUME = 0x04;
constexpr uint32_t WAVECAPS_LRVOLUME = 0x08;
constexpr uint32_t WAVECAPS_SYNC = 0x10;
constexpr uint32_t WAVECAPS_SAMPLEACCURATE = 0x20;

constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

struct Sink {
  uint32_t index = kInvalidIndex;
  std::string name;         // the server's name
  std::string description;  // what the user sees; the wave-out device name
  std::string monitorSource;
  uint32_t ownerModule = kInvalidIndex;
  uint32_t supportFlags = 0;      // WAVECAPS_*, from WaveOutSupportFlags
  std::vector<uint32_t> volume;   // per channel, server units (0x10000 = 100 %)
  bool muted = false;
  std::map<std::string, std::string> properties;
};

struct Source {
  uint32_t index = kInvalidIndex;
  std::string name;
  std::string description;
  uint32_t monitorOfSink = kInvalidIndex;  // the sink it monitors, or kInvalidIndex
};

struct SinkInput {
  uint32_t index = kInvalidIndex;
  uint32_t sink = kInvalidIndex;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool ListSinks(std::vector<Sink>& out) = 0;
  virtual bool ListSources(std::vector<Source>& out) = 0;
  virtual bool ListSinkInputs(std::vector<SinkInput>& out) = 0;
  // The default sink's and source's names.
  virtual bool GetDefaults(std::string& sink, std::string& source) = 0;
  virtual bool SetDefaultSink(const std::string& name) = 0;
  virtual bool SetDefaultSource(const std::string& name) = 0;
  virtual bool MoveSinkInput(uint32_t input, const std::string& sink) = 0;
  virtual bool SetSinkVolume(const std::string& sink, const std::vector<uint32_t>& volume) = 0;
  // A module of the server by name and argument text; its index.
  virtual std::optional<uint32_t> LoadModule(const std::string& name, const std::string& arguments) = 0;
  virtual bool UnloadModule(uint32_t index) = 0;
};

// The real backend on the sound server; nullptr when no server answers
// within timeoutMs (none is started).
std::unique_ptr<Backend> OpenPulseBackend(const std::string& clientName, int timeoutMs = 5000);

// The process's backend: one set by SetBackend, else the real one, opened on
// first use (nullptr while no server answers).
std::shared_ptr<Backend> CurrentBackend();
// Replaces the process's backend (tests) and returns the previous one
// (nullptr for the real one); nullptr goes back to the real one.
std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend);

// The WinMM support flags of a sink with these server flags (pa_sink_flags_t):
// every sink has a software volume for both channels; one that reports its
// latency plays sample-accurately, one whose latency can be changed also takes
// a changed playback rate.
uint32_t WaveOutSupportFlags(uint32_t serverSinkFlags);

// --- WinMM and the Sound Mapper ---
struct WaveOutDevice {
  std::wstring name;
  uint32_t support = 0;
};
// The wave-out devices in index order; false when the list cannot be read.
bool GetWaveOutDevices(std::vector<WaveOutDevice>& out);
// The Sound Mapper's playback and record devices; empty when unknown.
std::wstring SoundMapperPlayback();
std::wstring SoundMapperRecord();

// --- what the maker's sound programs do ---

// The sink that stands in for the muted loudspeakers: while it is the
// default, every stream plays into it, so its monitor carries the PC's sound
// for projection and the loudspeakers stay silent. (A muted sink's monitor
// would be silent too.) The sink it replaced is kept on record in the sink
// itself, so that any process can undo it, also after the muting one died.
constexpr const char* kMuteSinkName = "norvu_projection";
constexpr const char* kMuteSinkDescription = "Norvu TV Sender projection";
constexpr const char* kPreviousDefaultProperty = "norvu.previous_default";

// Mute: the mute sink made (once) and made the default, every stream moved
// to it. false when the server cannot be reached or changed.
bool MuteOutput(Backend& backend);
// UnMute: the recorded default back, the streams moved back to it, the mute
// sink gone. true also when nothing was muted.
bool UnmuteOutput(Backend& backend);
// Volume: the mute sink gets the recorded sink's level, so that the projected
// sound keeps the user's level; the user's own level is never changed.
bool KeepUserVolume(Backend& backend);

// The virtual audio cable: a sink whose description begins "Virtual Cable"
// or "Line 1 (Virtual Audio Driver)".
bool IsCableDescription(const std::string& description);
std::optional<Sink> FindCable(Backend& backend);
std::optional<Sink> FindSinkByDescription(Backend& backend, const std::string& description);

}  // namespace plat::audio
