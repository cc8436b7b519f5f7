// A module of the library: something the library start brings up and the stop takes down,
// with a use count. The first start does the work, later starts only count; the last stop
// undoes it. A module that was never started is skipped by stop().
#pragma once

#include <cstdint>

namespace veldan {

class Core;

// Module flags of the library start.
enum : uint32_t {
    kStartDialogs = 0x001,
    kLoadLdapClient = 0x002,
    kStartNetwork = 0x004,
    kStatusCheckWindow = 0x100,
    kNetworkProgressWindow = 0x200,
};

struct StartOptions {
    uint32_t moduleFlags = 0;
    int32_t dialogsMode = 0;
};

class Module {
public:
    virtual ~Module() = default;
    virtual const char* name() const = 0;

    // 0 on success; a code otherwise. A failed first start leaves the module stopped,
    // unless countsAsStarted() says the code still leaves it running.
    int32_t start(Core& core, const StartOptions& options) {
        if (count_ > 0) {
            ++count_;
            return 0;
        }
        int32_t result = firstStart(core, options);
        if (result == 0 || countsAsStarted(result)) {
            ++count_;
        }
        return result;
    }
    void stop() {
        if (count_ > 0 && --count_ == 0) {
            lastStop();
        }
    }
    int useCount() const { return count_; }

protected:
    virtual int32_t firstStart(Core& core, const StartOptions& options) = 0;
    virtual void lastStop() = 0;
    virtual bool countsAsStarted(int32_t) const { return false; }

private:
    int count_ = 0;
};

// A module that only counts (its work needs nothing loaded).
class CountingModule : public Module {
public:
    explicit CountingModule(const char* name) : name_(name) {}
    const char* name() const override { return name_; }

protected:
    int32_t firstStart(Core&, const StartOptions&) override { return 0; }
    void lastStop() override {}

private:
    const char* name_;
};

} // namespace veldan
