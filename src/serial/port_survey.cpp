/*
 * Builds a PortReport for a port number, either from what the system tells without opening the
 * device or from the error an opening threw. A survey inspects the device first, stops there if
 * the node is missing, and otherwise adds the adapter's details and derives a status from the
 * inspection. The describing functions turn details and paths into text, leaving out whatever is
 * empty.
 */
#include "port_survey.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <cstdio>
#include <exception>
#include <utility>

#include "port_reasons.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

QString CanonicalPath(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  // Qt gives an empty canonical path for a file that does not exist. Keeping the path as given
  // stops two such paths from comparing equal as empty strings.
  return canonical.isEmpty() ? path : canonical;
}

}  // namespace

AdapterDetails DetailsOf(const std::string& device) {
  // Where the system keeps a device tree, it is read; Qt's list of ports
  // would open some devices to probe them.
  if (auto fromSystem = AdapterDetailsFromSystem(device)) return *fromSystem;
  AdapterDetails details;
  const QString wanted = CanonicalPath(QString::fromStdString(device));
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    // Both sides are resolved, so a by-id link matches the port it leads to.
    if (CanonicalPath(info.systemLocation()) != wanted) continue;
    details.description = info.description().toStdString();
    details.manufacturer = info.manufacturer().toStdString();
    details.serialNumber = info.serialNumber().toStdString();
    // An id the port lacks stays unset rather than 0; DescribeAdapter prints the pair only when
    // both are set.
    if (info.hasVendorIdentifier()) details.vendorId = info.vendorIdentifier();
    if (info.hasProductIdentifier()) details.productId = info.productIdentifier();
    break;
  }
  return details;
}

std::string DescribeAdapter(const AdapterDetails& details) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ", ";
    text += part;
  };
  add(details.description);
  add(details.manufacturer);
  if (!details.serialNumber.empty()) add("serial " + details.serialNumber);
  if (details.vendorId && details.productId) {
    char ids[24];
    // Padded to four hex digits: 0x403 and 0x6001 give "USB 0403:6001".
    std::snprintf(ids, sizeof ids, "USB %04x:%04x", *details.vendorId, *details.productId);
    add(ids);
  }
  return text;
}

std::string DescribePort(const std::string& device, const AdapterDetails& details) {
  std::string text = device;
  const QString path = QString::fromStdString(device);
  const QString target = CanonicalPath(path);
  if (target != path) text += " (" + target.toStdString() + ")";
  const std::string adapter = DescribeAdapter(details);
  if (!adapter.empty()) text += "\n" + adapter;
  return text;
}

PortReport ReportOpenFailure(int number, const std::string& device, const std::exception& error) {
  PortReport report;
  report.number = number;
  report.device = device;
  report.reason = error.what();
  // Tested before the error's type, because EBadId also stands for a number without a device and
  // would be reported as Missing.
  if (device.empty()) {
    report.status = PortReport::Status::NoDevice;
  } else if (dynamic_cast<const EBadId*>(&error)) {
    report.status = PortReport::Status::Missing;
  } else if (dynamic_cast<const EAlreadyOpen*>(&error)) {
    report.status = PortReport::Status::Held;
  } else if (dynamic_cast<const EAccessDenied*>(&error)) {
    report.status = PortReport::Status::Denied;
  } else {
    // A plain EOpenFailed ends here, as does an exception from outside the serial errors.
    report.status = PortReport::Status::Refused;
  }
  return report;
}

namespace {

using Node = DeviceInspection::Node;

PortReport SurveyPort(int number, const std::string& device) {
  PortReport report;
  report.number = number;
  report.device = device;
  report.inspection = InspectDevice(device);
  const DeviceInspection& seen = report.inspection;
  using Status = PortReport::Status;
  // Returns before the adapter lookup, so details and reason stay empty.
  if (seen.node == Node::Missing) {
    report.status = Status::Missing;
    return report;
  }
  report.details = DetailsOf(device);
  if (seen.access.verdict == DeviceAccess::Denied) {
    report.status = Status::Denied;
    report.reason = AccessAdvice(seen.access);
  } else if (!seen.failure.empty()) {
    report.status = Status::Refused;
    report.reason = seen.failure;
  } else if (seen.node == Node::Unknown) {
    // Must precede the two checks below, which could otherwise turn a node the system cannot judge
    // into Refused.
    report.status = Status::Present;
  } else if (std::string why = UnusableNode(device, seen); !why.empty()) {
    report.status = Status::Refused;
    report.reason = std::move(why);
  } else if (seen.access.verdict != DeviceAccess::Usable) {
    // Denied was handled above, so this takes the remaining verdicts that are not Usable.
    report.status = Status::Refused;
    report.reason = seen.access.reason;
  } else if (seen.holder) {
    // A holder counts only once access is Usable: a held device this user may not open is reported
    // as Denied.
    report.status = Status::Held;
    report.reason = DescribeHolder(*seen.holder);
  } else {
    report.status = Status::Free;
  }
  return report;
}

}  // namespace

std::vector<PortReport> SurveyPorts(const PortMap& ports) {
  std::vector<PortReport> reports;
  for (int number = 1; number <= PortMap::kPortCount; ++number) {
    // Either branch adds one report, so port n stands at index n - 1.
    const auto device = ports.DevicePath(number);
    if (device) {
      reports.push_back(SurveyPort(number, *device));
    } else {
      reports.push_back({number, {}, PortReport::Status::NoDevice, {}, {}, {}});
    }
  }
  return reports;
}

}  // namespace kv::serial
