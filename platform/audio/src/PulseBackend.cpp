#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/audio/Audio.h"

namespace plat::audio {

namespace {

// One request of the server, waited for on the threaded main loop.
class PulseBackend : public Backend {
 public:
  ~PulseBackend() override {
    if (m_loop != nullptr) pa_threaded_mainloop_stop(m_loop);
    if (m_context != nullptr) {
      pa_context_disconnect(m_context);
      pa_context_unref(m_context);
    }
    if (m_loop != nullptr) pa_threaded_mainloop_free(m_loop);
  }

  bool Connect(const std::string& clientName, int timeoutMs) {
    m_loop = pa_threaded_mainloop_new();
    if (m_loop == nullptr) return false;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), clientName.c_str());
    if (m_context == nullptr) return false;
    pa_context_set_state_callback(m_context, &PulseBackend::OnState, this);
    // A server is never started for us: the sender works with the user's own or none.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(m_loop) < 0) return false;
    Lock hold(m_loop);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(m_context);
      if (s == PA_CONTEXT_READY) return true;
      if (!PA_CONTEXT_IS_GOOD(s) || std::chrono::steady_clock::now() >= end) return false;
      pa_threaded_mainloop_unlock(m_loop);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      pa_threaded_mainloop_lock(m_loop);
    }
  }

  bool ListSinks(std::vector<Sink>& out) override {
    out.clear();
    Lock hold(m_loop);
    Request r{this};
    r.data = &out;
    pa_operation* op = pa_context_get_sink_info_list(
        m_context,
        [](pa_context*, const pa_sink_info* i, int eol, void* user) {
          auto* req = static_cast<Request*>(user);
          if (eol != 0) return req->Finish(eol > 0);
          Sink s;
          s.index = i->index;
          s.name = i->name ? i->name : "";
          s.description = i->description ? i->description : "";
          s.monitorSource = i->monitor_source_name ? i->monitor_source_name : "";
          s.ownerModule = i->owner_module;
          s.supportFlags = WaveOutSupportFlags(i->flags);
          for (uint8_t c = 0; c < i->volume.channels; ++c) s.volume.push_back(i->volume.values[c]);
          s.muted = i->mute != 0;
          void* state = nullptr;
          while (const char* key = pa_proplist_iterate(i->proplist, &state)) {
            const char* v = pa_proplist_gets(i->proplist, key);
            if (v != nullptr) s.properties[key] = v;
          }
          static_cast<std::vector<Sink>*>(req->data)->push_back(std::move(s));
        },
        &r);
    return r.Wait(op);
  }

  bool ListSources(std::vector<Source>& out) override {
    out.clear();
    Lock hold(m_loop);
    Request r{this};
    r.data = &out;
    pa_operation* op = pa_context_get_source_info_list(
        m_context,
        [](pa_context*, const pa_source_info* i, int eol, void* user) {
          auto* req = static_cast<Request*>(user);
          if (eol != 0) return req->Finish(eol > 0);
          Source s;
          s.index = i->index;
          s.name = i->name ? i->name : "";
          s.description = i->description ? i->description : "";
          s.monitorOfSink = i->monitor_of_sink;
          static_cast<std::vector<Source>*>(req->data)->push_back(std::move(s));
        },
        &r);
    return r.Wait(op);
  }

  bool ListSinkInputs(std::vector<SinkInput>& out) override {
    out.clear();
    Lock hold(m_loop);
    Request r{this};
    r.data = &out;
    pa_operation* op = pa_context_get_sink_input_info_list(
        m_context,
        [](pa_context*, const pa_sink_input_info* i, int eol, void* user) {
          auto* req = static_cast<Request*>(user);
          if (eol != 0) return req->Finish(eol > 0);
          static_cast<std::vector<SinkInput>*>(req->data)->push_back(SinkInput{i->index, i->sink});
        },
        &r);
    return r.Wait(op);
  }

  bool GetDefaults(std::string& sink, std::string& source) override {
    Lock hold(m_loop);
    Request r{this};
    std::pair<std::string*, std::string*> both{&sink, &source};
    r.data = &both;
    pa_operation* op = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* i, void* user) {
          auto* req = static_cast<Request*>(user);
          auto* names = static_cast<std::pair<std::string*, std::string*>*>(req->data);
          *names->first = i && i->default_sink_name ? i->default_sink_name : "";
          *names->second = i && i->default_source_name ? i->default_source_name : "";
          req->Finish(i != nullptr);
        },
        &r);
    return r.Wait(op);
  }

  bool SetDefaultSink(const std::string& name) override {
    Lock hold(m_loop);
    Request r{this};
    return r.Wait(pa_context_set_default_sink(m_context, name.c_str(), &Request::OnSuccess, &r));
  }
  bool SetDefaultSource(const std::string& name) override {
    Lock hold(m_loop);
    Request r{this};
    return r.Wait(pa_context_set_default_source(m_context, name.c_str(), &Request::OnSuccess, &r));
  }
  bool MoveSinkInput(uint32_t input, const std::string& sink) override {
    Lock hold(m_loop);
    Request r{this};
    return r.Wait(pa_context_move_sink_input_by_name(m_context, input, sink.c_str(), &Request::OnSuccess, &r));
  }
  bool SetSinkVolume(const std::string& sink, const std::vector<uint32_t>& volume) override {
    if (volume.empty() || volume.size() > PA_CHANNELS_MAX) return false;
    pa_cvolume v;
    pa_cvolume_init(&v);
    v.channels = static_cast<uint8_t>(volume.size());
    for (size_t c = 0; c < volume.size(); ++c) v.values[c] = volume[c];
    Lock hold(m_loop);
    Request r{this};
    return r.Wait(pa_context_set_sink_volume_by_name(m_context, sink.c_str(), &v, &Request::OnSuccess, &r));
  }
  std::optional<uint32_t> LoadModule(const std::string& name, const std::string& arguments) override {
    Lock hold(m_loop);
    Request r{this};
    uint32_t index = PA_INVALID_INDEX;
    r.data = &index;
    pa_operation* op = pa_context_load_module(
        m_context, name.c_str(), arguments.c_str(),
        [](pa_context*, uint32_t idx, void* user) {
          auto* req = static_cast<Request*>(user);
          *static_cast<uint32_t*>(req->data) = idx;
          req->Finish(idx != PA_INVALID_INDEX);
        },
        &r);
    if (!r.Wait(op)) return std::nullopt;
    return index;
  }
  bool UnloadModule(uint32_t index) override {
    Lock hold(m_loop);
    Request r{this};
    return r.Wait(pa_context_unload_module(m_context, index, &Request::OnSuccess, &r));
  }

 private:
  struct Lock {
    explicit Lock(pa_threaded_mainloop* l) : loop(l) { pa_threaded_mainloop_lock(loop); }
    ~Lock() { pa_threaded_mainloop_unlock(loop); }
    pa_threaded_mainloop* loop;
  };

  // Callbacks run on the main loop's thread while the caller waits under the lock.
  struct Request {
    PulseBackend* self;
    void* data = nullptr;
    bool done = false;
    bool ok = false;
    void Finish(bool success) {
      ok = success;
      done = true;
      pa_threaded_mainloop_signal(self->m_loop, 0);
    }
    static void OnSuccess(pa_context*, int success, void* user) { static_cast<Request*>(user)->Finish(success != 0); }
    bool Wait(pa_operation* op) {
      if (op == nullptr) return false;
      while (!done && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
             PA_CONTEXT_IS_GOOD(pa_context_get_state(self->m_context))) {
        pa_threaded_mainloop_wait(self->m_loop);
      }
      pa_operation_unref(op);
      return done && ok;
    }
  };

  static void OnState(pa_context*, void* user) {
    pa_threaded_mainloop_signal(static_cast<PulseBackend*>(user)->m_loop, 0);
  }

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

}  // namespace

uint32_t WaveOutSupportFlags(uint32_t flags) {
  uint32_t support = WAVECAPS_VOLUME | WAVECAPS_LRVOLUME;
  if ((flags & PA_SINK_LATENCY) != 0) support |= WAVECAPS_SAMPLEACCURATE;
  if ((flags & PA_SINK_DYNAMIC_LATENCY) != 0) support |= WAVECAPS_PLAYBACKRATE;
  return support;
}

std::unique_ptr<Backend> OpenPulseBackend(const std::string& clientName, int timeoutMs) {
  auto backend = std::make_unique<PulseBackend>();
  if (!backend->Connect(clientName, timeoutMs)) return nullptr;
  return backend;
}

}  // namespace plat::audio
