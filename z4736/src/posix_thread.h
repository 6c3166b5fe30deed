// For the library's own use: a joinable thread whose start reports failure
// as a result instead of an exception. Owned by one thread at a time: start
// and join are not synchronised with each other.
#pragma once

#include <pthread.h>

namespace z4736 {

class PosixThread {
public:
    using Body = void (*)(void *arg);

    PosixThread() = default;
    PosixThread(const PosixThread &) = delete;
    PosixThread &operator=(const PosixThread &) = delete;
    ~PosixThread() { join(); }

    // False when the host refuses a thread. A name (at most 15 characters)
    // is what ps -L and top -H show for the thread.
    bool start(Body body, void *arg, const char *name = nullptr)
    {
        if (running_)
            return false;
        body_ = body;
        arg_ = arg;
        name_ = name;
        running_ = pthread_create(&thread_, nullptr, &PosixThread::trampoline, this) == 0;
        return running_;
    }

    void join()
    {
        if (running_)
            pthread_join(thread_, nullptr);
        running_ = false;
    }

    bool running() const { return running_; }
    pthread_t handle() const { return thread_; }

private:
    static void *trampoline(void *self)
    {
        auto *t = static_cast<PosixThread *>(self);
        if (t->name_)
            pthread_setname_np(pthread_self(), t->name_);
        t->body_(t->arg_);
        return nullptr;
    }

    pthread_t thread_{};
    bool running_ = false;
    Body body_ = nullptr;
    void *arg_ = nullptr;
    const char *name_ = nullptr;
};

} // namespace z4736
