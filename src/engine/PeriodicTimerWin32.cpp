/*
 * Runs a function periodically on the Windows multimedia timer, whose plain callback receives the
 * object's address and forwards to the stored function.
 */
#include <windows.h>
#include <mmsystem.h>

#include "engine/PeriodicTimer.h"

namespace {

// Resolution 0: the most precise the system offers. Kill-synchronous, so no callback runs
// after timeKillEvent returns.
class TMultimediaTimer final : public TPeriodicTimer {
 public:
  ~TMultimediaTimer() override { Kill(); }

  bool Start(uint32_t periodMs, std::function<void()> tick) override {
    // The old timer must end before tick_ is replaced, because its callback reads tick_ on another
    // thread.
    Kill();
    tick_ = std::move(tick);
    id_ = timeSetEvent(periodMs, 0, &TMultimediaTimer::Callback, reinterpret_cast<DWORD_PTR>(this),
                       TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
    return id_ != 0;
  }

  void Kill() override {
    if (id_ != 0) timeKillEvent(id_);
    id_ = 0;
  }

  bool Running() const override { return id_ != 0; }

 private:
  static void CALLBACK Callback(UINT, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
    reinterpret_cast<TMultimediaTimer*>(user)->tick_();
  }

  std::function<void()> tick_;
  // 0 while no timer runs, which is also what timeSetEvent returns on failure.
  MMRESULT id_ = 0;
};

}  // namespace

std::unique_ptr<TPeriodicTimer> CreatePeriodicTimer() { return std::make_unique<TMultimediaTimer>(); }
