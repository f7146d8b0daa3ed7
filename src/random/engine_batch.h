// One batch of the engine (see engine.h): twists the 624 words of `state`, then writes each
// output and its letter of k_alphabet. Returns the lowest remainder of an output times 62
// modulo 2^32, by which the engine tells whether any output of the batch needs bounded_draw's
// rejection test. Built twice, for AVX2 and for the baseline instruction set, with the same
// results; the engine runs the one the processor can run best, the tests run both. Stateless
// beyond its arguments; any thread.
#pragma once

#include <cstdint>

namespace tpccgen {

std::uint32_t make_batch_baseline(std::uint32_t* state, std::uint32_t* outputs, char* letters);
// REQUIRES: processor_has_avx2().
std::uint32_t make_batch_avx2(std::uint32_t* state, std::uint32_t* outputs, char* letters);

bool processor_has_avx2();

}  // namespace tpccgen
