// GOST 34.311-95 hashing (the GOST R 34.11-94 algorithm with a given S-box and starting
// value). Incremental: any split of the data gives the same hash.
#pragma once

#include "Gost28147Forms.h"

namespace morlack {

constexpr std::size_t kHashSize = 32;

class Gost34311 {
public:
    Gost34311();
    ~Gost34311();

    void setSbox(const std::uint8_t sbox[kSboxSize]);
    // The form the step's four encryptions run on (the chosen one unless the tests say
    // otherwise).
    void useForm(const GostForm& form) { form_ = &form; }
    void setStart(const std::uint8_t start[kHashSize]);
    const std::uint8_t* start() const { return start_; }
    void reset();
    void update(const std::uint8_t* data, std::size_t length);
    void finish(std::uint8_t hash[kHashSize]);

private:
    // Steps over whole blocks, each added to the sum as well.
    void compress(const std::uint8_t* blocks, std::size_t count);

    Gost28147 cipher_;
    const GostForm* form_ = &chosenGostForm();
    std::uint8_t start_[kHashSize] = {};
    std::uint8_t h_[kHashSize] = {};
    std::uint8_t sum_[kHashSize] = {};
    std::uint8_t buffer_[32] = {};
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes hashed so far
};

} // namespace morlack
