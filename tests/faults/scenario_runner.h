#pragma once
// Runs fault scenarios against the production wiring (engine, serial port on
// QSerialPort, QTimer) and the simulated instrument, several side by side on
// this thread's event loop: a scenario spends most of its time waiting for one
// of the product's response timeouts, so running them one after the other
// would mostly be waiting.
#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "scenario.h"

namespace kv::faults {

struct Outcome {
  std::vector<std::string> failures;  // empty: every check held
  std::string notes;                  // what the scenario saw, for the log
  std::chrono::milliseconds took{0};
};

// Each scenario's outcome by name. At most `parallel` scenarios run at once,
// taken in the order given.
std::map<std::string, Outcome> RunScenarios(const std::vector<const Scenario*>& scenarios,
                                            std::size_t parallel);

}  // namespace kv::faults
