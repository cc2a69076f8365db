#pragma once
// The base of every TCP channel to a receiver.
//
// A frame, in both directions, is the channel's prefix, one code byte and the
// code's parameter bytes, whose number only the code's reader knows. A second,
// "custom" prefix of the same length starts messages outside that scheme; the
// subclass reads them in OnCustCommand.
//
// Threads of an open channel:
//  - the network thread (in m_pThreadGroup) reads every frame: the awaited
//    answer's reader runs and wakes the waiting request; any other code's reader
//    runs and the frame is queued as an event;
//  - the dispatcher thread (unless opened without one) runs the event handlers
//    one at a time, in arrival order, and passes each result to HandleRetVal;
//  - threads a subclass adds to m_pThreadGroup; they must end soon after
//    m_running turns false, and CloseConnect joins them;
//  - when the connection ends by itself (peer closed, socket error, IsPeerAlive
//    false, or a subclass's EndConnection), a short-lived close-notice thread
//    runs OnConnectClose, whose default closes the channel: the network thread
//    cannot join itself.
//
// Lock order, outermost first: connect lock; receive lock; then the request
// lock or the queue lock (never both); the socket holder's send and receive
// locks are innermost. The two wait locks are used only for the timed waits.
//
// Event handlers may send (AckCommand) and make requests, but must not open the
// channel again: StartThreads would have to join the very dispatcher thread
// that calls it.
//
// The two tables of 256 entries are indexed by frame code and hold
// std::function objects (so a subclass binds its own members with a lambda).
// An empty entry stands for the default: OnUnknownCommand for handlers,
// RecvNoParam for readers. A subclass fills them in its constructor, before
// the channel opens; they are not changed while it is open.
#include <array>
#include <atomic>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PumpMessages.h"
#include "QLErrorHandler.h"
#include "SocketChannel.h"
#include "platform/net/Socket.h"

class ProtocolBase : public QLErrorHandler {
 public:
  // Runs on the dispatcher thread with the parameter bytes its reader left.
  using EventHandler = std::function<int(const uint8_t* params, size_t length)>;
  // Runs on the network thread right after the code byte: reads the code's
  // parameters with m_sock (RecvBuffer or RecvData) into `params` and returns
  // the number of bytes it consumed (any positive value; 1 for none) or the
  // socket's 0 or -1, which end the connection.
  //
  // `awaited` is true only when this frame is the answer a request is waiting
  // for. Only then may a reader store into a destination outside `params`
  // (an answer buffer the request pointed it at): an answer that comes late,
  // or that nobody asked for, is read only to be skipped, and the request that
  // set the destination may have returned already.
  using ParamReader = std::function<int(std::string& params, bool awaited)>;

  // Every wait and the receive loop poll in steps of this length.
  static constexpr int kPollStepMs = 30;
  // Connects to consecutive ports of a list are started this far apart.
  static constexpr int kConnectStaggerMs = 30;
  static constexpr int kDefaultTimeoutSeconds = 30;

  ProtocolBase();

  // --- virtual operations, in this order ---
  virtual void SetCmdPrefix(const void* bytes, int length);
  // Takes as many bytes as the command prefix has: call it after SetCmdPrefix.
  virtual void SetCustCmdPrefix(const void* bytes);
  // Send and receive timeout of sockets set up afterwards.
  virtual void SetSndRcvTimeout(int seconds);
  // Connects to `ipv4` on every port at once (started kConnectStaggerMs apart);
  // the first socket that connects and passes Handshake is kept, all others are
  // closed. Then starts the threads. 0 or a negative code.
  virtual int OpenConnect(const std::string& ipv4, const std::vector<uint16_t>& ports, bool noDispatcher,
                          int timeoutSeconds);
  // Adopts a socket that is already connected. 0 or a negative code.
  virtual int InitSocket(plat::net::Socket socket, bool noDispatcher);
  // Sends prefix | request | params and waits up to timeoutSeconds until the
  // network thread has read the answer code, dispatching the caller's window
  // messages between 30 ms waits (all of them, or only timer and paint ones).
  // With timeout 0 it only sends. 0 or a negative code.
  // A call made from inside that message dispatch finds InMessageDispatch()
  // true and is refused with -6527002; a subclass that points an answer
  // destination before calling must not do so while InMessageDispatch(), or
  // the refused call would repoint the destination of the request it interrupted.
  virtual int RequestCommand(uint8_t request, uint8_t answer, const wchar_t* name, const std::string& params,
                             bool dispatchAll, int timeoutSeconds);
  // Sends prefix | code | params without waiting: the bytes sent, or -1.
  virtual int AckCommand(uint8_t code, const wchar_t* name, const std::string& params);
  // Sends prefix | bytes (the caller's first byte is the code): the bytes sent, or -1.
  virtual int SendCommandData(const void* bytes, int length, int socketFlags, bool log);
  // Ends the channel: stops and joins the threads of m_pThreadGroup and closes
  // the socket. Safe to call when closed, and from any thread but one of
  // m_pThreadGroup's own.
  virtual void CloseConnect();
  // True while a request or a connect of this channel dispatches window
  // messages; a subclass may add waits of its own.
  virtual bool IsBusy();
  virtual bool IsConnected();
  virtual plat::net::Socket GetSocket();
  virtual ~ProtocolBase();
  // Default: logs and closes the channel. Runs on a close-notice thread.
  virtual void OnConnectClose();
  // Receives each event handler's result on the dispatcher thread. Default: nothing.
  virtual void HandleRetVal(uint8_t code, int result);
  // Reads the rest of a custom message (network thread). Default: 1, reads nothing.
  virtual int OnCustCommand();
  // Called whenever a valid prefix arrives (network thread). Default: nothing.
  virtual void OnPeerAlive();
  // 0 accepts a freshly connected (non-blocking) socket, negative refuses it
  // for now; it is offered again on the next pass. Default: 0.
  virtual int Handshake(plat::net::Socket socket);
  // false ends the connection (network thread, every pass). Default: true.
  virtual bool IsPeerAlive();
  // The receive loop.
  virtual void NetworkThread();

