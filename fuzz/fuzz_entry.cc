// The libFuzzer entry of one harness, chosen when the binary is built.
#include "harness.h"

#ifndef CORVANTH_HARNESS_NAME
#error "CORVANTH_HARNESS_NAME names the harness this binary runs"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const corvanth::fuzz::Harness* harness =
      corvanth::fuzz::findHarness(CORVANTH_HARNESS_NAME);
  if (harness == nullptr) corvanth::fuzz::finding("unknown harness " CORVANTH_HARNESS_NAME);
  return harness->run(data, size);
}
