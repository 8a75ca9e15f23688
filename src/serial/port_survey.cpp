#include "port_survey.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#include <cstdio>
#include <exception>

#include "com_port.h"
#include "serial_errors.h"

namespace kv::serial {
namespace {

QString CanonicalPath(const QString& path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? path : canonical;
}

}  // namespace

AdapterDetails DetailsOf(const std::string& device) {
  AdapterDetails details;
  const QString wanted = CanonicalPath(QString::fromStdString(device));
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    if (CanonicalPath(info.systemLocation()) != wanted) continue;
    details.description = info.description().toStdString();
    details.manufacturer = info.manufacturer().toStdString();
    details.serialNumber = info.serialNumber().toStdString();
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
  if (dynamic_cast<const EBadId*>(&error)) {
    report.status = PortReport::Status::Missing;
  } else if (dynamic_cast<const EAlreadyOpen*>(&error)) {
    report.status = PortReport::Status::Held;
  } else if (dynamic_cast<const EAccessDenied*>(&error)) {
    report.status = PortReport::Status::Denied;
  } else {
    report.status = PortReport::Status::Refused;
  }
  return report;
}

std::vector<PortReport> SurveyPorts(const PortMap& ports) {
  std::vector<PortReport> reports;
  ComPort port(ports);
  for (int number = 1; number <= PortMap::kPortCount; ++number) {
    PortReport report;
    report.number = number;
    const auto device = ports.DevicePath(number);
    if (!device) {
      reports.push_back(report);
      continue;
    }
    report.device = *device;
    port.SetComNumber(static_cast<uint16_t>(number));
    try {
      port.SetOpen(true);
      port.SetOpen(false);
      report.status = PortReport::Status::Free;
    } catch (const std::exception& error) {
      report = ReportOpenFailure(number, *device, error);
    }
    if (report.status != PortReport::Status::Missing) report.details = DetailsOf(*device);
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace kv::serial
