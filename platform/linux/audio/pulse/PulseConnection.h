// libpulse's threaded main loop and the connection to the server, for the PulseAudio output:
// connects within a deadline, tells PulseAudio from pipewire-pulse, and after a loss connects
// again every half second (the decisions: ServerLink.h). The output makes its stream on the
// connection when told; everything here runs on the main loop's thread or under its lock.
#pragma once

#include <string>

#include "linux/audio/ServerLink.h"
#include "linux/audio/pulse/PulseWallClock.h"

struct pa_context;
struct pa_io_event;
struct pa_mainloop_api;
struct pa_server_info;
struct pa_threaded_mainloop;
struct pa_time_event;

namespace audio {

class PulseConnection {
 public:
  // The output's side, told on the main loop's thread.
  class Client {
   public:
    // The server answers: make the stream on Context(). `pulled`: the server is pipewire-pulse.
    virtual void Connected(bool pulled) = 0;
    // The connection is about to be dropped: let go of the stream.
    virtual void Dropping() = 0;
    // The half-second tick, while a stream plays.
    virtual void Ticked(SteadyTime now) = 0;
    // After Wake.
    virtual void Woken() = 0;

   protected:
    ~Client() = default;
  };

  PulseConnection() = default;
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;
  ~PulseConnection() { Close(); }

  // Starts the main loop and connects; returns once a stream plays (the client's stream tells the
  // link) or the link is lost, `why` then saying why.
  bool Open(Client* client, std::string* why);
  // Joins the main loop's thread: no callback runs after this.
  void Close();

  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_mainloop_api* Api() const;
  pa_context* Context() const { return context_; }
  ServerLink& Link() { return link_; }
  const ServerLink& Link() const { return link_; }
  // Wakes Open, which waits while the link is connecting.
  void Signal();
  // Has the main loop's thread call the client's Woken; from any thread, never blocking.
  void Wake();
  // Runs the tick now when it falls due before `when`: work a write request can take along instead
  // of a wake-up of its own.
  void RideTick(PulseWallTime when);

  // Restarts a timer of this loop to fire `after` from now, and says its deadline in `due`.
  void Arm(pa_time_event* event, Seconds after, PulseWallTime* due) const;

 private:
  void Connect();
  void Drop();
  void Tick();
  static void OnContextState(pa_context* context, void* self);
  static void OnServerInfo(pa_context* context, const pa_server_info* info, void* self);

  Client* client_ = nullptr;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_time_event* tick_ = nullptr;
  PulseWallTime tickDue_{};
  int wakeFd_ = -1;  // an eventfd the main loop watches
  pa_io_event* wake_ = nullptr;
  ServerLink link_;
};

}  // namespace audio
