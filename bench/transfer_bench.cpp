// transfer_bench: one whole upgrade of the simulated instrument along the
// utility's own path (serial layer on QSerialPort, QTimer, engine, a window
// that draws nothing), instrument and utility in this one process.
// bench/run.sh runs it in turn with lock_step_loop, which does the same
// upgrade as a plain loop; the figures it prints are described in
// one_upgrade.h.
#include <QCoreApplication>

#include <chrono>

#include "one_upgrade.h"
#include "product_upgrade.h"

namespace {

constexpr auto kUnpacedLimit = std::chrono::seconds(120);
constexpr auto kPacedLimit = std::chrono::seconds(300);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  return kv::bench::UpgradeOnce(
      argc, argv, [](const std::string& device, const kv::bench::BenchImages& images, bool paced) {
        return kv::bench::RunProductUpgrade(device, images.directory,
                                            paced ? kPacedLimit : kUnpacedLimit);
      });
}
