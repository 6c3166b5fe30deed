// For the library's own use: the gate that every driver call passes. Once
// teardown has begun (the library's statics are being destroyed, at exit or
// at unload) no call gets in, and teardown waits for the calls already in
// before it stops the threads and frees what they use. The gate itself has
// nothing to destroy, so it answers to the end.
#pragma once

namespace z4736 {

// Held by an entry point for the whole call; `if (!call)` after teardown
// has begun.
class GateCall {
public:
    GateCall() noexcept;
    ~GateCall();
    GateCall(const GateCall &) = delete;
    GateCall &operator=(const GateCall &) = delete;
    explicit operator bool() const noexcept { return entered_; }

private:
    bool entered_ = false;
};

// Begins teardown: shuts the gate and returns once no call is inside. Every
// destructor of a library static that calls reach runs this first; later
// runs return at once. Never from inside a call.
void closeGate() noexcept;

} // namespace z4736
