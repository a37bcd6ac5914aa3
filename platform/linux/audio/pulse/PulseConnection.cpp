// The PulseAudio output's main loop and connection.
#include "linux/audio/pulse/PulseConnection.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstring>

#include "linux/audio/AudioTrace.h"

namespace audio {

// Runs a libpulse threaded main loop and keeps one server context on it. Open creates the tick
// timer and the eventfd watch, connects, then sleeps until the link plays or is lost; afterwards
// the loop's thread drives everything from callbacks. Context callbacks report to the link or the
// client and signal the sleeper, while the tick drops and reconnects. Open begins with Close, so
// it can be called again.
bool PulseConnection::Open(Client* client, std::string* why) {
  Close();
  client_ = client;
  link_.Reset();
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr || pa_threaded_mainloop_start(loop_) < 0) {
    *why = "no main loop";
    Close();
    return false;
  }
  // The loop's thread is already running: holding its lock keeps callbacks out until the setup is
  // complete.
  pa_threaded_mainloop_lock(loop_);
  tick_ = Api()->time_new(
      Api(), nullptr,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
        static_cast<PulseConnection*>(self)->Tick();
      },
      this);
  Arm(tick_, ServerLink::kTick, &tickDue_);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ >= 0)
    wake_ = Api()->io_new(
        Api(), wakeFd_, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* self) {
          // Reading resets the eventfd's counter, so three Wakes before this runs give one Woken.
          // Left unread, the descriptor would stay readable and the loop would spin.
          std::uint64_t count = 0;
          if (read(fd, &count, sizeof count) >= 0)
            static_cast<PulseConnection*>(self)->client_->Woken();
        },
        this);
  Connect();
  // The wait gives up the lock while it sleeps, which lets the callbacks run and Signal.
  const bool playing = link_.WaitForStream([this] { pa_threaded_mainloop_wait(loop_); }, why);
  pa_threaded_mainloop_unlock(loop_);
  // Only after the unlock: Close joins the loop's thread, which needs the lock to finish.
  if (!playing) Close();
  return playing;
}

void PulseConnection::Close() {
  if (loop_ == nullptr) return;
  pa_threaded_mainloop_lock(loop_);
  if (tick_ != nullptr) Api()->time_free(tick_);
  if (wake_ != nullptr) Api()->io_free(wake_);
  tick_ = nullptr;
  wake_ = nullptr;
  Drop();
  pa_threaded_mainloop_unlock(loop_);
  // Stopping joins the thread, so the lock must not be held here; the loop is freed only once its
  // thread has ended.
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
}

pa_mainloop_api* PulseConnection::Api() const { return pa_threaded_mainloop_get_api(loop_); }

void PulseConnection::Signal() { pa_threaded_mainloop_signal(loop_, 0); }

void PulseConnection::Wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  if (write(wakeFd_, &one, sizeof one) < 0) return;  // full only when already woken
}

// libpulse's timers fire on its wall clock.
void PulseConnection::Arm(pa_time_event* event, Seconds after, PulseWallTime* due) const {
  *due = PulseWallClock::now() + after;
  timeval deadline;
  pa_timeval_store(&deadline, PulseWallClock::Microseconds(*due));
  Api()->time_restart(event, &deadline);
}

void PulseConnection::RideTick(PulseWallTime when) {
  // Tick rearms its own timer, so an early run replaces the pending one: due at 10.50 s with
  // `when` at 10.52 s, it runs now and next fires a full period later.
  if (tick_ != nullptr && tickDue_ <= when) Tick();
}

void PulseConnection::Connect() {
  link_.BeginConnecting(SteadyClock::now());
  context_ = pa_context_new(Api(), "TestDirectSound");
  if (context_ == nullptr) return link_.Lose("out of memory");
  pa_context_set_state_callback(context_, &PulseConnection::OnContextState, this);
  // A server that is not running is not started from here: the desktop starts its own.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    link_.Lose(pa_strerror(pa_context_errno(context_)));
}

void PulseConnection::Drop() {
  // The client's stream belongs to the context, so it goes first.
  client_->Dropping();
  if (context_ == nullptr) return;
  // Disconnecting changes the context's state; with the callback still set, a deliberate drop
  // would be reported as a loss.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Frees nothing: the tick does (ServerLink::RunTick).
void PulseConnection::OnContextState(pa_context* context, void* self) {
  PulseConnection& connection = *static_cast<PulseConnection*>(self);
  switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
      // The server's name tells PulseAudio from pipewire-pulse, which serve one protocol; the
      // stream starts once it is known.
      pa_operation* operation =
          pa_context_get_server_info(context, &PulseConnection::OnServerInfo, self);
      // With no query under way no reply will come, so the client is told at once, with the server
      // taken as not PipeWire.
      if (operation == nullptr) return OnServerInfo(context, nullptr, self);
      pa_operation_unref(operation);
      return;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      connection.link_.Lose(pa_strerror(pa_context_errno(context)));
      connection.Signal();
      return;
    default:
      return;
  }
}

void PulseConnection::OnServerInfo(pa_context* context, const pa_server_info* info, void* self) {
  PulseConnection& connection = *static_cast<PulseConnection*>(self);
  // A reply can arrive for a context already replaced or failed.
  if (context != connection.context_ || pa_context_get_state(context) != PA_CONTEXT_READY) return;
  connection.client_->Connected(info != nullptr && info->server_name != nullptr &&
                                std::strstr(info->server_name, "PipeWire") != nullptr);
  connection.Signal();
}

void PulseConnection::Tick() {
  const SteadyTime now = SteadyClock::now();
  const bool reconnected = link_.RunTick(
      now, [this] { Signal(); },
      [this] {
        Drop();
        Connect();
      });
  if (!reconnected && link_.Playing()) client_->Ticked(now);
  // A libpulse timer fires once per restart, so each tick arms the next.
  Arm(tick_, ServerLink::kTick, &tickDue_);
}

}  // namespace audio
