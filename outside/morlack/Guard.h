// The one guard every export runs in: exceptions become result codes, so nothing thrown
// inside crosses the C boundary.
#pragma once

#include "Morlack.h"

#include <exception>
#include <new>

namespace morlack {

// Thrown inside the library for a failure with a result code of its own.
struct Failure {
    int32_t code;
};

[[noreturn]] inline void fail(int32_t code)
{
    throw Failure{code};
}

inline void require(bool condition, int32_t code)
{
    if (!condition)
        fail(code);
}

template <class Body>
int32_t guard(Body&& body) noexcept
{
    try {
        body();
        return MORLACK_OK;
    } catch (const Failure& failure) {
        return failure.code;
    } catch (const std::bad_alloc&) {
        return MORLACK_E_MEMORY;
    } catch (...) {
        return MORLACK_E_INTERNAL;
    }
}

} // namespace morlack
