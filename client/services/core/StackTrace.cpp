// Recording the stack of every thrown exception, and resolving it.
//
// Recording: this program provides its own __cxa_throw, which every throw of the program
// (and of the shared libraries it loads) goes through. While the capture is on, it keeps
// the return addresses of the throwing thread in a small per-thread ring keyed by the
// address of the thrown object, then hands over to the C++ runtime's own __cxa_throw.
// Only addresses are kept at the throw; names are looked up later and only for errors
// that are written down.
//
// Resolving: gcc's libbacktrace reads the DWARF line tables for procedure, source file
// and line; dladdr gives the module and, without debug information, the exported symbol.
#include "client/services/core/StackTrace.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#if __has_include(<backtrace.h>)
#include <backtrace.h>
#define HAVE_LIBBACKTRACE 1
#endif

namespace {

std::atomic<bool> FCaptureOn{false};

constexpr int kMaxFrames = 48;
constexpr int kRingSize = 8;

struct TThrowRecord {
    const void* object = nullptr;
    int count = 0;
    std::array<void*, kMaxFrames> frames{};
};

struct TThrowRing {
    std::array<TThrowRecord, kRingSize> records;
    int next = 0;
};

thread_local TThrowRing tRing;

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

TCxaThrow RealCxaThrow() {
    static TCxaThrow real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    return real;
}

QString BaseName(const char* path) {
    if (path == nullptr) {
        return QString();
    }
    const char* slash = std::strrchr(path, '/');
    return QString::fromUtf8(slash ? slash + 1 : path);
}

#ifdef HAVE_LIBBACKTRACE
backtrace_state* State() {
    static backtrace_state* state =
        backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
    return state;
}
#endif

} // namespace

// Every throw of the program comes here first. Declared in the runtime's own namespace so
// that it is the same extern "C" function its header declares.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
    if (FCaptureOn.load(std::memory_order_relaxed)) {
        TThrowRing& ring = tRing;
        TThrowRecord& record = ring.records[size_t(ring.next)];
        ring.next = (ring.next + 1) % kRingSize;
        std::array<void*, kMaxFrames + 1> frames;
        const int count = ::backtrace(frames.data(), int(frames.size()));
        record.object = object;
        record.count = count > 1 ? count - 1 : 0; // frame 0 is this function
        std::copy(frames.begin() + 1, frames.begin() + 1 + record.count, record.frames.begin());
    }
    TCxaThrow real = RealCxaThrow();
    if (real == nullptr) {
        std::abort();
    }
    real(object, type, destroy);
    std::abort(); // the runtime's throw does not come back
}
} // namespace __cxxabiv1

void StartExceptionStackCapture() {
    // Load what the recording needs now, not in the middle of the first throw.
    RealCxaThrow();
    void* warm[2];
    ::backtrace(warm, 2);
    FCaptureOn = true;
}

void StopExceptionStackCapture() {
    FCaptureOn = false;
}

bool ExceptionStackCaptureOn() {
    return FCaptureOn;
}

QString DemangledName(const char* Name) {
    if (Name == nullptr || *Name == '\0') {
        return QString();
    }
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(Name, nullptr, nullptr, &status), &std::free);
    return QString::fromUtf8(status == 0 && plain ? plain.get() : Name);
}

std::vector<void*> RecordedStackOf(const std::exception_ptr& Error) {
    if (!Error) {
        return {};
    }
    // The C++ runtime's exception_ptr is the address of the thrown object.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, static_cast<const void*>(&Error), sizeof(object));
    const TThrowRing& ring = tRing;
    for (int i = 1; i <= kRingSize; ++i) {
        const TThrowRecord& record = ring.records[size_t((ring.next - i + kRingSize) % kRingSize)];
        if (record.object == object && record.count > 0) {
            return std::vector<void*>(record.frames.begin(), record.frames.begin() + record.count);
        }
    }
    return {};
}

QList<TStackFrame> ResolveStack(const std::vector<void*>& Addresses) {
    QList<TStackFrame> frames;
    static std::mutex resolving; // libbacktrace's state is built on first use
    std::lock_guard<std::mutex> lock(resolving);
    for (void* address : Addresses) {
        // A return address points after the call; one byte back is inside the call.
        const auto pc = reinterpret_cast<uintptr_t>(address) - 1;
        TStackFrame frame;
        QString lineFunction; // the name the line tables give (unqualified, maybe inlined)
#ifdef HAVE_LIBBACKTRACE
        if (State() != nullptr) {
            struct TLineInfo {
                TStackFrame* frame;
                QString* function;
            } line{&frame, &lineFunction};
            backtrace_pcinfo(
                State(), pc,
                [](void* data, uintptr_t, const char* file, int lineNo, const char* function) {
                    auto* info = static_cast<TLineInfo*>(data);
                    if (info->function->isEmpty() && function != nullptr) {
                        *info->function = DemangledName(function);
                        info->frame->SourceName = QString::fromUtf8(file ? file : "");
                        info->frame->LineNumber = lineNo;
                    }
                    return 0;
                },
                [](void*, const char*, int) {}, &line);
            // The symbol table gives the full, qualified name of the enclosing function.
            backtrace_syminfo(
                State(), pc,
                [](void* data, uintptr_t, const char* symbol, uintptr_t, uintptr_t) {
                    static_cast<TStackFrame*>(data)->ProcName = DemangledName(symbol);
                },
                [](void*, const char*, int) {}, &frame);
        }
#endif
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(pc), &info) != 0) {
            frame.ModuleName = BaseName(info.dli_fname);
            if (frame.ProcName.isEmpty()) {
                frame.ProcName = DemangledName(info.dli_sname);
            }
        }
        if (frame.ProcName.isEmpty()) {
            frame.ProcName = lineFunction;
        }
        // The recording itself is no part of the error's stack (a sanitizer's wrapper of
        // backtrace() can leave it in).
        const bool recorder = frames.isEmpty() && frame.ProcName == QLatin1String("__cxa_throw");
        if (!frame.ProcName.isEmpty() && !recorder) {
            frames.append(frame);
        }
    }
    return frames;
}