  // The defaults of the two tables.
  int OnUnknownCommand(const uint8_t* params, size_t length);
  int RecvNoParam(std::string& params, bool awaited);

 protected:
  // The channel's own busy flag: a request or a connect is dispatching window
  // messages. Re-entry is refused on this alone, not on what a subclass adds
  // to IsBusy, so that a wait of the subclass's does not lock out requests
  // made from other threads.
  bool InMessageDispatch() const { return m_busy.load(); }

  void DispatcherThread();
  int StartThreads(bool noDispatcher);
  void SetSocketOptions(plat::net::Socket socket);

  // Sets one table entry; an empty function restores the default.
  void SetEventHandler(uint8_t code, EventHandler handler) { m_eventHandlers[code] = std::move(handler); }
  void SetParamReader(uint8_t code, ParamReader reader) { m_paramReaders[code] = std::move(reader); }
  // Reads exactly n parameter bytes into `params`: n (1 when n is 0), or 0 / -1.
  int ReadParams(std::string& params, size_t n);
  // A reader of a fixed number of parameter bytes.
  ParamReader FixedSizeReader(size_t n);

  // Ends the connection from inside the channel (a subclass's own thread, for
  // example on a keep-alive time-out): records the code, clears m_running and
  // starts the close-notice thread. Only the first of the channel's threads to
  // get here does so; the others get false.
  bool EndConnection(int code, const wchar_t* arg1, const wchar_t* arg2, const char* sourcePath, int sourceLine);

  // For subclass destructors, which must call it first: the channel's threads
  // call the subclass's virtual operations, so they have to be over before the
  // subclass part goes away. Closes the channel (ProtocolBase::CloseConnect)
  // and joins the dispatcher and close-notice threads.
  void StopChannel();

  // The answer condition's and the queue condition's timed waits.
  void WaitAnswer(int milliseconds);
  void WaitQueue(int milliseconds);

  std::array<EventHandler, 256> m_eventHandlers;
  std::array<ParamReader, 256> m_paramReaders;
  boost::recursive_mutex m_queueLock;
  boost::recursive_mutex m_requestLock;
  boost::recursive_mutex m_connectLock;
  std::unique_ptr<boost::thread_group> m_pThreadGroup;
  boost::mutex m_queueWaitLock;
  boost::mutex m_answerWaitLock;
  boost::condition_variable m_queueCondition;
  boost::condition_variable m_answerCondition;
  std::unique_ptr<boost::thread> m_pDispatcherThread;
  // The close-notice threads not yet joined, the last started at the back. A
  // new one never waits for an earlier one that still runs (that one may be
  // closing this channel and joining the very thread that starts the new one).
  std::vector<std::unique_ptr<boost::thread>> m_closeNoticeThreads;
  boost::mutex m_closeNoticeLock;
  boost::recursive_mutex m_recvLock;
  SocketChannel m_sock;
  std::atomic<bool> m_running{false};
  struct EventEntry {
    uint8_t code;
    std::string params;
  };
  std::deque<EventEntry> m_eventQueue;
  std::atomic<uint8_t> m_expectedAnswer{0};
  std::string m_cmdPrefix;
  std::string m_custCmdPrefix;
  std::string m_sendBuffer;
  std::atomic<bool> m_busy{false};
  std::atomic<int> m_timeout{kDefaultTimeoutSeconds};
  std::atomic<bool> m_connectAbort{false};

 private:
  // One pass of the receive loop over a readable socket: 1 a frame (or a
  // custom message) was handled, 0 not enough bytes yet, -1 the connection failed.
  int ReceiveFrame();
  int CallReader(uint8_t code, std::string& params, bool awaited);
  void StartCloseNotice();
  void JoinDispatcher();

  // The steps of OpenConnect. StartConnects: 0, or the code of a socket that
  // could not be made (every attempt closed). RaceConnects: true once a
  // socket is taken into m_sock. WaitForConnects: false when no attempt is
  // left. TakeConnected: true when it took one.
  struct ConnectAttempt;
  int StartConnects(const std::string& ipv4, const std::vector<uint16_t>& ports, std::vector<ConnectAttempt>& attempts);
  bool RaceConnects(std::vector<ConnectAttempt>& attempts, int timeoutSeconds, bool& someConnected);
  bool WaitForConnects(const std::vector<ConnectAttempt>& attempts, std::vector<plat::net::WaitEntry>& entries);
  bool TakeConnected(std::vector<ConnectAttempt>& attempts, const std::vector<plat::net::WaitEntry>& entries,
                     bool& someConnected, bool& someRefused);
  static void CloseAttempts(std::vector<ConnectAttempt>& attempts);
  void JoinCloseNotices();

  // Serialises the two ways a connection can end by itself (the network
  // thread and a subclass's EndConnection), so only one notice starts.
  boost::mutex m_endLock;
};
