#include "platform/audio/Audio.h"

#include <mutex>

#include "platform/win/Text.h"

namespace plat::audio {

namespace {

std::mutex g_lock;
std::shared_ptr<Backend> g_override;
std::shared_ptr<Backend> g_real;

// Sink names go into a module's argument text: only the characters the
// server itself allows in names, so that no name can add an argument.
bool IsPlainName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-' || c == ':';
    if (!ok) return false;
  }
  return true;
}

std::optional<Sink> SinkNamed(const std::vector<Sink>& sinks, const std::string& name) {
  for (const Sink& s : sinks) {
    if (s.name == name) return s;
  }
  return std::nullopt;
}

std::string PreviousDefaultOf(const Sink& mute) {
  auto it = mute.properties.find(kPreviousDefaultProperty);
  return it == mute.properties.end() ? std::string() : it->second;
}

}  // namespace

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_override != nullptr) return g_override;
  if (!g_real) g_real = OpenPulseBackend("Norvu TV Sender");
  return g_real;
}

std::shared_ptr<Backend> SetBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::shared_ptr<Backend> previous = std::move(g_override);
  g_override = std::move(backend);
  return previous;
}

bool GetWaveOutDevices(std::vector<WaveOutDevice>& out) {
  out.clear();
  const std::shared_ptr<Backend> b = CurrentBackend();
  std::vector<Sink> sinks;
  if (b == nullptr || !b->ListSinks(sinks)) return false;
  for (const Sink& s : sinks) out.push_back(WaveOutDevice{plat::win::ToWide(s.description), s.supportFlags});
  return true;
}

std::wstring SoundMapperPlayback() {
  const std::shared_ptr<Backend> b = CurrentBackend();
  std::string sink, source;
  std::vector<Sink> sinks;
  if (b == nullptr || !b->GetDefaults(sink, source) || !b->ListSinks(sinks)) return L"";
  auto s = SinkNamed(sinks, sink);
  return s ? plat::win::ToWide(s->description) : L"";
}

std::wstring SoundMapperRecord() {
  const std::shared_ptr<Backend> b = CurrentBackend();
  std::string sink, source;
  std::vector<Source> sources;
  std::vector<Sink> sinks;
  if (b == nullptr || !b->GetDefaults(sink, source) || !b->ListSources(sources) || !b->ListSinks(sinks)) return L"";
  for (const Source& s : sources) {
    if (s.name != source) continue;
    if (s.monitorOfSink != kInvalidIndex) {
      for (const Sink& k : sinks) {
        if (k.index == s.monitorOfSink) return plat::win::ToWide(k.description);
      }
    }
    return plat::win::ToWide(s.description);
  }
  return L"";
}

bool MuteOutput(Backend& b) {
  std::vector<Sink> sinks;
  std::string defSink, defSource;
  if (!b.ListSinks(sinks) || !b.GetDefaults(defSink, defSource)) return false;
  auto mute = SinkNamed(sinks, kMuteSinkName);
  if (!mute) {
    // The sink that plays now is the one to come back to.
    if (!IsPlainName(defSink) || defSink == kMuteSinkName) return false;
    const auto previous = SinkNamed(sinks, defSink);
    const std::string args = std::string("sink_name=") + kMuteSinkName + " sink_properties=\"device.description='" +
                             kMuteSinkDescription + "' " + kPreviousDefaultProperty + "='" + defSink + "'\"";
    if (!b.LoadModule("module-null-sink", args)) return false;
    if (!b.ListSinks(sinks) || !(mute = SinkNamed(sinks, kMuteSinkName))) return false;
    if (previous && !previous->volume.empty()) b.SetSinkVolume(kMuteSinkName, previous->volume);
  }
  if (defSink != kMuteSinkName && !b.SetDefaultSink(kMuteSinkName)) return false;
  std::vector<SinkInput> inputs;
  if (!b.ListSinkInputs(inputs)) return false;
  bool ok = true;
  for (const SinkInput& in : inputs) {
    if (in.sink != mute->index) ok = b.MoveSinkInput(in.index, kMuteSinkName) && ok;
  }
  return ok;
}

bool UnmuteOutput(Backend& b) {
  std::vector<Sink> sinks;
  std::string defSink, defSource;
  if (!b.ListSinks(sinks) || !b.GetDefaults(defSink, defSource)) return false;
  auto mute = SinkNamed(sinks, kMuteSinkName);
  if (!mute) return true;
  std::string back = PreviousDefaultOf(*mute);
  if (!SinkNamed(sinks, back)) {
    // The recorded sink went away meanwhile: any other one plays on.
    back.clear();
    for (const Sink& s : sinks) {
      if (s.name != kMuteSinkName) {
        back = s.name;
        break;
      }
    }
  }
  bool ok = true;
  if (!back.empty()) {
    if (defSink == kMuteSinkName) ok = b.SetDefaultSink(back) && ok;
    std::vector<SinkInput> inputs;
    if (b.ListSinkInputs(inputs)) {
      for (const SinkInput& in : inputs) {
        if (in.sink == mute->index) ok = b.MoveSinkInput(in.index, back) && ok;
      }
    }
    if (defSource == mute->monitorSource) {
      if (auto s = SinkNamed(sinks, back)) b.SetDefaultSource(s->monitorSource);
    }
  }
  return b.UnloadModule(mute->ownerModule) && ok;
}

bool KeepUserVolume(Backend& b) {
  std::vector<Sink> sinks;
  if (!b.ListSinks(sinks)) return false;
  auto mute = SinkNamed(sinks, kMuteSinkName);
  if (!mute) return true;
  auto user = SinkNamed(sinks, PreviousDefaultOf(*mute));
  if (!user || user->volume.empty()) return true;
  return b.SetSinkVolume(kMuteSinkName, user->volume);
}

bool IsCableDescription(const std::string& d) {
  return d.rfind("Virtual Cable", 0) == 0 || d.rfind("Line 1 (Virtual Audio Driver)", 0) == 0;
}

std::optional<Sink> FindCable(Backend& b) {
  std::vector<Sink> sinks;
  if (!b.ListSinks(sinks)) return std::nullopt;
  for (const Sink& s : sinks) {
    if (IsCableDescription(s.description)) return s;
  }
  return std::nullopt;
}

std::optional<Sink> FindSinkByDescription(Backend& b, const std::string& description) {
  std::vector<Sink> sinks;
  if (!b.ListSinks(sinks)) return std::nullopt;
  for (const Sink& s : sinks) {
    if (s.description == description) return s;
  }
  return std::nullopt;
}

}  // namespace plat::audio
