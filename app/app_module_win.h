// The module object and message loop of the UI thread: the instance handle, a thread -> message loop
// map (so any code on a thread can find the loop that dispatches its messages), and a standard loop
// with idle handlers and message filters.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

#include "util/handles_win.h"

class MessageFilter {
 public:
  virtual ~MessageFilter() = default;
  // True when the message was handled and must not be translated and dispatched.
  virtual bool PreTranslateMessage(MSG* msg) = 0;
};

class IdleHandler {
 public:
  virtual ~IdleHandler() = default;
  virtual void OnIdle() = 0;
};

class MessageLoop {
 public:
  void AddMessageFilter(MessageFilter* filter) { filters_.push_back(filter); }
  void AddIdleHandler(IdleHandler* handler) { idleHandlers_.push_back(handler); }
  // Runs until WM_QUIT; answers its wParam.
  int Run();

 private:
  std::vector<MessageFilter*> filters_;
  std::vector<IdleHandler*> idleHandlers_;
};

class AppModule {
 public:
  static AppModule& Instance();

  void Init(HINSTANCE instance);
  void Term();
  HINSTANCE GetInstance() const { return instance_; }

  bool AddMessageLoop(MessageLoop* loop);  // for the calling thread
  void RemoveMessageLoop();                // of the calling thread
  MessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId());

 private:
  AppModule() = default;
  ~AppModule() = default;
  AppModule(const AppModule&) = delete;
  AppModule& operator=(const AppModule&) = delete;

  HINSTANCE instance_ = nullptr;
  CriticalSection lock_;
  std::map<DWORD, MessageLoop*> loops_;
};
