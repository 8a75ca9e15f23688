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
    } catch (const EBadId&) {
      report.status = PortReport::Status::Missing;
    } catch (const EAlreadyOpen& error) {
      report.status = PortReport::Status::Held;
      report.reason = error.what();
    } catch (const std::exception& error) {
      report.status = PortReport::Status::Refused;
      report.reason = error.what();
    }
    if (report.status != PortReport::Status::Missing) report.details = DetailsOf(*device);
    reports.push_back(std::move(report));
  }
  return reports;
}

}  // namespace kv::serial
