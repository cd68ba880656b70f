#include "app/app_module_win.h"

int MessageLoop::Run() {
  MSG msg;
  for (;;) {
    // Idle work runs once each time the queue has run dry, before the thread blocks again.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      for (IdleHandler* handler : idleHandlers_) handler->OnIdle();
    }
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) continue;  // an invalid window handle or similar: skipped
    if (!got) break;          // WM_QUIT
    bool handled = false;
    for (auto it = filters_.rbegin(); it != filters_.rend() && !handled; ++it) {
      handled = (*it)->PreTranslateMessage(&msg);
    }
    if (!handled) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return static_cast<int>(msg.wParam);
}

AppModule& AppModule::Instance() {
  static AppModule module;
  return module;
}

void AppModule::Init(HINSTANCE instance) { instance_ = instance; }

void AppModule::Term() {
  ScopedCriticalSection held(lock_);
  loops_.clear();
}

bool AppModule::AddMessageLoop(MessageLoop* loop) {
  ScopedCriticalSection held(lock_);
  return loops_.emplace(GetCurrentThreadId(), loop).second;
}

void AppModule::RemoveMessageLoop() {
  ScopedCriticalSection held(lock_);
  loops_.erase(GetCurrentThreadId());
}

MessageLoop* AppModule::GetMessageLoop(DWORD threadId) {
  ScopedCriticalSection held(lock_);
  auto it = loops_.find(threadId);
  return it == loops_.end() ? nullptr : it->second;
}
